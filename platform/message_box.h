// The program's message boxes. Every layer reports through these; what the
// user sees depends on the presenter installed: the studio installs its dialog
// boxes, and without one a box is written to stderr and answers its default.
#pragma once

#include <string>

namespace korvan {

class CMessagePresenter {
  public:
    enum Buttons { ok, yesNo, okCancel };
    virtual ~CMessagePresenter() = default;
    // Shows one box; returns true for OK or Yes.
    virtual bool Present(const std::string& caption, const std::string& text, Buttons buttons,
                         bool defaultAnswer) = 0;
};

// Installs `presenter` (not owned); null restores the stderr presenter.
// Returns the one that was in force.
CMessagePresenter* SetMessagePresenter(CMessagePresenter* presenter);

// Whether a presenter of the program's own is in force (else boxes go to
// stderr).
bool MessagePresenterInstalled();

// A box with a caption of its own ("Korvan Error", "Korvan Warning", ...).
void ShowMessage(const std::string& caption, const std::string& text);
// String-table entry `id`, caption "Korvan Studio Error Message #id".
void ShowErrorById(int id);
// The same boxes with what they concern ("out.wav: No space left on
// device"): the file and reason follow the text on the command line; a
// presenter of the studio's shows the text alone, as it always has.
void ShowMessage(const std::string& caption, const std::string& text, const std::string& detail);
void ShowErrorById(int id, const std::string& detail);
void ShowInfo(const std::string& text, const std::string& detail);
// Caption "Korvan Zeduzu RI".
void ShowInfo(const std::string& text);
// Yes/No, caption "Korvan Zeduzu RI"; true for Yes. Without a display: No.
bool AskYesNo(const std::string& text);
bool AskYesNoById(int id);
// OK/Cancel, caption "Korvan Zeduzu RI"; true for OK. Without a display: Cancel.
bool AskOkCancel(const std::string& text);

// The text of the last box shown through these ("" before the first), for
// debug dumps.
const std::string& LastMessageText();

}  // namespace korvan
