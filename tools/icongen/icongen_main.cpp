// korvan_icongen FOLDER SIZE...
// Draws the desktop icon, two rings of eight pads as on the mixing page, and
// writes FOLDER/SIZExSIZE/apps/korvan.png for each SIZE.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPadsPerRing = 8;

// The rounded square the rings sit on, in units of the icon's size.
void DrawBase(cairo_t* cr) {
    const double r = 0.18, x0 = 0.04, y0 = 0.04, x1 = 0.96, y1 = 0.96;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -kPi / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, kPi / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, kPi / 2, kPi);
    cairo_arc(cr, x0 + r, y0 + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgb(shade, 0, 0.20, 0.22, 0.30);
    cairo_pattern_add_color_stop_rgb(shade, 1, 0.07, 0.07, 0.11);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_set_line_width(cr, 0.012);
    cairo_stroke(cr);
}

// One ring: a dark platter with eight pads round it, `lit` of them glowing.
void DrawRing(cairo_t* cr, double cx, double cy, double radius, double hue, int lit) {
    cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.04, 0.04, 0.06);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_set_line_width(cr, 0.01);
    cairo_stroke(cr);
    const double padRadius = radius * 0.2;
    for (int i = 0; i < kPadsPerRing; ++i) {
        // Clockwise from the top middle, as the pads are numbered.
        const double a = -kPi / 2 + i * 2 * kPi / kPadsPerRing;
        const double x = cx + std::cos(a) * radius * 0.68;
        const double y = cy + std::sin(a) * radius * 0.68;
        cairo_arc(cr, x, y, padRadius, 0, 2 * kPi);
        if (i < lit)
            cairo_set_source_rgb(cr, 0.35 + 0.65 * hue, 0.85 - 0.45 * hue, 1.0 - 0.8 * hue);
        else
            cairo_set_source_rgb(cr, 0.25, 0.27, 0.33);
        cairo_fill(cr);
    }
    // The spindle.
    cairo_arc(cr, cx, cy, radius * 0.12, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.75, 0.77, 0.82);
    cairo_fill(cr);
}

bool WriteIcon(const std::filesystem::path& folder, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size, size);
    DrawBase(cr);
    DrawRing(cr, 0.285, 0.50, 0.195, 0.0, 5);
    DrawRing(cr, 0.715, 0.50, 0.195, 1.0, 3);
    cairo_destroy(cr);
    const std::string side = std::to_string(size);
    const std::filesystem::path dir = folder / (side + "x" + side) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "korvan.png").string();
    const bool ok =
        !ec && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) std::fprintf(stderr, "korvan_icongen: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvan_icongen FOLDER SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024 || !WriteIcon(argv[1], size)) return 1;
    }
    return 0;
}
