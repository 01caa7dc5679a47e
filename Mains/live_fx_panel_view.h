// The effect pad's picture: the copy of the mixing page under the panel, the
// two ellipses and the puck (or the rest picture), composed off-screen and
// put on the primary surface in one blit. User-interface thread.
#pragma once

#include <memory>

#include "platform/display_surface.h"

namespace korvan {

class CGraphicDD;
class CSongUI;

class CLiveFxPanelView {
  public:
    // Ellipse colours (red, green, blue), by ellipse and pen.
    static constexpr CRgb kHorizontalWide[2] = {{119, 96, 0}, {190, 151, 0}};
    static constexpr CRgb kHorizontalThin[2] = {{161, 129, 0}, {255, 203, 0}};
    static constexpr CRgb kVerticalWide[2] = {{0, 107, 107}, {0, 169, 170}};
    static constexpr CRgb kVerticalThin[2] = {{0, 144, 145}, {0, 228, 228}};
    static constexpr int kWidePen = 5;

    // Loads the puck and rest pictures from the screen's data file (magenta
    // keyed) and copies the screen's pixels under `area`.
    CLiveFxPanelView(CSongUI& screen, const CRect& area);
    ~CLiveFxPanelView();
    CLiveFxPanelView(const CLiveFxPanelView&) = delete;
    CLiveFxPanelView& operator=(const CLiveFxPanelView&) = delete;

    // Both pictures and the background are there.
    bool Ready() const;
    int PuckWidth() const;
    int PuckHeight() const;

    // Composes the panel for the state given and blits it to the primary.
    void Paint(bool engaged, float xFraction, float yFraction);

  private:
    uint32_t PixelOf(CRgb color) const;
    void DrawEllipse(CSurface& target, const CRect& box, int pen, uint32_t value) const;

    CSongUI& screen_;
    CRect area_;
    std::unique_ptr<CGraphicDD> puck_;
    std::unique_ptr<CGraphicDD> rest_;
    std::unique_ptr<CSurface> background_;
    std::unique_ptr<CSurface> work_;
};

}  // namespace korvan
