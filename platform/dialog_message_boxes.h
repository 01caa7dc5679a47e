// The message boxes and help boxes as dialogs of the dialog host. The studio
// installs a CDialogMessagePresenter at start-up; from then on ShowErrorById,
// ShowInfo, AskYesNo and the help boxes open modal dialogs. Without it (the
// command line, tests, no display) a box is written to stderr and answers its
// default.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/message_box.h"

namespace korvan {

inline constexpr const char* kHelpBoxCaption = "Korvan Zeduzu RI";
inline constexpr const char* kHelpBoxCheckText = "Don't show me this window again.";

// One box: caption, text, its buttons and an optional check box. The first
// button is the default one (Enter); Escape and a request to close the window
// press the last (No, Cancel; the OK of a box that has only OK).
class CMessageBoxModel : public CDialogModel {
  public:
    enum Buttons { okOnly, yesNo, okCancel };

    CMessageBoxModel(std::string caption, std::string text, Buttons buttons,
                     std::string checkBoxText = "");

    std::string Caption() const override { return caption_; }
    const std::string& Text() const { return text_; }
    Buttons ButtonSet() const { return buttons_; }
    std::vector<std::string> ButtonLabels() const;
    bool HasCheckBox() const { return !checkBoxText_.empty(); }
    const std::string& CheckBoxText() const { return checkBoxText_; }

    // Closes the box with button `index` of ButtonLabels.
    void Press(int index);
    void SetChecked(bool checked) { checked_ = checked; }
    void ToggleCheck() { checked_ = !checked_; }
    bool Checked() const { return checked_; }
    // Closed with the first button (OK or Yes).
    bool Accepted() const { return IsDone() && Result() == 0; }

    void OnEnter() override { Press(0); }
    void OnEscape() override { Press(int(ButtonLabels().size()) - 1); }

  private:
    std::string caption_, text_, checkBoxText_;
    Buttons buttons_;
    bool checked_ = false;
};

class CMessageBoxView : public CDialogView {
  public:
    explicit CMessageBoxView(CMessageBoxModel& model) : model_(model) {}
    // The text, the check box ("check") and the buttons (named by their
    // labels) for NoteDialogItem.
    void Draw() override;

  private:
    CMessageBoxModel& model_;
};

// What a help box answered: accepted with Yes or OK, and whether "Don't show
// me this window again." was ticked (it counts whichever button closed it).
struct CHelpBoxAnswer {
    bool accepted = false;
    bool dontShowAgain = false;
};

class CHelpBoxPresenter {
  public:
    virtual ~CHelpBoxPresenter() = default;
    virtual CHelpBoxAnswer PresentHelp(const std::string& text, bool yesNo) = 0;
};

// Installs `presenter` (not owned); null restores the stderr one. Returns the
// one that was in force.
CHelpBoxPresenter* SetHelpBoxPresenter(CHelpBoxPresenter* presenter);

// A first-run help box, caption "Korvan Zeduzu RI", with Yes/No (`yesNo`) or
// OK/Cancel buttons and the check box. Without a display it is written to
// stderr and answers declined, unticked.
CHelpBoxAnswer ShowHelpBox(const std::string& text, bool yesNo);

// Shows boxes as dialogs of `host`. Install makes it the presenter of the
// message boxes and of the help boxes; the destructor puts back what was there.
class CDialogMessagePresenter : public CMessagePresenter, public CHelpBoxPresenter {
  public:
    explicit CDialogMessagePresenter(CDialogHost& host) : host_(host) {}
    ~CDialogMessagePresenter() override;

    void Install();
    void Uninstall();

    bool Present(const std::string& caption, const std::string& text, Buttons buttons,
                 bool defaultAnswer) override;
    CHelpBoxAnswer PresentHelp(const std::string& text, bool yesNo) override;
    // Any box; the model keeps the answer and the check box.
    void Run(CMessageBoxModel& model);

  private:
    CDialogHost& host_;
    bool installed_ = false;
    CMessagePresenter* previousMessages_ = nullptr;
    CHelpBoxPresenter* previousHelp_ = nullptr;
};

}  // namespace korvan
