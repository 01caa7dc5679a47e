/*
 * Wraps cairo for the picture generator in two layers. The shape helpers add paths and paint
 * gradients on whatever context they are given, and the functions that take a painter create a
 * surface, hand its context to that painter and copy the pixels out as a stored picture.
 * FromSurface and ToSurface are the two crossings between cairo memory and a CPicture, so row
 * stride and the unused top byte are dealt with there. Shapes consume their own path but leave
 * colour, line width and font selected on the context, so each drawing step sets what it needs.
 */
#include "gfx_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/graphics_file_format.h"

namespace korvan::gfx {

Rgb Hex(uint32_t rgb) {
    return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
}
// Linear blend: t of 0 gives a, 1 gives b. For example black and white at 0.25 give 0.25 in each
// channel. Nothing clamps t.
Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Scale(Rgb c, double f) {
    return {std::min(1.0, c.r * f), std::min(1.0, c.g * f), std::min(1.0, c.b * f)};
}

void SetColor(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is cut to half the shorter side so that opposite corners cannot overlap. A 28 by
    // 50 box asked for radius 14 keeps it and gets fully round ends; asked for 20 it would still
    // use 14.
    r = std::min({r, w / 2, h / 2});
    // Starting a new sub-path keeps cairo from joining the first corner to an earlier current
    // point. Only the path is built here; the caller fills or strokes it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void FillGradientRect(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top,
                      Rgb bottom) {
    // The gradient line is vertical, so its x coordinates do not matter and are left at 0.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    RoundRect(cr, x, y, w, h, r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // cairo_set_source took its own reference, so the creator's reference must be dropped here or
    // the pattern would leak.
    cairo_pattern_destroy(p);
}

void Well(cairo_t* cr, double x, double y, double w, double h, double r, Rgb inside) {
    // Light lower rim, dark upper rim, then the inside.
    RoundRect(cr, x - 1, y - 1, w + 2, h + 2, r + 1);
    // The rim is a shape one pixel larger on every side, so a well paints one pixel outside the
    // given box. Callers that must stay inside a cut-out inset the box first.
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, y - 1, 0, y + h + 1);
    cairo_pattern_add_color_stop_rgba(rim, 0, 0, 0, 0, 0.8);
    cairo_pattern_add_color_stop_rgba(rim, 1, 1, 1, 1, 0.16);
    cairo_set_source(cr, rim);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    FillGradientRect(cr, x, y, w, h, r, Scale(inside, 0.6), inside);
}

void Plate(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top, Rgb bottom) {
    // The shadow is the same shape moved down 1.5 pixels; the plate then covers all of it but a
    // sliver below the lower edge.
    RoundRect(cr, x, y + 1.5, w, h, r);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
    FillGradientRect(cr, x, y, w, h, r, top, bottom);
    // A one-pixel stroke is centred on its path, so the half-pixel inset makes the edge fill whole
    // pixels instead of blurring over two.
    RoundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
    cairo_pattern_t* edge = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(edge, 0, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(edge, 0.5, 1, 1, 1, 0.04);
    cairo_pattern_add_color_stop_rgba(edge, 1, 0, 0, 0, 0.3);
    cairo_set_source(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_pattern_destroy(edge);
}

void Light(cairo_t* cr, double cx, double cy, double radius, Rgb color, bool lit) {
    if (lit) {
        // The halo fades to nothing at 2.1 times the radius: a light of radius 6.5 reaches 13.65
        // pixels from its centre, which matters for spacing and for cut-outs.
        cairo_pattern_t* halo =
            cairo_pattern_create_radial(cx, cy, radius * 0.5, cx, cy, radius * 2.1);
        cairo_pattern_add_color_stop_rgba(halo, 0, color.r, color.g, color.b, 0.55);
        cairo_pattern_add_color_stop_rgba(halo, 1, color.r, color.g, color.b, 0);
        cairo_arc(cr, cx, cy, radius * 2.1, 0, 2 * M_PI);
        cairo_set_source(cr, halo);
        cairo_fill(cr);
        cairo_pattern_destroy(halo);
    }
    // Bezel.
    cairo_arc(cr, cx, cy, radius + 1.2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
    cairo_fill(cr);
    Rgb core = lit ? Mix(color, Hex(0xFFFFFF), 0.55) : Scale(color, 0.28);
    Rgb edge = lit ? color : Scale(color, 0.14);
    // The gradient's inner circle sits up and to the left of the centre, which makes the light
    // look like a dome lit from there.
    cairo_pattern_t* body = cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.35,
                                                        radius * 0.1, cx, cy, radius);
    cairo_pattern_add_color_stop_rgb(body, 0, core.r, core.g, core.b);
    cairo_pattern_add_color_stop_rgb(body, 1, edge.r, edge.g, edge.b);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // Glass glint.
    cairo_arc(cr, cx - radius * 0.3, cy - radius * 0.38, radius * 0.32, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.55 : 0.14);
    cairo_fill(cr);
}

void Label(cairo_t* cr, const std::string& text, double x, double y, double size, Rgb color,
           bool bold, Align align) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    double left = x;
    // Centring uses the ink width and its bearing, so side space around the glyphs does not shift
    // the text; right alignment uses the advance instead.
    if (align == Align::centre) left = x - (e.width / 2 + e.x_bearing);
    if (align == Align::right) left = x - e.x_advance;
    cairo_move_to(cr, std::round(left), std::round(y));
    SetColor(cr, color);
    cairo_show_text(cr, text.c_str());
    // cairo_show_text leaves a current point after the text. Without clearing it, a following arc
    // would be joined to the label by a line.
    cairo_new_path(cr);
}

void LabelIn(cairo_t* cr, const std::string& text, double x, double y, double w, double h,
             double size, Rgb color, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Font-wide ascent and descent, not those of the text, place the baseline, so labels with and
    // without descenders line up. With ascent 11 and descent 3 in a box 28 high the baseline is y
    // + 14 + 4.
    double baseline = y + h / 2 + (fe.ascent - fe.descent) / 2;
    Label(cr, text, x + w / 2, baseline, size, color, bold, Align::centre);
}

namespace {

CPicture FromSurface(cairo_surface_t* s) {
    cairo_surface_flush(s);
    CPicture p;
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    // Cairo may pad its rows, so each row starts at y times the stride, not at y times four times
    // the width.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    p.rgb.resize(size_t(p.width) * size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < p.width; ++x)
            p.rgb[size_t(y) * size_t(p.width) + size_t(x)] = row[x] & 0xFFFFFF;
    }
    return p;
}

cairo_surface_t* ToSurface(const CPicture& p, int x0, int y0, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) row[x] = p.At(x0 + x, y0 + y) | 0xFF000000u;
    }
    // Pixels were written behind cairo's back; it must be told before it draws on or saves the
    // surface. The caller owns the result and destroys it.
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

CPicture Render(int w, int h, const Painter& paint) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    paint(cr);
    cairo_destroy(cr);
    CPicture p = FromSurface(s);
    cairo_surface_destroy(s);
    return p;
}

CPicture RenderOver(const CPicture& base, int x, int y, int w, int h, const Painter& paint) {
    cairo_surface_t* s = ToSurface(base, x, y, w, h);
    cairo_t* cr = cairo_create(s);
    // Moving the origin lets a painter keep using page coordinates. For a piece at (264, 50), a
    // point drawn at (278, 62) lands on (14, 12), and anything outside the piece is clipped.
    cairo_translate(cr, -x, -y);
    paint(cr);
    cairo_destroy(cr);
    CPicture p = FromSurface(s);
    cairo_surface_destroy(s);
    return p;
}

CPicture Crop(const CPicture& base, int x, int y, int w, int h) {
    CPicture p;
    p.width = w;
    p.height = h;
    p.rgb.resize(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            p.rgb[size_t(j) * size_t(w) + size_t(i)] = base.At(x + i, y + j);
    return p;
}

CPicture RenderKeyed(int w, int h, Rgb under, const Painter& paint) {
    // This surface starts fully transparent, so alpha tells afterwards which pixels the painter
    // covered.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const uint32_t key =
        uint32_t(mdf::kKeyRed) << 16 | uint32_t(mdf::kKeyGreen) << 8 | mdf::kKeyBlue;
    CPicture p;
    p.width = w;
    p.height = h;
    p.rgb.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            uint32_t v = row[x];
            double a = (v >> 24) / 255.0;
            uint32_t out = key;
            // Colour keying has no partial cover, so alpha is split at one half: 128 of 255 is
            // kept and blended, 127 becomes the key.
            if (a >= 0.5) {
                // Premultiplied colour over the surface it is meant to sit on.
                auto ch = [&](int shift, double u) {
                    double c = ((v >> shift) & 255) / 255.0 + u * (1 - a);
                    return uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * 255));
                };
                out = ch(16, under.r) << 16 | ch(8, under.g) << 8 | ch(0, under.b);
                if (out == key) out = key - 1;  // never the key by accident
            }
            p.rgb[size_t(y) * size_t(w) + size_t(x)] = out;
        }
    }
    cairo_surface_destroy(s);
    return p;
}

bool WritePng(const CPicture& picture, const std::string& path) {
    cairo_surface_t* s = ToSurface(picture, 0, 0, picture.width, picture.height);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace korvan::gfx
