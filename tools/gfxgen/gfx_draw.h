// Small cairo helpers for the interface pictures: colours, shapes, labels and
// the step from a cairo surface to a stored picture.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

#include "ui/graphics_file_writer.h"

namespace korvan::gfx {

struct Rgb {
    double r, g, b;
};
Rgb Hex(uint32_t rgb);
Rgb Mix(Rgb a, Rgb b, double t);
Rgb Scale(Rgb c, double f);

void SetColor(cairo_t* cr, Rgb c, double alpha = 1.0);
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A rectangle filled top to bottom from `top` to `bottom`.
void FillGradientRect(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top,
                      Rgb bottom);
// A recessed well: dark inside with an inner shadow and a light lower edge.
void Well(cairo_t* cr, double x, double y, double w, double h, double r, Rgb inside);
// A raised plate with a soft highlight on its upper edge.
void Plate(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top, Rgb bottom);
// A round light; `glow` adds a halo for lit lights.
void Light(cairo_t* cr, double cx, double cy, double radius, Rgb color, bool lit);

enum class Align { left, centre, right };
// Text whose baseline middle sits at (x, y) for centred text.
void Label(cairo_t* cr, const std::string& text, double x, double y, double size, Rgb color,
           bool bold = true, Align align = Align::centre);
// Text centred vertically and horizontally in a box.
void LabelIn(cairo_t* cr, const std::string& text, double x, double y, double w, double h,
             double size, Rgb color, bool bold = true);

using Painter = std::function<void(cairo_t*)>;
// A w x h opaque picture painted by `paint`.
CPicture Render(int w, int h, const Painter& paint);
// The piece (x, y, w, h) of `base` with `paint` drawn over it in the base's coordinates.
CPicture RenderOver(const CPicture& base, int x, int y, int w, int h, const Painter& paint);
CPicture Crop(const CPicture& base, int x, int y, int w, int h);
// A picture whose uncovered pixels are exactly magenta, for colour-keyed drawing;
// covered pixels are composited over `under`.
CPicture RenderKeyed(int w, int h, Rgb under, const Painter& paint);

bool WritePng(const CPicture& picture, const std::string& path);

}  // namespace korvan::gfx
