/*
 * Draws the boxes from their models on each frame and passes clicks straight back. The views keep
 * no state of their own, so what is pressed or ticked is decided by the model.
 */
#include "Mains/track_finder_view.h"

#include "imgui.h"

namespace korvan {

namespace {

constexpr float kButtonWidth = 190.0f;
constexpr float kSmallButtonWidth = 90.0f;
constexpr float kTextWrapPixels = 460.0f;

void WrappedText(const std::string& text) {
    // The wrap position counts from the window's left edge, so the cursor position is added: text
    // starting at 8 wraps at 468.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTextWrapPixels);
    // Drawn unformatted, so a percent sign in a path is not taken as a format.
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

}  // namespace

void CMissingTrackView::Draw() {
    WrappedText(model_.FileName());
    NoteDialogItem("file");
    ImGui::Separator();
    using Button = CMissingTrackModel::Button;
    // The display order, with the finder first, differs from the enum's order.
    const Button order[] = {CMissingTrackModel::automaticFinder, CMissingTrackModel::manualBrowse,
                            CMissingTrackModel::tryAgain, CMissingTrackModel::skip,
                            CMissingTrackModel::cancelAll};
    for (Button b : order) {
        if (ImGui::Button(CMissingTrackModel::Label(b), ImVec2(kButtonWidth, 0))) model_.Press(b);
        NoteDialogItem(CMissingTrackModel::Label(b));
        ImGui::SameLine();
        ImGui::TextUnformatted(CMissingTrackModel::Explanation(b));
    }
    ImGui::Separator();
    // ImGui changes only this copy; the model's own value flips through `ToggleCheck`.
    bool checked = model_.PendingCheck();
    if (ImGui::Checkbox(CMissingTrackModel::kCheckText, &checked)) model_.ToggleCheck();
    NoteDialogItem("check");
}

void CNoticeView::Draw() {
    WrappedText(model_.Path());
    NoteDialogItem("path");
    ImGui::Spacing();
    WrappedText(model_.Text());
    NoteDialogItem("text");
    ImGui::Spacing();
    const auto& buttons = model_.Buttons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        // The index becomes the notice's result, so the order of the labels matters.
        if (ImGui::Button(buttons[i].c_str(), ImVec2(kSmallButtonWidth, 0))) model_.Press(int(i));
        NoteDialogItem(buttons[i]);
    }
}

}  // namespace korvan
