/*
 * Each frame the box is drawn afresh from the model, and clicks and typing go straight back into
 * it as actions, so the model owns the state of the box. While an overwrite answer is pending, the
 * question takes the place of everything else. The view keeps two things between frames: the
 * editable copy of the file name, and the measured height below the lists, which sizes the lists
 * one frame later. Choices made inside a list or combo are held in locals and applied after it is
 * closed, because they can change what is being drawn.
 */
#include "Mains/file_box_view.h"

#include <algorithm>
#include <cstring>

#include "imgui.h"

namespace korvan {

namespace {

// Width of one list. The name field and the filter take twice this, so that they span both lists.
constexpr float kListWidth = 250.0f;
constexpr float kSmallestListHeight = 60.0f;
// The host keeps every box this far inside the screen.
constexpr float kScreenMargin = 16.0f;
constexpr float kButtonWidth = 90.0f;
constexpr float kTextWrapPixels = 520.0f;

}  // namespace

void CFileBoxView::Draw() {
    if (model_.AskingOverwrite()) {
        DrawQuestion();
        return;
    }
    ImGui::TextUnformatted("Look in:");
    ImGui::SameLine();
    ImGui::TextUnformatted(model_.Folder().c_str());

    // The drive list.
    const auto& drives = model_.Drives();
    // The drive with the longest root that begins the folder wins. With roots "/" and "/media/cd/"
    // and the folder "/media/cd/Mixes/", both match, and the second is taken with 10 characters
    // against 1. If no root matches, current stays at drives.size() and the preview is empty.
    size_t current = drives.size();
    size_t longest = 0;
    for (size_t i = 0; i < drives.size(); ++i) {
        const std::string& root = drives[i].root;
        if (model_.Folder().compare(0, root.size(), root) == 0 && root.size() >= longest) {
            current = i;
            longest = root.size();
        }
    }
    const char* preview = current < drives.size() ? drives[current].root.c_str() : "";
    ImGui::SetNextItemWidth(kListWidth);
    // drives.size() stands for no choice, so ChooseDrive runs only in a frame where an entry was
    // clicked.
    size_t chosenDrive = drives.size();
    if (ImGui::BeginCombo("Drive", preview)) {
        for (size_t i = 0; i < drives.size(); ++i) {
            const bool cd = drives[i].type == DriveType::cdRom;
            std::string label = drives[i].root + (cd ? "  (CD-ROM)" : "");
            if (ImGui::Selectable(label.c_str(), i == current)) chosenDrive = i;
        }
        ImGui::EndCombo();
    }
    NoteDialogItem("drive");
    if (chosenDrive < drives.size()) model_.ChooseDrive(chosenDrive);

    DrawLists();
    // Measured around the name field, panels and buttons. DrawLists has already run in this frame,
    // so it uses the new height in the next one.
    const float belowFrom = ImGui::GetCursorPosY();
    DrawNameAndButtons();
    belowLists_ = ImGui::GetCursorPosY() - belowFrom;
}

void CFileBoxView::DrawLists() {
    std::string openFolder, pickFile;
    bool takeFile = false;
    // What is left for the lists once the rows below them are counted. With a screen 480 high, the
    // cursor at 100, 200 below, padding 8 and spacing 4, room is 480 - 16 - 100 - 200 - 8 - 4 =
    // 152, so a box wanting 220 gets 152. The std::min keeps the lower bound from passing the
    // upper one when listHeight_ is under 60, which std::clamp requires.
    const float room = ImGui::GetIO().DisplaySize.y - kScreenMargin - ImGui::GetCursorPosY() -
                       belowLists_ - ImGui::GetStyle().WindowPadding.y -
                       ImGui::GetStyle().ItemSpacing.y;
    // The box's own height for its lists, less when the screen has no room.
    const float listHeight =
        std::clamp(room, std::min(kSmallestListHeight, listHeight_), listHeight_);
    ImGui::BeginChild("folders", ImVec2(kListWidth, listHeight), true);
    for (const std::string& name : model_.Folders()) {
        std::string label = "[" + name + "]";
        if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick) &&
            ImGui::IsMouseDoubleClicked(0))
            openFolder = name;
        NoteDialogItem("folder:" + name);
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("files", ImVec2(kListWidth, listHeight), true);
    for (const std::string& name : model_.Files()) {
        // Compared with the typed name, so typing a listed name exactly highlights it too.
        const bool selected = name == model_.FileNameText();
        if (ImGui::Selectable(name.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            pickFile = name;
            takeFile = ImGui::IsMouseDoubleClicked(0);
        }
        NoteDialogItem("file:" + name);
    }
    ImGui::EndChild();
    // The lists change with these, so they act once drawing is done.
    if (!openFolder.empty()) model_.OpenFolder(openFolder);
    // SelectFile must come first, since Accept works on the typed name.
    if (!pickFile.empty()) {
        model_.SelectFile(pickFile);
        if (takeFile) model_.Accept();
    }
}

void CFileBoxView::DrawNameAndButtons() {
    // The buffer is refilled only when the model's text differs from what was last exchanged, for
    // example after a file was picked. Typing updates syncedName_ as well, so it causes no refill.
    if (!synced_ || syncedName_ != model_.FileNameText()) {
        const std::string& text = model_.FileNameText();
        // At most 1023 bytes are copied, leaving room for the terminator. syncedName_ keeps the
        // full text, so a cut name is not copied again each frame.
        const size_t n = std::min(text.size(), nameBuffer_.size() - 1);
        std::memcpy(nameBuffer_.data(), text.data(), n);
        nameBuffer_[n] = '\0';
        syncedName_ = text;
        synced_ = true;
    }
    ImGui::SetNextItemWidth(kListWidth * 2);
    if (ImGui::InputText("File name", nameBuffer_.data(), nameBuffer_.size())) {
        syncedName_ = nameBuffer_.data();
        model_.SetFileNameText(syncedName_);
    }
    NoteDialogItem("name");

    const auto& filters = model_.Filters();
    if (!filters.empty()) {
        const int index = model_.FilterIndex();
        ImGui::SetNextItemWidth(kListWidth * 2);
        // -1 means that no entry was clicked.
        int chosen = -1;
        if (ImGui::BeginCombo("Files of type", filters[size_t(index)].description.c_str())) {
            for (size_t i = 0; i < filters.size(); ++i) {
                if (ImGui::Selectable(filters[i].description.c_str(), int(i) == index))
                    chosen = int(i);
                NoteDialogItem("filter:" + std::to_string(i));
            }
            ImGui::EndCombo();
        } else {
            // The closed list itself; while open, its entries are the items.
            NoteDialogItem("filter");
        }
        if (chosen >= 0) model_.ChooseFilter(chosen);
    }

    if (model_.HasCheckBox()) {
        ImGui::Separator();
        ImGui::TextUnformatted(model_.Options().optionsTitle.c_str());
        bool checked = model_.Checked();
        if (ImGui::Checkbox(model_.Options().checkBoxText.c_str(), &checked))
            model_.SetChecked(checked);
        NoteDialogItem("check");
    }

    // The panel is empty with the one-argument constructor, and calling an empty std::function
    // would throw.
    if (extraPanel_) extraPanel_();

    if (!model_.Notice().empty()) {
        // The wrap position is an x coordinate within the window, not a width, hence the cursor is
        // added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTextWrapPixels);
        ImGui::TextUnformatted(model_.Notice().c_str());
        ImGui::PopTextWrapPos();
        NoteDialogItem("notice");
    }

    ImGui::Separator();
    const bool save = model_.Options().kind == CFileBoxOptions::Kind::save;
    // If Accept raises the overwrite question, this frame still finishes the box and the next Draw
    // shows the question.
    if (ImGui::Button(save ? "Save" : "Open", ImVec2(kButtonWidth, 0))) model_.Accept();
    NoteDialogItem("ok");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(kButtonWidth, 0))) model_.Cancel();
    NoteDialogItem("cancel");
}

// Neither the name nor the lists are drawn here, so the file asked about cannot be changed by
// mouse while the answer is pending.
void CFileBoxView::DrawQuestion() {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTextWrapPixels);
    ImGui::TextUnformatted(model_.OverwriteQuestion().c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Yes", ImVec2(kButtonWidth, 0))) model_.AnswerOverwrite(true);
    NoteDialogItem("yes");
    ImGui::SameLine();
    if (ImGui::Button("No", ImVec2(kButtonWidth, 0))) model_.AnswerOverwrite(false);
    NoteDialogItem("no");
}

}  // namespace korvan
