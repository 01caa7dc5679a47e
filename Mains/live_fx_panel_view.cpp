/*
 * Builds the pad's picture in an off-screen surface and copies the finished frame to the primary.
 * The constructor takes one snapshot of the screen under the panel, and each Paint starts from it,
 * which wipes the previous frame without redrawing the page. The snapshot is not renewed, so the
 * page must already be on the primary when the view is made. If a picture or surface is absent,
 * Ready stays false and Paint does nothing.
 */
#include "Mains/live_fx_panel_view.h"

#include <algorithm>
#include <cmath>

#include "Mains/live_fx_panel.h"
#include "ui/graphic_dd.h"
#include "ui/graphics_file_entries.h"
#include "ui/song_ui.h"

namespace korvan {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

CLiveFxPanelView::CLiveFxPanelView(CSongUI& screen, const CRect& area)
    : screen_(screen), area_(area) {
    CDisplay* display = screen.Display();
    // Returning here leaves the pictures and surfaces null, which Ready reports as false.
    if (!display || !display->Primary() || area.Width() <= 0 || area.Height() <= 0) return;
    auto load = [&](int entry) -> std::unique_ptr<CGraphicDD> {
        auto p = std::make_unique<CGraphicDD>(&screen.dataFile, display, uint32_t(entry), 0, 1);
        // The pixel format flag is set before Load, and the colour key is taken only after Load
        // succeeds.
        p->convert565 = screen.is565;
        if (!p->Load(0, 0, 0)) return nullptr;
        p->SetColorKey(p->MagentaKey());
        return p;
    };
    puck_ = load(pictures::kPuck);
    rest_ = load(pictures::kRest);
    background_ = display->CreateSurface(area.Width(), area.Height());
    work_ = display->CreateSurface(area.Width(), area.Height());
    if (background_) {
        const CRect part = area;
        background_->Blt(0, 0, *display->Primary(), &part, false);
    }
}

CLiveFxPanelView::~CLiveFxPanelView() = default;

bool CLiveFxPanelView::Ready() const {
    return puck_ && puck_->Surface() && rest_ && rest_->Surface() && background_ && work_;
}

int CLiveFxPanelView::PuckWidth() const {
    return puck_ ? puck_->width : pictures::kPuckSize;
}

int CLiveFxPanelView::PuckHeight() const {
    return puck_ ? puck_->height : pictures::kPuckSize;
}

// Reads work_ without a test, so callers must have checked Ready first, as Paint does.
uint32_t CLiveFxPanelView::PixelOf(CRgb color) const {
    const CPixelFormat format = work_->Format();
    if (format == CPixelFormat::indexed8) {
        CDisplay* display = screen_.Display();
        return display ? uint32_t(display->Palette().NearestIndex(color)) : 0;
    }
    return PackPixel(format, color);
}

// An unfilled ellipse inside `box` (exclusive right and bottom) drawn with a
// round pen of `pen` pixels centred on the outline; a box of no height or
// width gives a straight line.
void CLiveFxPanelView::DrawEllipse(CSurface& target, const CRect& box, int pen,
                                   uint32_t value) const {
    // Right and bottom are exclusive, hence the -1: a box from 15 to 185 gives a = 84.5 and centre
    // 99.5, so the outline spans pixels 15 to 184.
    const double a = std::max(0.0, (box.Width() - 1) / 2.0);
    const double b = std::max(0.0, (box.Height() - 1) / 2.0);
    const double cx = box.left + a;
    const double cy = box.top + b;
    // Eight steps per pixel of a + b keep neighbouring points less than a pixel apart, so the
    // outline has no gaps. The floor of 32 covers tiny boxes.
    const int steps = std::max(32, int(8 * (a + b)));
    const int reach = pen / 2;
    // A pen of 5 gives reach 2 and limit 6.25: offset (2, 1) is painted, the corner (2, 2) is not.
    // A pen of 1 paints just the centre pixel.
    const double radius2 = (pen / 2.0) * (pen / 2.0);
    int lastX = INT32_MIN, lastY = INT32_MIN;
    for (int i = 0; i < steps; ++i) {
        const double t = 2.0 * kPi * i / steps;
        const int px = int(std::lround(cx + a * std::cos(t)));
        const int py = int(std::lround(cy + b * std::sin(t)));
        // Steps that round to the same pixel as the one before would only repaint it.
        if (px == lastX && py == lastY) continue;
        lastX = px;
        lastY = py;
        for (int oy = -reach; oy <= reach; ++oy)
            for (int ox = -reach; ox <= reach; ++ox)
                if (ox * ox + oy * oy <= radius2) target.SetPixel(px + ox, py + oy, value);
    }
}

void CLiveFxPanelView::Paint(bool engaged, float xFraction, float yFraction) {
    CDisplay* display = screen_.Display();
    if (!Ready() || !display || !display->Primary()) return;
    const int on = engaged ? 1 : 0;
    const int pw = PuckWidth(), ph = PuckHeight();

    work_->Blt(0, 0, *background_, nullptr, false);
    const CRect q = CFxPadGeometry::InnerRect(area_.Width(), area_.Height(), pw, ph);
    int dx = 1, dy = 1;
    CFxPadGeometry::EllipseOpening(q, engaged, xFraction, yFraction, dx, dy);
    const CRect flat = CFxPadGeometry::HorizontalEllipse(q, dy);
    const CRect tall = CFxPadGeometry::VerticalEllipse(q, dx);
    // Both wide strokes first, so each thin line lies on top of them.
    DrawEllipse(*work_, flat, kWidePen, PixelOf(kHorizontalWide[on]));
    DrawEllipse(*work_, tall, kWidePen, PixelOf(kVerticalWide[on]));
    DrawEllipse(*work_, flat, 1, PixelOf(kHorizontalThin[on]));
    DrawEllipse(*work_, tall, 1, PixelOf(kVerticalThin[on]));

    int px = 0, py = 0;
    if (engaged)
        CFxPadGeometry::PuckCorner(q, pw, ph, xFraction, yFraction, px, py);
    else
        CFxPadGeometry::RestCorner(q, pw, ph, px, py);
    const CGraphicDD& picture = engaged ? *puck_ : *rest_;
    // Magenta pixels leave the background showing.
    work_->Blt(px, py, *picture.Surface(), nullptr, true);

    // The primary is touched only here, so half-drawn ellipses never show on screen.
    display->Primary()->Blt(area_.left, area_.top, *work_, nullptr, false);
}

}  // namespace korvan
