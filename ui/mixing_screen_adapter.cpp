/*
 * Answers the input code's screen questions and requests from the song UI object, mostly by
 * handing each call on unchanged. Page, help flag and knob modes are read from and written to that
 * object directly, so no second copy can drift from it. Three paths do more: drawing the mixing
 * page also runs an optional callback, the menu hit test merges two lookups into one numbering,
 * and the hover, pad and menu tooltips all pass through StartTooltip, which keeps a running tip
 * from being restarted.
 */
#include "ui/mixing_screen_adapter.h"

#include "ui/midi_learn.h"
#include "ui/song_ui.h"

namespace korvan {

namespace {
// Help and quit are 7 and 8, right after the seven menu buttons 0 to 6; the range tests below
// depend on that order.
constexpr int kMenuHelp = CMixingScreen::menuHelpButton;
constexpr int kMenuQuit = CMixingScreen::menuQuitButton;
// The two studio buttons, 5 and 6, must stay the last of the seven, since a single comparison with
// this value picks them out.
constexpr int kFirstStudioButton = CMixingScreen::mixingStudioButton;
}  // namespace

// The number goes out unconverted, so the interface's Page values must equal those of the song UI;
// the same holds for the button and control numbers below.
int CMixingScreenAdapter::CurPage() const {
    return ui_.curPage;
}
bool CMixingScreenAdapter::ShowsHelp() const {
    return ui_.mixingHelpShown;
}
void CMixingScreenAdapter::DrawMixingPage(bool help) {
    ui_.DrawMixingPage(help);
    // Runs after the drawing, with or without help shown, so what the callback paints lands on
    // top; it may be unset.
    if (mixingPageDrawn_) mixingPageDrawn_();
}
void CMixingScreenAdapter::DrawExitPage(bool help) {
    ui_.DrawExitPage(help);
}
void CMixingScreenAdapter::DrawMenuPage() {
    ui_.DrawMenuPage();
}

int CMixingScreenAdapter::HitTransport(int x, int y) const {
    return ui_.HitTransport(x, y);
}
int CMixingScreenAdapter::HitPad(int x, int y) const {
    return ui_.HitPad(x, y);
}
int CMixingScreenAdapter::HitTrackControl(int x, int y) const {
    return ui_.HitTrackControl(x, y);
}
int CMixingScreenAdapter::HitModeArea(int x, int y) const {
    return ui_.HitModeArea(x, y);
}
int CMixingScreenAdapter::HitFxSlot(int x, int y) const {
    return ui_.HitFxSlot(x, y);
}
bool CMixingScreenAdapter::HitHelp(int x, int y) const {
    return ui_.HitHelp(x, y);
}
bool CMixingScreenAdapter::HitQuit(int x, int y) const {
    return ui_.HitQuit(x, y);
}

int CMixingScreenAdapter::HitMenuButton(int x, int y, bool forTooltip) const {
    const int button = ui_.HitMenuButton(x, y);
    if (button >= 0) {
        // A press takes the whole button. For a tooltip, button 4 returns here too, while 5 and 6
        // go on to the narrower test.
        if (!forTooltip || button < kFirstStudioButton) return button;
        CRect r;
        if (!ui_.ControlRect(CSongUI::pageMenu, CSongUI::CControl::menuButton, button, r))
            return -1;
        // Shrinks the picture on all four sides; a point in the margin gives -1 for the tooltip
        // although a press there still hits the button.
        const CRect inner{r.left + kStudioTooltipInset, r.top + kStudioTooltipInset,
                          r.right - kStudioTooltipInset, r.bottom - kStudioTooltipInset};
        return inner.Contains(x, y) ? button : -1;
    }
    // HitTest below is given the menu page explicitly, so without this check help or quit could be
    // reported while another page is shown.
    if (ui_.curPage != CSongUI::pageMenu) return -1;
    const CSongUI::CHit hit = ui_.HitTest(CSongUI::pageMenu, x, y);
    if (hit.control == CSongUI::CControl::help) return kMenuHelp;
    if (hit.control == CSongUI::CControl::quit) return kMenuQuit;
    return -1;
}

int CMixingScreenAdapter::HitExitButton(int x, int y) const {
    return ui_.HitExitButton(x, y);
}

void CMixingScreenAdapter::LightTransportButton(int button) {
    ui_.LightTransportButton(button);
}
void CMixingScreenAdapter::ReleaseTransportButton(int button) {
    ui_.ReleaseTransportButton(button);
}
void CMixingScreenAdapter::ShowTrackControlPressed(int control, bool pressed) {
    ui_.ShowTrackControlPressed(control, pressed);
}
void CMixingScreenAdapter::ShowMenuButtonPressed(int button, bool pressed) {
    ui_.ShowMenuButtonPressed(button, pressed);
}
void CMixingScreenAdapter::HighlightExitButton(int button) {
    ui_.HighlightExitButton(button);
}

int CMixingScreenAdapter::LeftKnobMode() const {
    return ui_.leftKnobMode;
}
void CMixingScreenAdapter::SetLeftKnobMode(int mode) {
    // The field is 16 bits wide; the modes in use are just 0 and 1.
    ui_.leftKnobMode = int16_t(mode);
}
int CMixingScreenAdapter::RightKnobMode() const {
    return ui_.rightKnobMode;
}
void CMixingScreenAdapter::SetRightKnobMode(int mode) {
    ui_.rightKnobMode = int16_t(mode);
}

void CMixingScreenAdapter::SetPadLight(int pad, int state) {
    ui_.SetPadLight(pad, state);
}
void CMixingScreenAdapter::SetPanel(int pan, int pitch, int volume, int tempo,
                                    const std::string& mixName, const std::string& trackName) {
    ui_.SetPanel(pan, pitch, volume, tempo, mixName, trackName);
}
void CMixingScreenAdapter::DrawPanel() {
    ui_.DrawPanel();
}
void CMixingScreenAdapter::ShowTrack(const CTrk* track) {
    ui_.ShowTrack(track);
}
void CMixingScreenAdapter::ShowMixName(const std::string& name) {
    ui_.ShowMixName(name);
}
void CMixingScreenAdapter::ShowTempo(int bpm) {
    ui_.ShowTempo(bpm);
}
void CMixingScreenAdapter::ShowPan(int pan) {
    ui_.ShowPan(pan);
}
void CMixingScreenAdapter::ShowVolume(int volume) {
    ui_.ShowVolume(volume);
}
void CMixingScreenAdapter::ShowPitch(int pitch) {
    ui_.ShowPitch(pitch);
}

void CMixingScreenAdapter::HideTooltip() {
    ui_.Tooltips().Hide();
}

void CMixingScreenAdapter::StartTooltip(int id, const std::string& text, const CRect* anchor) {
    CTooltips& tips = ui_.Tooltips();
    // Repeated mouse moves over one control arrive with the same id and must not restart its tip.
    // New text under that id is therefore ignored while the tip is shown or pending.
    if (tips.Id() == id && (tips.IsShown() || tips.IsPending())) return;
    tips.Hide();
    const std::string& hint = MidiLearnTooltipHint();
    // The space is added only together with a hint, so the text stays as given when there is none.
    tips.SetTooltip(id, hint.empty() ? text : text + " " + hint, anchor);
}

void CMixingScreenAdapter::HoverTooltip(int x, int y) {
    CSongUI::CTooltipHit hit;
    if (!ui_.TooltipHitTest(x, y, hit)) {
        HideTooltip();
        return;
    }
    StartTooltip(hit.id, hit.text, hit.hasAnchor ? &hit.anchor : nullptr);
}

void CMixingScreenAdapter::ShowPadTooltip(int pad, const std::string& text) {
    CRect anchor;
    const bool found = ui_.ControlRect(CSongUI::pageMixing, CSongUI::CControl::pad, pad, anchor);
    // The base keeps pad ids apart per pad, so moving to another pad replaces the tip. Without a
    // rectangle the tip is set with no anchor.
    StartTooltip(kPadTooltipBase + pad, text, found ? &anchor : nullptr);
}

void CMixingScreenAdapter::ShowMenuTooltip(int button, const std::string& text) {
    CRect anchor;
    bool found = false;
    // Buttons 0 to 6 index the menu buttons directly; 7 becomes the help control and anything
    // above it quit, both with index 0.
    if (button < kMenuHelp)
        found = ui_.ControlRect(CSongUI::pageMenu, CSongUI::CControl::menuButton, button, anchor);
    else
        found = ui_.ControlRect(
            CSongUI::pageMenu,
            button == kMenuHelp ? CSongUI::CControl::help : CSongUI::CControl::quit, 0, anchor);
    StartTooltip(kMenuTooltipBase + button, text, found ? &anchor : nullptr);
}

}  // namespace korvan
