/*
 * Turns mouse input and calls from the effects into the pad's state, an engaged flag, a replay
 * flag and two pointer fractions, and repaints the puck from it. Mouse handlers also switch and
 * move the presets' effect chain, while the pad display calls that carry position, engagement or
 * replay only store state and repaint. Painting goes through Draw, which does nothing unless the
 * pictures are ready and the plain mixing page is showing. The geometry functions work in panel
 * coordinates, and PictureCorner shifts their result to window coordinates.
 */
#include "Mains/live_fx_panel.h"

#include <cmath>
#include <cstdlib>

#include "Engine/real_time_dsp.h"
#include "Engine/real_time_dsp_presets.h"
#include "Mains/live_fx_panel_view.h"
#include "platform/process_settings.h"
#include "platform/window_messages.h"
#include "ui/graphics_file_entries.h"
#include "ui/song_ui.h"

namespace korvan {

namespace {

constexpr int kPanelMargin = 4;

bool FxAvailable() {
    return GetProcessSettings().fxAvailable != 0;
}

// A coordinate as a fraction of the screen's size, at most 1.
float ScreenFraction(uint16_t v, uint16_t size) {
    // The zero size test prevents a division by zero before the screen size is known; a position
    // beyond the size, such as 1200 of 800, gives 1.
    if (v == 0 || size == 0) return 0.0f;
    const float f = float(v) / float(size);
    return f > 1.0f ? 1.0f : f;
}

}  // namespace

// ---- geometry ---------------------------------------------------------------

CRect CFxPadGeometry::InnerRect(int width, int height, int puckWidth, int puckHeight) {
    // With a puck 32 wide the margin is 4 + 8 + 1 = 13, so a panel 200 wide leaves 13 to 187, a
    // width of 174.
    const int mx = kPanelMargin + puckWidth / 4 + 1;
    const int my = kPanelMargin + puckHeight / 4 + 1;
    return {mx, my, width - mx, height - my};
}

void CFxPadGeometry::PuckCorner(const CRect& q, int puckWidth, int puckHeight, float xFraction,
                                float yFraction, int& x, int& y) {
    // The fraction places the puck's centre, and half the puck is then taken off to get its
    // corner: width 174, left 13, puck 32 and fraction 0.25 give 43 + 13 - 16 = 40.
    x = int(std::trunc(float(q.Width()) * xFraction)) + q.left - puckWidth / 2;
    y = int(std::trunc(float(q.Height()) * yFraction)) + q.top - puckHeight / 2;
}

// Gives the same corner as PuckCorner at fractions of 0.5.
void CFxPadGeometry::RestCorner(const CRect& q, int puckWidth, int puckHeight, int& x, int& y) {
    x = q.left + q.Width() / 2 - puckWidth / 2;
    y = q.top + q.Height() / 2 - puckHeight / 2;
}

void CFxPadGeometry::EllipseOpening(const CRect& q, bool engaged, float xFraction, float yFraction,
                                    int& dx, int& dy) {
    if (!engaged) {
        dx = dy = 1;
        return;
    }
    // The opening shrinks to 0 as the pointer nears the middle and is equal on both sides of it:
    // width 174 gives 43 at fraction 0.25 and at 0.75.
    dx = std::abs(int(std::trunc(float(q.Width()) * (0.5f - xFraction))));
    dy = std::abs(int(std::trunc(float(q.Height()) * (0.5f - yFraction))));
}

CRect CFxPadGeometry::HorizontalEllipse(const CRect& q, int dy) {
    const int cy = (q.top + q.bottom) / 2;
    return {q.left, cy - dy, q.right, cy + dy};
}

CRect CFxPadGeometry::VerticalEllipse(const CRect& q, int dx) {
    const int cx = (q.left + q.right) / 2;
    return {cx - dx, q.top, cx + dx, q.bottom};
}

// ---- the panel ----------------------------------------------------------------

CLiveFxPanel::CLiveFxPanel(const CRect& a, CSongUI* screen, CRealTimeDSPPresets* presets)
    : area(a), screen_(screen), presets_(presets) {
    // Without a display and its primary surface there is no view, and Draw then returns at once
    // while the state is still kept.
    if (screen_ && screen_->Display() && screen_->Display()->Primary())
        view_ = std::make_unique<CLiveFxPanelView>(*screen_, area);
    // The display replaced here is remembered so that the destructor can put it back.
    previousDisplay_ = SetFxPadDisplay(this);
    // The panel's first paint: the rest picture on its cross.
    Draw();
}

CLiveFxPanel::~CLiveFxPanel() {
    // Only when no one has taken the place since.
    if (FxPadDisplay() == this) SetFxPadDisplay(previousDisplay_);
}

CRealTimeDSPPresets& CLiveFxPanel::Presets() const {
    return presets_ ? *presets_ : FxPresets();
}

bool CLiveFxPanel::CanDraw() const {
    return view_ && view_->Ready();
}

bool CLiveFxPanel::ScreenShowsPanel() const {
    // The help picture covers the panel; other pages do not show it at all.
    return screen_ && screen_->curPage == CSongUI::pageMixing && !screen_->mixingHelpShown;
}

void CLiveFxPanel::SetPosition(uint16_t x, uint16_t y) {
    if (!FxAvailable()) return;
    xFraction = ScreenFraction(x, FxScreenWidth());
    yFraction = ScreenFraction(y, FxScreenHeight());
    Draw();
}

void CLiveFxPanel::SetEngaged(bool on) {
    // Switching off works even when effects are unavailable; only switching on depends on them.
    engaged = (on && FxAvailable()) ? 1 : 0;
    Draw();
}

void CLiveFxPanel::SetReplaying(bool on) {
    replaying = (on && FxAvailable()) ? 1 : 0;
    Draw();
}

// The slot is lit only when this panel works on the process-wide presets, and a slot that is
// already current is not selected again.
void CLiveFxPanel::SelectEffectSlot(int slot) {
    // The screen lights the slot only on its mixing page and not during an
    // export; the preset changes whatever is shown.
    if (ScreenShowsPanel() && !OfflineRender() && &Presets() == &FxPresets())
        screen_->SelectFxSlot(slot);
    if (Presets().currentPreset != slot) Presets().SelectPreset(slot);
}

void CLiveFxPanel::MouseDown(int x, int y) {
    // Only the press is tested against the area, so a drag goes on when the pointer leaves the
    // panel.
    if (!area.Contains(x, y)) return;
    Press(x, y);
}

void CLiveFxPanel::Press(int x, int y) {
    if (replaying || !FxAvailable()) return;
    engaged = 1;
    CRealTimeDSPPresets& presets = Presets();
    presets.SwitchDsp(true);
    presets.SwitchXY(true);
    presets.PadMove(uint16_t(x), uint16_t(y));
    Draw();
}

void CLiveFxPanel::MouseMove(int x, int y) {
    if (replaying) return;
    // Negative coordinates must be clamped before the cast: -5 would wrap to 65531, and
    // ScreenFraction would send the puck to the opposite edge.
    const auto ux = uint16_t(x < 0 ? 0 : x);
    const auto uy = uint16_t(y < 0 ? 0 : y);
    SetPosition(ux, uy);
    Presets().PadMove(ux, uy);
}

// The coordinates are ignored, so a release outside the panel disengages too.
void CLiveFxPanel::MouseUp(int, int) {
    if (replaying) return;
    engaged = 0;
    CRealTimeDSPPresets& presets = Presets();
    presets.SwitchDsp(false);
    presets.SwitchXY(false);
    Draw();
}

void CLiveFxPanel::HandleMouse(uint32_t message, int x, int y) {
    switch (message) {
        case WM_LBUTTONDOWN:
            MouseDown(x, y);
            break;
        case WM_MOUSEMOVE:
            MouseMove(x, y);
            break;
        case WM_LBUTTONUP:
            MouseUp(x, y);
            break;
        default:
            break;
    }
}

void CLiveFxPanel::PictureCorner(int& x, int& y) const {
    // Without a view the standard puck size stands in, so the corner can be computed with no
    // screen.
    const int pw = view_ ? view_->PuckWidth() : pictures::kPuckSize;
    const int ph = view_ ? view_->PuckHeight() : pictures::kPuckSize;
    const CRect q = CFxPadGeometry::InnerRect(area.Width(), area.Height(), pw, ph);
    if (engaged)
        CFxPadGeometry::PuckCorner(q, pw, ph, xFraction, yFraction, x, y);
    else
        CFxPadGeometry::RestCorner(q, pw, ph, x, y);
    x += area.left;
    y += area.top;
}

void CLiveFxPanel::Draw() {
    // State changed while another page shows is kept, and the next Draw on the mixing page paints
    // it.
    if (!CanDraw() || !ScreenShowsPanel()) return;
    view_->Paint(engaged != 0, xFraction, yFraction);
}

}  // namespace korvan
