/*
 * Passes the studio page's drawing and hit tests on to the screen object, testing studio buttons
 * before help and quit, and keeps the tooltip in step with the control under the pointer.
 */
#include "Mains/recording_studio_view.h"

#include "ui/song_ui.h"

namespace korvan {

int CSongUIStudioPage::HitButton(int x, int y) const {
    const int button = ui_.HitStudioButton(x, y);
    if (button >= 0) return button;
    if (ui_.HitHelp(x, y)) return helpButton;
    if (ui_.HitQuit(x, y)) return quitButton;
    return noButton;
}

void CSongUIStudioPage::ShowButton(int button, bool lit) {
    ui_.ShowStudioButtonLit(button, lit);
}

void CSongUIStudioPage::ShowLevelCount(int n) {
    ui_.ShowLevelCount(n);
}

void CSongUIStudioPage::DrawPage(bool help) {
    ui_.DrawStudioPage(help);
}

void CSongUIStudioPage::Hover(int x, int y) {
    CTooltips& tips = ui_.Tooltips();
    CSongUI::CTooltipHit hit;
    if (!ui_.TooltipHitTest(x, y, hit)) {
        tips.Hide();
        return;
    }
    // Mouse moves within one control leave its shown or pending tooltip alone, so it is not hidden
    // and set again each time.
    if (tips.Id() == hit.id && (tips.IsShown() || tips.IsPending())) return;
    tips.Hide();
    tips.SetTooltip(hit.id, hit.text, hit.hasAnchor ? &hit.anchor : nullptr);
}

void CSongUIStudioPage::HideTooltip() {
    ui_.Tooltips().Hide();
}

}  // namespace korvan
