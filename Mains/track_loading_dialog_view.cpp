/*
 * Draws the dialog with Dear ImGui and turns clicks and keys into calls on the model. The model is
 * asked for its texts and enabled states on every Draw, so nothing shown here needs refreshing by
 * hand. Clicks, committed fields and the space bar leave a call in action_, which Draw runs after
 * everything is drawn; one call is held at a time, and a later one in the same pass replaces it.
 * Typing is the exception: it goes to the model at once, through a text buffer kept for each
 * field.
 */
#include "Mains/track_loading_dialog_view.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cstring>

#include "Mains/drive_combo_view.h"
#include "imgui.h"

namespace korvan {

namespace {

constexpr float kListWidth = 300.0f;
constexpr float kListHeight = 150.0f;
constexpr float kFieldWidth = 70.0f;
constexpr float kButtonWidth = 72.0f;

void Heading(const char* text) {
    ImGui::TextDisabled("%s", text);
}

// Names for scripts: one word each.
const char* FieldItem(CTrackLoadingDialog::Field field) {
    // Indexed by the enum value, so the order must follow Field in the dialog's header; a value
    // added there without a name here would give a null pointer.
    static const char* const names[CTrackLoadingDialog::kFieldCount] = {
        "half-steps", "ratio", "time-shift", "loop-length", "wave-tempo", "wave-loop"};
    return names[field];
}

const char* CheckItem(CTrackLoadingDialog::CheckBox box) {
    // Follows the order of the CheckBox enum in the same way.
    static const char* const names[CTrackLoadingDialog::kCheckBoxCount] = {
        "auto-pitch", "auto-time",        "long-release", "tempo",
        "loop",       "tempo-from-beats", "sync-start"};
    return names[box];
}

void Value(const char* label, const std::string& text) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine(100.0f);
    ImGui::TextUnformatted(text.c_str());
}

}  // namespace

void CTrackLoadingDialogView::Draw() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    if (ImGui::BeginTable("load", 2, ImGuiTableFlags_BordersInnerV)) {
        ImGui::TableSetupColumn("files", ImGuiTableColumnFlags_WidthFixed, kListWidth);
        ImGui::TableSetupColumn("values", ImGuiTableColumnFlags_WidthFixed, 250.0f);
        ImGui::TableNextColumn();
        DrawFiles();
        ImGui::TableNextColumn();
        DrawInformation();
        ImGui::Spacing();
        DrawPitchAndTime();
        ImGui::EndTable();
    }
    ImGui::Separator();
    DrawButtons();
    if (model_.Extended()) {
        ImGui::Separator();
        DrawExtended();
    }
    ImGui::PopStyleVar();
    // Run last because a call may list another folder, which would change the entries while
    // DrawFiles is still walking them. The member is emptied before the call, so the action runs
    // once and anything it might queue is not wiped afterwards.
    if (action_) {
        auto act = std::move(action_);
        action_ = nullptr;
        act();
    }
}

void CTrackLoadingDialogView::DrawInformation() {
    Heading("Song");
    Value("Tempo", model_.SongTempoText());
    Value("Key", model_.SongKeyText());
    Heading("Track");
    Value("Name", model_.TrackNameText());
    Value("Tempo", model_.TrackTempoText());
    Value("Key", model_.TrackKeyText());
}

void CTrackLoadingDialogView::DrawFiles() {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kListWidth - 8);
    ImGui::TextUnformatted(model_.Folder().c_str());
    ImGui::PopTextWrapPos();
    NoteDialogItem("folder");
    const auto& entries = model_.Entries();
    if (ImGui::BeginListBox("##files", ImVec2(kListWidth - 8, kListHeight))) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const int index = int(i);
            // The index serves as the ID, so entries with the same text remain separate items.
            ImGui::PushID(index);
            if (ImGui::Selectable(entries[i].c_str(), index == model_.Selection(),
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                // The second press of a double click is only remembered here; an ordinary click
                // selects the entry.
                if (ImGui::IsMouseDoubleClicked(0))
                    activate_ = index;
                else
                    action_ = [this, index] { model_.SelectEntry(index); };
            }
            ImGui::PopID();
            NoteDialogItem("file:" + entries[i]);
        }
        // A double click acts when the button is let go, as a list box's does.
        if (activate_ >= 0 && !ImGui::IsMouseDown(0)) {
            // -1 means no double click is waiting. For entry 3, the press sets activate_ to 3;
            // once the button is up it returns to -1 and ActivateEntry(3) is queued, replacing a
            // selection queued in the same pass.
            const int index = activate_;
            activate_ = -1;
            action_ = [this, index] { model_.ActivateEntry(index); };
        }
        // The space bar in the file list is "Preview".
        if (ImGui::IsWindowFocused() && ImGui::IsKeyPressed(SDL_SCANCODE_SPACE, false))
            action_ = [this] { model_.Preview(); };
        // The space bar is tested before this call because the list box is still the current
        // window there, so a space typed into a text field does not start a preview. Key repeat is
        // off, since Preview stops a running preview and a held key would switch it on and off.
        ImGui::EndListBox();
    }
    if (const int drive = DrawDriveCombo(model_.Drives(), model_.DriveSelection(), kListWidth - 60);
        drive >= 0)
        action_ = [this, drive] { model_.ChooseDrive(drive); };
}

void CTrackLoadingDialogView::Field(CTrackLoadingDialog::Field field, float width) {
    CBuffer& b = buffers_[field];
    const std::string& text = model_.FieldText(field);
    // `synced` is the text last exchanged with the model. A difference means the model rewrote the
    // field, for example after applying a limit, and the buffer is filled again; `valid` forces
    // the first copy.
    if (!b.valid || b.synced != text) {
        const size_t n = std::min(text.size(), b.text.size() - 1);
        std::memcpy(b.text.data(), text.data(), n);
        b.text[n] = '\0';
        // Holds the whole text even when the buffer took a shortened copy; otherwise the
        // comparison would fail on every pass and overwrite what is being typed.
        b.synced = text;
        b.valid = true;
    }
    const char* label = CTrackLoadingDialog::FieldLabel(field);
    ImGui::BeginDisabled(!model_.FieldEnabled(field));
    ImGui::SetNextItemWidth(width);
    // All fields share the label "##field", so the pushed ID is what tells them apart.
    ImGui::PushID(label);
    if (ImGui::InputText("##field", b.text.data(), b.text.size(),
                         ImGuiInputTextFlags_AutoSelectAll)) {
        // Updated before the model is told, so the next pass finds both texts equal and leaves the
        // buffer alone.
        b.synced = b.text.data();
        model_.SetFieldText(field, b.synced);
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) action_ = [this, field] { model_.CommitField(field); };
    ImGui::PopID();
    ImGui::EndDisabled();
    NoteDialogItem(FieldItem(field));
}

// ImGui flips only the local copy, which is then dropped. The model does the real toggle, and the
// next pass shows whatever it decided.
void CTrackLoadingDialogView::Check(CTrackLoadingDialog::CheckBox box) {
    bool checked = model_.Checked(box);
    const char* label = CTrackLoadingDialog::CheckBoxLabel(box);
    ImGui::BeginDisabled(!model_.CheckBoxEnabled(box));
    if (ImGui::Checkbox(label, &checked)) action_ = [this, box] { model_.ToggleCheckBox(box); };
    ImGui::EndDisabled();
    NoteDialogItem(CheckItem(box));
}

void CTrackLoadingDialogView::DrawPitchAndTime() {
    using D = CTrackLoadingDialog;
    Heading("Pitch Shift (half steps)");
    Field(D::halfSteps, kFieldWidth);
    ImGui::SameLine();
    Check(D::autoPitchBox);
    Heading("Time-scale ratio");
    Field(D::ratio, kFieldWidth);
    ImGui::SameLine();
    Check(D::autoTimeBox);
}

void CTrackLoadingDialogView::DrawButtons() {
    auto button = [this](const char* text, const char* item, std::function<void()> act,
                         bool enabled = true) {
        ImGui::BeginDisabled(!enabled);
        // Long labels widen the button: a text 100 wide gives 116, while one 40 wide stays at the
        // minimum of 72.
        const float width = std::max(kButtonWidth, ImGui::CalcTextSize(text).x + 16.0f);
        if (ImGui::Button(text, ImVec2(width, 0))) action_ = std::move(act);
        ImGui::EndDisabled();
        NoteDialogItem(item);
    };
    button("Preview", "preview", [this] { model_.Preview(); });
    ImGui::SameLine();
    // Needs no enabled test, since the model's Stop returns at once when no preview is running.
    button("Stop", "stop", [this] { model_.Stop(); });
    ImGui::SameLine();
    button(
        CTrackLoadingDialog::kRecordSoundLabel, "record", [this] { model_.RecordSound(); },
        model_.RecordEnabled());
    ImGui::SameLine();
    button("OK", "ok", [this] { model_.Ok(); });
    ImGui::SameLine();
    button("Cancel", "cancel", [this] { model_.Cancel(); });
    ImGui::SameLine();
    // Draw has already tested Extended() when this runs, so the extended part appears or goes on
    // the next pass.
    button("Settings...", "settings", [this] { model_.Settings(); });
}

// The wave controls are drawn for any track; Field and Check grey them out when the model says
// they do not apply.
void CTrackLoadingDialogView::DrawExtended() {
    using D = CTrackLoadingDialog;
    if (ImGui::BeginTable("extended", 2)) {
        ImGui::TableNextColumn();
        Heading("Track");
        Check(D::longReleaseBox);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Time Shift");
        ImGui::SameLine(100.0f);
        Field(D::timeShift, kFieldWidth);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Loop Length");
        ImGui::SameLine(100.0f);
        Field(D::loopLength, kFieldWidth);
        ImGui::TableNextColumn();
        Heading("Wave file");
        Check(D::wavTempoBox);
        ImGui::SameLine(160.0f);
        Field(D::wavTempo, kFieldWidth);
        Check(D::wavLoopBox);
        ImGui::SameLine(160.0f);
        Field(D::wavLoop, kFieldWidth);
        Check(D::tempoFromBeatsBox);
        Check(D::syncStartBox);
        ImGui::EndTable();
    }
}

}  // namespace korvan
