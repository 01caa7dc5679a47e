/*
 * Shows a running export on the studio's screen, which is fetched anew at each call so that a
 * missing screen just means no drawing. A non-empty text_ marks progress as running: StartBusy
 * sets it, StepProgress needs it and EndProgress clears it.
 */
#include "Mains/studio_export_screen.h"

#include "Mains/studio_screen.h"

namespace korvan {

void CStudioExportScreen::StartBusy(const std::string& text) {
    CStudioScreen* screen = Screen();
    if (!screen) return;
    // Help stays only if the mixing page was already the one shown.
    const bool mixing = screen->CurPage() == CStudioScreen::pageMixing;
    screen->DrawMixingPage(mixing && screen->ShowsHelp());
    screen->SetWaitCursor(true);
    text_ = text;
    dots_ = 0;
    screen->ShowProgressText(text_);
}

void CStudioExportScreen::ShowWaitCursor(bool on) {
    if (CStudioScreen* screen = Screen()) screen->SetWaitCursor(on);
}

void CStudioExportScreen::StepProgress() {
    CStudioScreen* screen = Screen();
    if (!screen || text_.empty()) return;
    // The step that draws 19 dots leaves dots_ at 20, so the next one shows the bare text and
    // resets it to 0.
    if (dots_ > kMostDots) {
        screen->ShowProgressText(text_);
        dots_ = 0;
    } else {
        screen->ShowProgressText(text_ + std::string(size_t(dots_), '.'));
        ++dots_;
    }
}

void CStudioExportScreen::EndProgress() {
    const bool wasShown = !text_.empty();
    text_.clear();
    if (CStudioScreen* screen = Screen(); screen && wasShown) screen->EndProgress();
}

void CStudioExportScreen::EndBusy() {
    EndProgress();
    ShowWaitCursor(false);
}

void CStudioExportScreen::ShowMixName() {
    CStudioScreen* screen = Screen();
    if (screen && mixName_) screen->ShowMixName(mixName_());
}

}  // namespace korvan
