#include "ui/mixing_screen_adapter.h"

#include "ui/song_ui.h"

namespace korvan {

namespace {
constexpr int kMenuHelp = CMixingScreen::menuHelpButton;
constexpr int kMenuQuit = CMixingScreen::menuQuitButton;
constexpr int kFirstStudioButton = CMixingScreen::mixingStudioButton;
}  // namespace

int CSongUIMixingScreen::CurPage() const {
    return ui_.curPage;
}
bool CSongUIMixingScreen::ShowsHelp() const {
    return ui_.mixingHelpShown;
}
void CSongUIMixingScreen::DrawMixingPage(bool help) {
    ui_.DrawMixingPage(help);
    if (mixingPageDrawn_) mixingPageDrawn_();
}
void CSongUIMixingScreen::DrawExitPage(bool help) {
    ui_.DrawExitPage(help);
}
void CSongUIMixingScreen::DrawMenuPage() {
    ui_.DrawMenuPage();
}

int CSongUIMixingScreen::HitTransport(int x, int y) const {
    return ui_.HitTransport(x, y);
}
int CSongUIMixingScreen::HitPad(int x, int y) const {
    return ui_.HitPad(x, y);
}
int CSongUIMixingScreen::HitTrackControl(int x, int y) const {
    return ui_.HitTrackControl(x, y);
}
int CSongUIMixingScreen::HitModeArea(int x, int y) const {
    return ui_.HitModeArea(x, y);
}
int CSongUIMixingScreen::HitFxSlot(int x, int y) const {
    return ui_.HitFxSlot(x, y);
}
bool CSongUIMixingScreen::HitHelp(int x, int y) const {
    return ui_.HitHelp(x, y);
}
bool CSongUIMixingScreen::HitQuit(int x, int y) const {
    return ui_.HitQuit(x, y);
}

int CSongUIMixingScreen::HitMenuButton(int x, int y, bool forTooltip) const {
    const int button = ui_.HitMenuButton(x, y);
    if (button >= 0) {
        if (!forTooltip || button < kFirstStudioButton) return button;
        CRect r;
        if (!ui_.ControlRect(CSongUI::pageMenu, CSongUI::CControl::menuButton, button, r))
            return -1;
        const CRect inner{r.left + kStudioTooltipInset, r.top + kStudioTooltipInset,
                          r.right - kStudioTooltipInset, r.bottom - kStudioTooltipInset};
        return inner.Contains(x, y) ? button : -1;
    }
    if (ui_.curPage != CSongUI::pageMenu) return -1;
    const CSongUI::CHit hit = ui_.HitTest(CSongUI::pageMenu, x, y);
    if (hit.control == CSongUI::CControl::help) return kMenuHelp;
    if (hit.control == CSongUI::CControl::quit) return kMenuQuit;
    return -1;
}

int CSongUIMixingScreen::HitExitButton(int x, int y) const {
    return ui_.HitExitButton(x, y);
}

void CSongUIMixingScreen::LightTransportButton(int button) {
    ui_.LightTransportButton(button);
}
void CSongUIMixingScreen::ReleaseTransportButton(int button) {
    ui_.ReleaseTransportButton(button);
}
void CSongUIMixingScreen::ShowTrackControlPressed(int control, bool pressed) {
    ui_.ShowTrackControlPressed(control, pressed);
}
void CSongUIMixingScreen::ShowMenuButtonPressed(int button, bool pressed) {
    ui_.ShowMenuButtonPressed(button, pressed);
}
void CSongUIMixingScreen::HighlightExitButton(int button) {
    ui_.HighlightExitButton(button);
}

int CSongUIMixingScreen::LeftKnobMode() const {
    return ui_.leftKnobMode;
}
void CSongUIMixingScreen::SetLeftKnobMode(int mode) {
    ui_.leftKnobMode = int16_t(mode);
}
int CSongUIMixingScreen::RightKnobMode() const {
    return ui_.rightKnobMode;
}
void CSongUIMixingScreen::SetRightKnobMode(int mode) {
    ui_.rightKnobMode = int16_t(mode);
}

void CSongUIMixingScreen::SetPadLight(int pad, int state) {
    ui_.SetPadLight(pad, state);
}
void CSongUIMixingScreen::SetPanel(int pan, int pitch, int volume, int tempo,
                                   const std::string& mixName, const std::string& trackName) {
    ui_.SetPanel(pan, pitch, volume, tempo, mixName, trackName);
}
void CSongUIMixingScreen::DrawPanel() {
    ui_.DrawPanel();
}
void CSongUIMixingScreen::ShowTrack(const CTrk* track) {
    ui_.ShowTrack(track);
}
void CSongUIMixingScreen::ShowMixName(const std::string& name) {
    ui_.ShowMixName(name);
}
void CSongUIMixingScreen::ShowTempo(int bpm) {
    ui_.ShowTempo(bpm);
}
void CSongUIMixingScreen::ShowPan(int pan) {
    ui_.ShowPan(pan);
}
void CSongUIMixingScreen::ShowVolume(int volume) {
    ui_.ShowVolume(volume);
}
void CSongUIMixingScreen::ShowPitch(int pitch) {
    ui_.ShowPitch(pitch);
}

void CSongUIMixingScreen::HideTooltip() {
    ui_.Tooltips().Hide();
}

void CSongUIMixingScreen::StartTooltip(int id, const std::string& text, const CRect* anchor) {
    CTooltips& tips = ui_.Tooltips();
    if (tips.Id() == id && (tips.IsShown() || tips.IsPending())) return;
    tips.Hide();
    tips.SetTooltip(id, text, anchor);
}

void CSongUIMixingScreen::HoverTooltip(int x, int y) {
    CSongUI::CTooltipHit hit;
    if (!ui_.TooltipHitTest(x, y, hit)) {
        HideTooltip();
        return;
    }
    StartTooltip(hit.id, hit.text, hit.hasAnchor ? &hit.anchor : nullptr);
}

void CSongUIMixingScreen::ShowPadTooltip(int pad, const std::string& text) {
    CRect anchor;
    const bool found = ui_.ControlRect(CSongUI::pageMixing, CSongUI::CControl::pad, pad, anchor);
    StartTooltip(kPadTooltipBase + pad, text, found ? &anchor : nullptr);
}

void CSongUIMixingScreen::ShowMenuTooltip(int button, const std::string& text) {
    CRect anchor;
    bool found = false;
    if (button < kMenuHelp)
        found = ui_.ControlRect(CSongUI::pageMenu, CSongUI::CControl::menuButton, button, anchor);
    else
        found = ui_.ControlRect(
            CSongUI::pageMenu,
            button == kMenuHelp ? CSongUI::CControl::help : CSongUI::CControl::quit, 0, anchor);
    StartTooltip(kMenuTooltipBase + button, text, found ? &anchor : nullptr);
}

}  // namespace korvan
