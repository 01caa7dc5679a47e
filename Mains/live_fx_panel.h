// The effect pad on the mixing page: pressing the mouse inside it engages the
// current preset's effect chain and its X/Y control, moving sweeps the
// effect parameters, releasing anywhere disengages. While a recording of the
// pad is replayed the mouse is ignored and the panel shows what the replay
// sends it. The panel is the effects' pad display while it exists.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Engine/real_time_dsp_master.h"
#include "platform/display_surface.h"

namespace korvan {

class CRealTimeDSPPresets;
class CSongUI;
class CLiveFxPanelView;

// Where things lie inside the panel, in panel coordinates (0, 0 is the
// panel's top-left corner).
struct CFxPadGeometry {
    // The room the puck moves in: the panel shrunk by 4 pixels, then by a
    // quarter of the puck (plus one) on each side.
    static CRect InnerRect(int width, int height, int puckWidth, int puckHeight);
    // Top-left corner of the puck for pointer fractions (0 to 1).
    static void PuckCorner(const CRect& inner, int puckWidth, int puckHeight, float xFraction,
                           float yFraction, int& x, int& y);
    // Top-left corner of the rest picture: the middle of the inner rectangle.
    static void RestCorner(const CRect& inner, int puckWidth, int puckHeight, int& x, int& y);
    // How far the ellipses open: |width x (0.5 - xFraction)| and the same for
    // height while engaged, 1 and 1 (a thin cross) otherwise.
    static void EllipseOpening(const CRect& inner, bool engaged, float xFraction, float yFraction,
                               int& dx, int& dy);
    // The flat ellipse across the whole width (2 x dy high) and the tall one
    // down the whole height (2 x dx wide), as bounding rectangles.
    static CRect HorizontalEllipse(const CRect& inner, int dy);
    static CRect VerticalEllipse(const CRect& inner, int dx);
};

class CLiveFxPanel : public CFxPadDisplay {
  public:
    // `area` is in window coordinates. With a screen the panel loads its two
    // pictures, keeps a copy of what the screen shows under `area` and draws
    // there; without one it only keeps its state (nothing is drawn).
    // `presets` null: the process-wide presets. The panel becomes the pad
    // display until it is destroyed.
    CLiveFxPanel(const CRect& area, CSongUI* screen, CRealTimeDSPPresets* presets = nullptr);
    ~CLiveFxPanel() override;
    CLiveFxPanel(const CLiveFxPanel&) = delete;
    CLiveFxPanel& operator=(const CLiveFxPanel&) = delete;

    // Whether an export is rendering offline (the panel is then left alone).
    void SetOfflineRenderTest(std::function<bool()> test) { offlineRender_ = std::move(test); }

    // ---- CFxPadDisplay ----
    bool OfflineRender() const override { return offlineRender_ && offlineRender_(); }
    // Screen coordinates; the fractions follow the whole screen, not just the panel.
    void SetPosition(uint16_t x, uint16_t y) override;
    void SetEngaged(bool on) override;
    void SetReplaying(bool on) override;
    void SelectEffectSlot(int slot) override;

    // ---- the mouse (window coordinates) ----
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    // Engages the pad at (x, y) as a press inside it does, wherever the
    // point is (a MIDI controller's press).
    void Press(int x, int y);
    // WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP; other messages are ignored.
    void HandleMouse(uint32_t message, int x, int y);

    // Paints the panel onto the screen when the plain mixing page is shown
    // (after a redraw of that page the shell calls it again).
    void Draw();

    // The puck's top-left corner in window coordinates, as Draw places it
    // (the rest picture's corner while not engaged).
    void PictureCorner(int& x, int& y) const;
    const CRect& Area() const { return area; }
    // Whether a screen and both pictures were there at creation.
    bool CanDraw() const;

    int32_t engaged = 0;
    int32_t replaying = 0;
    float xFraction = 0.5f;
    float yFraction = 0.5f;

  private:
    CRealTimeDSPPresets& Presets() const;
    bool ScreenShowsPanel() const;

    CRect area;
    CSongUI* screen_;
    CRealTimeDSPPresets* presets_;
    std::unique_ptr<CLiveFxPanelView> view_;
    std::function<bool()> offlineRender_;
    CFxPadDisplay* previousDisplay_;
};

}  // namespace korvan
