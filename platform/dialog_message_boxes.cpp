/*
 * Turns message and help requests into modal boxes run by the dialog host, or into a line on
 * stderr when nothing can be drawn. A request builds a model on the stack, Run pairs it with a
 * view and blocks until a button or key ends the model, and the answer is then read from the
 * model. The help presenter in force is a file-level pointer that never becomes null. Install
 * swaps it together with the message presenter, and Uninstall puts both back.
 */
#include "platform/dialog_message_boxes.h"

#include <algorithm>
#include <cstdio>

#include "imgui.h"

namespace korvan {

namespace {

// Lines wrap at this width so that a long message stays on the page.
constexpr float kTextWrapPixels = 460.0f;
constexpr float kButtonWidth = 90.0f;

class CStderrHelpPresenter : public CHelpBoxPresenter {
  public:
    CHelpBoxAnswer PresentHelp(const std::string& text, bool yesNo) override {
        std::fprintf(stderr, "[%s] %s (%s)\n", kHelpBoxCaption, text.c_str(),
                     yesNo ? "no" : "cancel");
        return {};
    }
};

CStderrHelpPresenter stderrHelpPresenter;
CHelpBoxPresenter* currentHelp = &stderrHelpPresenter;

}  // namespace

CMessageBoxModel::CMessageBoxModel(std::string caption, std::string text, Buttons buttons,
                                   std::string checkBoxText)
    : caption_(std::move(caption)),
      text_(std::move(text)),
      checkBoxText_(std::move(checkBoxText)),
      buttons_(buttons) {}

std::vector<std::string> CMessageBoxModel::ButtonLabels() const {
    switch (buttons_) {
        case yesNo:
            return {"Yes", "No"};
        case okCancel:
            return {"OK", "Cancel"};
        case okOnly:
            break;
    }
    // okOnly ends up here, so the list has at least one label, which Press and the row width in
    // Draw rely on.
    return {"OK"};
}

// The first press wins: a second one in the same frame leaves the result alone. The clamp turns
// index 5 of a Yes/No box into 1, No.
void CMessageBoxModel::Press(int index) {
    if (IsDone()) return;
    int count = int(ButtonLabels().size());
    End(std::clamp(index, 0, count - 1));
}

void CMessageBoxView::Draw() {
    // The wrap position counts from the window's left edge, not from the cursor, so the cursor's
    // offset is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTextWrapPixels);
    // Unformatted: a message is shown as it is, "%" and all.
    ImGui::TextUnformatted(model_.Text().c_str());
    ImGui::PopTextWrapPos();
    NoteDialogItem("text");
    ImGui::Spacing();
    if (model_.HasCheckBox()) {
        bool checked = model_.Checked();
        if (ImGui::Checkbox(model_.CheckBoxText().c_str(), &checked)) model_.SetChecked(checked);
        NoteDialogItem("check");
        ImGui::Spacing();
    }
    std::vector<std::string> labels = model_.ButtonLabels();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Two buttons with a spacing of 8 need 90 * 2 + 8 = 188 pixels; in 460 available the row moves
    // right by 136.
    const float rowWidth = kButtonWidth * float(labels.size()) + spacing * float(labels.size() - 1);
    const float available = ImGui::GetContentRegionAvail().x;
    if (available > rowWidth)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (available - rowWidth) / 2);
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(labels[i].c_str(), ImVec2(kButtonWidth, 0))) model_.Press(int(i));
        NoteDialogItem(labels[i]);
    }
}

CHelpBoxPresenter* SetHelpBoxPresenter(CHelpBoxPresenter* presenter) {
    CHelpBoxPresenter* old = currentHelp;
    currentHelp = presenter ? presenter : &stderrHelpPresenter;
    return old;
}

CHelpBoxAnswer ShowHelpBox(const std::string& text, bool yesNo) {
    return currentHelp->PresentHelp(text, yesNo);
}

CDialogMessagePresenter::~CDialogMessagePresenter() {
    Uninstall();
}

void CDialogMessagePresenter::Install() {
    // A second Install would save this object as its own predecessor, and Uninstall would then
    // leave it in force.
    if (installed_) return;
    previousMessages_ = SetMessagePresenter(this);
    previousHelp_ = SetHelpBoxPresenter(this);
    installed_ = true;
}

void CDialogMessagePresenter::Uninstall() {
    if (!installed_) return;
    // The saved presenters go back whoever is in force now, so nested presenters must uninstall in
    // reverse order.
    SetMessagePresenter(previousMessages_);
    SetHelpBoxPresenter(previousHelp_);
    installed_ = false;
}

void CDialogMessagePresenter::Run(CMessageBoxModel& model) {
    CMessageBoxView view(model);
    host_.RunModal(model, view);
}

bool CDialogMessagePresenter::Present(const std::string& caption, const std::string& text,
                                      Buttons buttons, bool defaultAnswer) {
    if (!host_.CanShow()) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return defaultAnswer;
    }
    CMessageBoxModel model(caption, text,
                           buttons == yesNo      ? CMessageBoxModel::yesNo
                           : buttons == okCancel ? CMessageBoxModel::okCancel
                                                 : CMessageBoxModel::okOnly);
    Run(model);
    return model.Accepted();
}

CHelpBoxAnswer CDialogMessagePresenter::PresentHelp(const std::string& text, bool yesNo) {
    if (!host_.CanShow()) return stderrHelpPresenter.PresentHelp(text, yesNo);
    CMessageBoxModel model(kHelpBoxCaption, text,
                           yesNo ? CMessageBoxModel::yesNo : CMessageBoxModel::okCancel,
                           kHelpBoxCheckText);
    Run(model);
    return {model.Accepted(), model.Checked()};
}

}  // namespace korvan
