/*
 * Puts messages and questions before the user through a replaceable presenter. The Show functions
 * build a caption and text, by string-table number where asked, and pass them through the local
 * Present, which notes the text for LastMessageText before handing over to the current presenter.
 * The Ask functions return the presenter's answer.
 */
#include "platform/message_box.h"

#include <cstdio>

#include "platform/string_table.h"

namespace korvan {

namespace {

const char kInfoCaption[] = "Korvan Zeduzu RI";

class CStderrPresenter : public CMessagePresenter {
  public:
    bool Present(const std::string& caption, const std::string& text, Buttons buttons,
                 bool defaultAnswer) override {
        std::fprintf(stderr, "[%s] %s%s\n", caption.c_str(), text.c_str(),
                     buttons == yesNo      ? (defaultAnswer ? " (yes)" : " (no)")
                     : buttons == okCancel ? (defaultAnswer ? " (ok)" : " (cancel)")
                                           : "");
        // Nothing is read from the user; the default is the answer, and the printed line shows
        // which one was taken.
        return defaultAnswer;
    }
};

CStderrPresenter stderrPresenter;
// Never null, as SetMessagePresenter puts the stderr presenter in place of null, so callers use it
// unchecked.
CMessagePresenter* current = &stderrPresenter;
std::string lastText;

bool Present(const std::string& caption, const std::string& text,
             CMessagePresenter::Buttons buttons, bool defaultAnswer) {
    lastText = text;
    return current->Present(caption, text, buttons, defaultAnswer);
}

}  // namespace

CMessagePresenter* SetMessagePresenter(CMessagePresenter* presenter) {
    CMessagePresenter* old = current;
    current = presenter ? presenter : &stderrPresenter;
    // This may be the stderr presenter; passing it back later restores it.
    return old;
}

bool MessagePresenterInstalled() {
    return current != &stderrPresenter;
}

void ShowMessage(const std::string& caption, const std::string& text) {
    Present(caption, text, CMessagePresenter::ok, true);
}

void ShowErrorById(int id) {
    // Entry 236 is the caption's format and takes the id as its number.
    ShowMessage(FormatStringById(236, id), LoadStringById(id));
}

void ShowInfo(const std::string& text) {
    ShowMessage(kInfoCaption, text);
}

void ShowMessage(const std::string& caption, const std::string& text, const std::string& detail) {
    // On stderr a detail "out.wav" turns "Cannot save" into "Cannot save (out.wav)", and
    // LastMessageText then includes it too.
    if (current != &stderrPresenter || detail.empty())
        ShowMessage(caption, text);
    else
        ShowMessage(caption, text + " (" + detail + ")");
}

void ShowErrorById(int id, const std::string& detail) {
    ShowMessage(FormatStringById(236, id), LoadStringById(id), detail);
}

void ShowInfo(const std::string& text, const std::string& detail) {
    ShowMessage(kInfoCaption, text, detail);
}

bool AskYesNo(const std::string& text) {
    // The default is No, so a run without dialogs does not agree to anything by itself.
    return Present(kInfoCaption, text, CMessagePresenter::yesNo, false);
}

bool AskYesNoById(int id) {
    return AskYesNo(LoadStringById(id));
}

bool AskOkCancel(const std::string& text) {
    return current->Present(kInfoCaption, text, CMessagePresenter::okCancel, false);
}

const std::string& LastMessageText() {
    return lastText;
}

}  // namespace korvan
