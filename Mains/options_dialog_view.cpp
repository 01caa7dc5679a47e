/*
 * Builds each frame of the options dialog from the model's present state: check boxes and lists on
 * the left, folders on the right, buttons below. Check boxes change the model at once, while the
 * other controls put their request in action_, which Draw runs after the last control is drawn.
 * That order keeps the file, folder and drive lists unchanged while they are being walked. action_
 * holds a single request, so a later one in the same frame replaces an earlier one.
 */
#include "Mains/options_dialog_view.h"

#include <string>

#include "Mains/drive_combo_view.h"
#include "imgui.h"

namespace korvan {

namespace {

constexpr float kLeftWidth = 215.0f;
constexpr float kFolderWidth = 350.0f;
constexpr float kListHeight = 118.0f;
// Side of one grid cell; a ring takes 3 * 26 = 78 pixels each way.
constexpr float kPadCell = 26.0f;
constexpr float kButtonWidth = 150.0f;
constexpr float kSmallButtonWidth = 90.0f;

// Places of a ring's eight pads on its 3 x 3 grid, clockwise from the top
// middle: top middle, top right, right, bottom right, bottom middle, bottom
// left, left, top left.
constexpr int kRingColumn[8] = {1, 2, 2, 2, 1, 0, 0, 0};
// Read together with kRingColumn at the same index: place 3 gives column 2, row 2, which is 52
// pixels right of and 52 below the ring's origin.
constexpr int kRingRow[8] = {0, 0, 1, 2, 2, 2, 1, 0};

void Heading(const char* text) {
    ImGui::TextDisabled("%s", text);
}

}  // namespace

void COptionsDialogView::Draw() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 5));
    if (ImGui::BeginTable("options", 2, ImGuiTableFlags_BordersInnerV)) {
        ImGui::TableSetupColumn("left", ImGuiTableColumnFlags_WidthFixed, kLeftWidth);
        ImGui::TableSetupColumn("right", ImGuiTableColumnFlags_WidthFixed, kFolderWidth);
        ImGui::TableNextColumn();
        DrawLeft();
        ImGui::TableNextColumn();
        DrawFolders();
        // Dear ImGui wants EndTable only after a BeginTable that returned true, so it stays inside
        // the condition.
        ImGui::EndTable();
    }
    ImGui::Separator();
    DrawButtons();
    ImGui::PopStyleVar();
    if (action_) {
        // The request is taken out and action_ emptied before the call, so a request made while it
        // runs is not wiped afterwards. The explicit null is needed because a moved-from function
        // has no specified state.
        auto act = std::move(action_);
        action_ = nullptr;
        act();
    }
}

void COptionsDialogView::DrawLeft() {
    auto check = [this](COptionsDialog::CheckBox box) {
        // Dear ImGui flips this local copy; the model then flips its own value, and the next frame
        // reads it back.
        bool checked = model_.Checked(box);
        const char* label = COptionsDialog::CheckBoxLabel(box);
        if (ImGui::Checkbox(label, &checked)) model_.ToggleCheckBox(box);
        NoteDialogItem(label);
    };
    Heading("Display");
    check(COptionsDialog::trackNameBubbles);
    check(COptionsDialog::helpBubbles);
    ImGui::Spacing();
    Heading("Audio");
    check(COptionsDialog::autoPanning);
    check(COptionsDialog::longRelease);
    ImGui::Spacing();
    Heading("Windows Applications");
    if (ImGui::Button("Volume Controls", ImVec2(kButtonWidth, 0)))
        action_ = [this] { model_.VolumeControls(); };
    NoteDialogItem("volume");
    ImGui::Spacing();
    Heading("Performance Mode");
    const auto& files = model_.PerformanceFiles();
    const int selected = model_.PerformanceSelection();
    // A selection of -1, or one past the end, shows an empty preview instead of indexing outside
    // the list.
    const char* preview =
        selected >= 0 && size_t(selected) < files.size() ? files[size_t(selected)].c_str() : "";
    ImGui::SetNextItemWidth(kLeftWidth - 10);
    if (ImGui::BeginCombo("##perf", preview)) {
        for (size_t i = 0; i < files.size(); ++i) {
            // The position serves as the ID, so entries with equal text stay separate items.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(files[i].c_str(), int(i) == selected)) {
                // Copied because the request runs after this loop has ended.
                const int index = int(i);
                action_ = [this, index] { model_.ChoosePerformanceFile(index); };
            }
            ImGui::PopID();
            NoteDialogItem("perf:" + files[i]);
        }
        ImGui::EndCombo();
    }
    NoteDialogItem("perf");
    if (ImGui::Button("Custom...", ImVec2(kSmallButtonWidth, 0)))
        action_ = [this] { model_.Custom(); };
    NoteDialogItem("custom");
}

// Places eight radio buttons by absolute position, then the mark, and finally claims the whole
// square for the layout. Pads are numbered clockwise from the top: with firstPad 8, place 2 is pad
// 10, at the right.
void COptionsDialogView::DrawRing(const char* mark, int firstPad) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (int place = 0; place < 8; ++place) {
        const int pad = firstPad + place;
        ImGui::SetCursorScreenPos(ImVec2(origin.x + kRingColumn[place] * kPadCell,
                                         origin.y + kRingRow[place] * kPadCell));
        // The "##" prefix hides the text and leaves it as the ID; pad numbers differ between the
        // two rings, so the IDs do too.
        const std::string id = "##pad" + std::to_string(pad);
        if (ImGui::RadioButton(id.c_str(), model_.Selected() == pad))
            action_ = [this, pad] { model_.SelectFolderButton(pad); };
        NoteDialogItem("pad" + std::to_string(pad));
    }
    // The ring's mark in its middle.
    const ImVec2 size = ImGui::CalcTextSize(mark);
    // Centres the mark in the middle cell, then shifts it 2 pixels left and up. A mark 10 pixels
    // wide starts at 26 + (26 - 10) / 2 - 2 = 32 from the origin.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + kPadCell + (kPadCell - size.x) / 2 - 2,
                                     origin.y + kPadCell + (kPadCell - size.y) / 2 - 2));
    ImGui::TextUnformatted(mark);
    // The cursor goes back to the corner so that the empty item covers the 78 x 78 square. The
    // surrounding group then has the ring's full size and the next one lands beside it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(3 * kPadCell, 3 * kPadCell));
}

void COptionsDialogView::DrawFolders() {
    Heading("Default Directories");
    ImGui::TextUnformatted("Tracks");
    ImGui::SameLine(70.0f);
    // The left ring holds pads 8 to 15, the right one pads 0 to 7, as on
    // the mixing page.
    ImGui::BeginGroup();
    DrawRing("L", 8);
    ImGui::EndGroup();
    ImGui::SameLine(0, 16.0f);
    ImGui::BeginGroup();
    DrawRing("R", 0);
    ImGui::EndGroup();
    ImGui::SameLine(0, 16.0f);
    ImGui::BeginGroup();
    // Shares one selection with the pads: at 17 or 18 no ring button matches, so the eighteen
    // buttons act as one set.
    if (ImGui::RadioButton("Mixes", model_.Selected() == COptionsDialog::kMixesButton))
        action_ = [this] { model_.SelectFolderButton(COptionsDialog::kMixesButton); };
    NoteDialogItem("mixes");
    if (ImGui::RadioButton("Export", model_.Selected() == COptionsDialog::kExportButton))
        action_ = [this] { model_.SelectFolderButton(COptionsDialog::kExportButton); };
    NoteDialogItem("export");
    ImGui::EndGroup();

    ImGui::TextUnformatted("Directory:");
    ImGui::SameLine();
    // Long paths wrap 350 - 90 = 260 pixels after the start of the text.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kFolderWidth - 90);
    ImGui::TextUnformatted(model_.Folder().c_str());
    ImGui::PopTextWrapPos();
    NoteDialogItem("directory");

    if (ImGui::BeginListBox("##folders", ImVec2(kFolderWidth - 10, kListHeight))) {
        for (const std::string& entry : model_.FolderList()) {
            ImGui::Selectable(entry.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick);
            // A single click does nothing, as the result of Selectable is not used. The entry is
            // captured by value because opening it can replace the list it comes from.
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0))
                action_ = [this, entry] { model_.OpenFolderEntry(entry); };
            NoteDialogItem("folder:" + entry);
        }
        ImGui::EndListBox();
    }

    // A negative result means no drive was picked in this frame.
    if (const int drive =
            DrawDriveCombo(model_.Drives(), model_.DriveSelection(), kFolderWidth - 70);
        drive >= 0)
        action_ = [this, drive] { model_.ChooseDrive(drive); };
}

void COptionsDialogView::DrawButtons() {
    // The two long captions get 150 + 30 = 180 pixels.
    if (ImGui::Button("Load Factory Defaults", ImVec2(kButtonWidth + 30, 0)))
        action_ = [this] { model_.LoadFactoryDefaults(); };
    NoteDialogItem("factory");
    ImGui::SameLine();
    if (ImGui::Button("Save As My Defaults", ImVec2(kButtonWidth + 30, 0)))
        action_ = [this] { model_.SaveAsMyDefaults(); };
    NoteDialogItem("save");
    ImGui::SameLine();
    if (ImGui::Button("OK", ImVec2(kSmallButtonWidth, 0))) action_ = [this] { model_.Ok(); };
    NoteDialogItem("ok");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(kSmallButtonWidth, 0)))
        action_ = [this] { model_.Cancel(); };
    NoteDialogItem("cancel");
}

}  // namespace korvan
