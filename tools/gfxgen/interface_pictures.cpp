/*
 * Draws the interface as a numbered set of pictures: full 640 x 480 pages, and small pictures that
 * show one control in one state. Box functions and constants fix where things sit, painters draw
 * in page coordinates, and Table files the results under their entry numbers. A control is painted
 * over a piece cut from a page base that lacks it, so pasting it back at its position leaves no
 * seam. DrawInterfacePictures renders the bases, fills the table from them and takes the pictures
 * out in number order, which fails if a number was drawn twice or not at all.
 */
#include "interface_pictures.h"

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

#include "gfx_draw.h"
#include "ui/graphics_file_entries.h"
#include "ui/graphics_file_format.h"

namespace korvan::gfx {

namespace P = korvan::pictures;

namespace {

// ---- Palette of the studio look -------------------------------------------

const Rgb kInk = Hex(0x0E1014);
// These colours are computed by calls to Hex at program start, in the order they stand here.
// Tables that copy them, such as kPadLooks and kStudioAccent, have to stay further down or they
// would copy zeros.
const Rgb kDeep = Hex(0x15181E);
const Rgb kBody = Hex(0x1E222A);
const Rgb kPlateTop = Hex(0x2C313B);
const Rgb kPlateBottom = Hex(0x1D2128);
const Rgb kRaisedTop = Hex(0x3A404C);
const Rgb kRaisedBottom = Hex(0x262A33);
const Rgb kText = Hex(0xD7DCE4);
const Rgb kDimText = Hex(0x8C94A3);
const Rgb kFaint = Hex(0x5A6270);
const Rgb kLcd = Hex(0x07140B);
const Rgb kLcdText = Hex(0x00C400);
// Accent colours for lamps and lit controls. Orange marks the lamps of ring 0 and cyan those of
// ring 1.
const Rgb kOrange = Hex(0xFF8A1F);
const Rgb kGreen = Hex(0x2FE070);
const Rgb kRed = Hex(0xFF3B3B);
const Rgb kBlue = Hex(0x3D8BFF);
const Rgb kAmber = Hex(0xFFC940);
const Rgb kCyan = Hex(0x3EE6E6);
const Rgb kWhite = Hex(0xFFFFFF);

// ---- Layout of the design ---------------------------------------------------

struct Box {
    // Top left corner and size in whole page pixels. The same box places a control on its page and
    // cuts its picture, so it must be large enough for what the painter draws in any state.
    int x, y, w, h;
};

// Sizes on the two platters, in pixels. A pad reaches 78 + 15 = 93 from the platter's centre,
// which keeps it inside the radius of 106.
constexpr int kPlatterRadius = 106;
constexpr int kPadOrbit = 78;
// Twice the radius of 20 that the halo of a lit pad has in Pad. A wider halo needs a wider box, or
// the pad pictures would cut it off.
constexpr int kPadBox = 40;
constexpr int kPadRadius = 15;
// Holds one quarter of the lamp ring: radius 24 plus half of the 10 pixel glow is 29.
constexpr int kLampBox = 32;
// Ring 0 holds tracks 0 to 7 on the right, ring 1 tracks 8 to 15 on the left.
constexpr std::array<int, 2> kRingCentreX{508, 132};
constexpr int kRingCentreY = 170;
// Indexed by track: the first row is ring 0 and the second ring 1, both clockwise from the top.
// MixingHelp lists the same keys and has to follow a change here.
const char* const kPadKeys[16] = {"I", "O", "L", ".", ",", "M", "J", "U",
                                  "E", "R", "F", "V", "C", "X", "S", "W"};

// Page y grows downwards, so a growing angle runs clockwise. Track 2 has k = 2 and angle 0, which
// puts it at (586, 170) on the right of its ring; track 8 starts ring 1 at the top, at (132, 92).
void PadCentre(int track, double& cx, double& cy) {
    int ring = track / 8, k = track % 8;
    double a = -M_PI / 2 + k * M_PI / 4;  // clockwise from the top
    cx = kRingCentreX[ring] + kPadOrbit * std::cos(a);
    cy = kRingCentreY + kPadOrbit * std::sin(a);
}
// Rounds the centre to whole pixels for the cut, while Pad draws at the exact centre. Track 1 lies
// at about (563.15, 114.85), so its box starts at (543, 95). Page and control pictures share the
// exact centre, so a pad does not shift when it is pasted.
Box PadBox(int track) {
    double cx, cy;
    PadCentre(track, cx, cy);
    return {int(std::lround(cx)) - kPadBox / 2, int(std::lround(cy)) - kPadBox / 2, kPadBox,
            kPadBox};
}
// Lamps 0 to 3 are the quarters clockwise from top right around the hub.
Box LampBox(int ring, int lamp) {
    // One pixel is left free on either side of the centre, so the four boxes do not overlap. For
    // ring 0, lamp 0 starts at (509, 137) and lamp 2 at (475, 171).
    int cx = kRingCentreX[ring], cy = kRingCentreY;
    int x = (lamp == 0 || lamp == 1) ? cx + 1 : cx - 1 - kLampBox;
    int y = (lamp == 1 || lamp == 2) ? cy + 1 : cy - 1 - kLampBox;
    return {x, y, kLampBox, kLampBox};
}

// Fixed places in the top bar, which TopBar paints 44 pixels high; the three boxes end above its
// lower edge.
constexpr Box kTitleLcd{208, 7, 224, 30};
constexpr Box kHelpButton{548, 8, 38, 28};
constexpr Box kQuitButton{592, 8, 38, 28};
// Four lights at a spacing of 28 fill the width of 112 exactly.
constexpr Box kBeatStrip{264, 50, 112, 24};
// The eighth bar lamp with its outline ends about 135.5 pixels in, so a width of 136 just holds
// it.
constexpr Box kBarStrip{252, 92, 136, 22};
constexpr Box kBeatDigit{354, 164, 36, 48};
// Meters: left at x 300, right at x 324; segment 0 at the bottom.
constexpr int kMeterX[2] = {302, 322};
// Segments stand 10 pixels apart and are 8 high, which leaves a gap of 2 between neighbours.
constexpr int kMeterBottom = 272, kSegmentW = 16, kSegmentH = 8, kSegmentStep = 10;
// Counts upwards from the bottom: segment 0 starts at y 264 and segment 9 at y 174, both inside
// kMeterHousing.
Box SegmentBox(int meter, int seg) {
    return {kMeterX[meter], kMeterBottom - (seg + 1) * kSegmentStep + 2, kSegmentW, kSegmentH};
}
constexpr Box kMeterHousing{292, 162, 56, 118};
// Three boxes stacked beside the meter with 6 pixels between them. They end at x 292, where the
// meter housing begins.
Box IndicatorBox(int i) {
    return {250, 164 + i * 38, 42, 32};
}

// The plate that carries the displays, the pad for the effects, two buttons and the two knobs. The
// boxes below it are in page coordinates, not relative to the plate, so moving the plate means
// moving them as well.
constexpr Box kPanel{92, 280, 456, 92};
constexpr Box kTrackLcd{150, 286, 294, 24};
constexpr Box kLeftLcd{146, 312, 84, 36};
constexpr Box kRightLcd{360, 312, 88, 36};
constexpr Box kFxPad{239, 310, 109, 54};
constexpr Box kLoadButton{98, 286, 48, 22};
constexpr Box kDeleteButton{448, 286, 54, 22};
// Each knob is drawn once into the page base by Knob, and its two halves are separate controls
// over it.
constexpr int kKnobCentreX[2] = {119, 475};
constexpr int kKnobCentreY = 338;
constexpr int kKnobRadius = 20;
// Track controls: load, delete, left knob left/right, right knob down/up.
Box TrackControlBox(int i) {
    // Indexes 2 to 5 split into knob and half: 2 is the left half of the left knob at x 95, 5 the
    // right half of the right knob at x 475. Two halves are 24 wide each and meet at the knob's
    // centre, so they can be redrawn independently.
    if (i == 0) return kLoadButton;
    if (i == 1) return kDeleteButton;
    int knob = (i - 2) / 2, half = (i - 2) % 2;
    int left = kKnobCentreX[knob] - kKnobRadius - 4;
    return {left + half * (kKnobRadius + 4), kKnobCentreY - kKnobRadius - 4, kKnobRadius + 4,
            2 * kKnobRadius + 8};
}
// A step of 47 with a width of 41 leaves 6 pixels between slots.
Box FxSlotBox(int i) {
    return {62 + i * 47, 378, 41, 24};
}
// From index 3 on the buttons move 20 pixels further right, which sets the file buttons apart from
// stop, play and record: OPEN starts at x 334 instead of 314.
Box TransportBox(int i) {
    return {74 + i * 80 + (i >= 3 ? 20 : 0), 414, 72, 46};
}
// Used both as the captions and as the start of the entry names, so a new caption also renames its
// pictures.
const char* const kTransportNames[6] = {"STOP", "PLAY", "REC", "OPEN", "SAVE", "EXPORT"};

// Indexes 5 and 6 are the two large tiles and 0 to 4 the row of small buttons below them. The
// order matches kMenuNames.
Box MenuButtonBox(int i) {
    if (i == 5) return {36, 64, 276, 200};
    if (i == 6) return {328, 64, 276, 200};
    return {30 + i * 118, 284, 108, 40};
}
const char* const kMenuNames[7] = {"New Mix", "Open Mix",      "Save Mix",        "Export .wav",
                                   "Options", "Mixing Studio", "Recording Studio"};
constexpr Box kMixPicture{200, 344, 240, 104};

// Six buttons with 8 pixels between them, the last ending at x 616.
Box StudioButtonBox(int i) {
    return {24 + i * 100, 408, 92, 48};
}
const char* const kStudioNames[6] = {"Stop", "Play", "Record", "Load to Mix", "Save .wav", "Back"};
// The two boxes lie symmetrically around the page's middle: 150 to 300 and 340 to 490.
Box ExitButtonBox(int i) {
    return {i == 0 ? 150 : 340, 300, 150, 46};
}

// ---- Shared pieces -------------------------------------------------------------

void Backdrop(cairo_t* cr) {
    // The gradient covers the whole page, so this has to come before anything else on a page.
    cairo_pattern_t* p = cairo_pattern_create_radial(320, 200, 40, 320, 240, 460);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.125, 0.137, 0.168);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.055, 0.063, 0.078);
    cairo_rectangle(cr, 0, 0, 640, 480);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context took its own reference when the pattern was set as the source. Destroying it
    // here gives up the one from its creation; without this the pattern would leak.
    cairo_pattern_destroy(p);
    // Fine horizontal brushing.
    for (int y = 0; y < 480; y += 2) {
        cairo_rectangle(cr, 0, y, 640, 1);
        // One stroke in three is twice as strong: rows 0, 6 and 12 stand out a little from rows 2,
        // 4, 8 and 10.
        cairo_set_source_rgba(cr, 1, 1, 1, (y % 6 == 0) ? 0.012 : 0.006);
        cairo_fill(cr);
    }
}

void Screw(cairo_t* cr, double x, double y) {
    cairo_arc(cr, x, y, 3.5, 0, 2 * M_PI);
    SetColor(cr, Hex(0x3A3F48));
    cairo_fill(cr);
    // Filling has used up the path, so the circle is laid out again for its rim. The painters
    // below repeat their arcs for the same reason.
    cairo_arc(cr, x, y, 3.5, 0, 2 * M_PI);
    SetColor(cr, kInk, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, x - 2, y + 2);
    cairo_line_to(cr, x + 2, y - 2);
    SetColor(cr, kInk);
    cairo_stroke(cr);
}

// Draws an empty display. The scan lines keep 2 pixels away from the sides and top: in the title
// display, which spans y 7 to 37, they lie on the odd rows 9 to 35.
void Lcd(cairo_t* cr, const Box& b) {
    Well(cr, b.x, b.y, b.w, b.h, 4, kLcd);
    // Faint scan lines give the glass some depth.
    for (int y = b.y + 2; y < b.y + b.h - 1; y += 2) {
        cairo_rectangle(cr, b.x + 2, y, b.w - 4, 1);
        cairo_set_source_rgba(cr, 0, 0.3, 0.1, 0.05);
        cairo_fill(cr);
    }
}

// Draws two words as one line, starting at x. The extents are measured with the font current in
// the context, so this needs Label to leave its font and size set after the first word. The gap is
// 0.3 of the size and the second word is 0.62 as large; ExitBase and Splash repeat both factors to
// centre the logo.
void Logo(cairo_t* cr, double x, double y, double size) {
    Label(cr, "KORVAN", x, y, size, kText, true, Align::left);
    cairo_text_extents_t e;
    cairo_text_extents(cr, "KORVAN", &e);
    Label(cr, "STUDIO", x + e.x_advance + size * 0.3, y, size * 0.62, kOrange, true, Align::left);
}

void TopBar(cairo_t* cr, const std::string& caption) {
    FillGradientRect(cr, 0, 0, 640, 44, 0, Hex(0x272B33), Hex(0x191C22));
    // A dark row under the bar with a faint light row below it reads as an edge.
    cairo_rectangle(cr, 0, 44, 640, 1);
    SetColor(cr, kInk);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 45, 640, 1);
    SetColor(cr, kWhite, 0.05);
    cairo_fill(cr);
    Logo(cr, 16, 29, 18);
    Lcd(cr, kTitleLcd);
    // The mixing and menu bases pass no caption and keep the display blank. The picture for
    // kMenuTextBackdrop is cropped from that blank display.
    if (!caption.empty())
        LabelIn(cr, caption, kTitleLcd.x, kTitleLcd.y, kTitleLcd.w, kTitleLcd.h, 12, kLcdText);
}

// Help ("?") and quit (power) buttons, shared by every page.
void HelpQuitButton(cairo_t* cr, int which, bool pressed) {
    // Both states fill the same box, so pasting either picture fully replaces the other.
    const Box& b = which == 0 ? kHelpButton : kQuitButton;
    Rgb accent = which == 0 ? kCyan : kRed;
    if (pressed) {
        Well(cr, b.x + 1, b.y + 1, b.w - 2, b.h - 2, 5, Mix(kInk, accent, 0.25));
    } else {
        Plate(cr, b.x + 1, b.y + 1, b.w - 2, b.h - 2, 5, kRaisedTop, kRaisedBottom);
    }
    // A pressed button moves its symbol down by one pixel, as if it had sunk in.
    double cx = b.x + b.w / 2.0, cy = b.y + b.h / 2.0 + (pressed ? 1 : 0);
    Rgb c = pressed ? Mix(accent, kWhite, 0.35) : Mix(accent, kText, 0.5);
    if (which == 0) {
        Label(cr, "?", cx, cy + 6, 17, c);
    } else {
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        SetColor(cr, c);
        // Runs clockwise from just right of the top round to just left of it, leaving 1.4 radians
        // open for the upright stroke of the power symbol.
        cairo_arc(cr, cx, cy + 1, 7, -M_PI / 2 + 0.7, 3 * M_PI / 2 - 0.7);
        cairo_stroke(cr);
        cairo_move_to(cr, cx, cy - 8);
        cairo_line_to(cr, cx, cy);
        cairo_stroke(cr);
        // The line cap is state of the context and would carry over to whatever is painted next,
        // so the default is put back.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
}

// A labelled push button; lit buttons glow in their accent colour.
void PushButton(cairo_t* cr, const Box& b, const std::string& label, bool lit, Rgb accent,
                double size = 11) {
    // The glow takes the whole box and the plate sits 2 pixels inside it, so a rim of accent
    // colour stays visible. The resting plate uses the same inset, which keeps the button from
    // changing size when it lights up.
    if (lit) {
        RoundRect(cr, b.x, b.y, b.w, b.h, 7);
        SetColor(cr, accent, 0.25);
        cairo_fill(cr);
        Plate(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 6, Mix(kRaisedTop, accent, 0.35),
              Mix(kRaisedBottom, accent, 0.2));
        LabelIn(cr, label, b.x, b.y, b.w, b.h, size, Mix(accent, kWhite, 0.6));
    } else {
        Plate(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 6, kRaisedTop, kRaisedBottom);
        LabelIn(cr, label, b.x, b.y, b.w, b.h, size, kText);
    }
}

// ---- Mixing page --------------------------------------------------------------

void Platter(cairo_t* cr, int ring) {
    // Painted from the outside in, with each layer covering the middle of the one before: shadow,
    // rim, record, grooves, sheen, pad orbit, hub. Changing the order would hide the finer layers.
    double cx = kRingCentreX[ring], cy = kRingCentreY;
    // Shadow and outer rim.
    cairo_arc(cr, cx, cy + 3, kPlatterRadius + 3, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    // Light at the top and dark at the bottom, so the rim seems lit from above, like the plates
    // and knobs.
    cairo_pattern_t* rim =
        cairo_pattern_create_linear(cx, cy - kPlatterRadius, cx, cy + kPlatterRadius);
    cairo_pattern_add_color_stop_rgb(rim, 0, 0.36, 0.38, 0.43);
    cairo_pattern_add_color_stop_rgb(rim, 1, 0.12, 0.13, 0.15);
    cairo_arc(cr, cx, cy, kPlatterRadius, 0, 2 * M_PI);
    cairo_set_source(cr, rim);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    // The record: dark vinyl with grooves.
    cairo_pattern_t* vinyl = cairo_pattern_create_radial(cx, cy, 10, cx, cy, kPlatterRadius - 4);
    cairo_pattern_add_color_stop_rgb(vinyl, 0, 0.10, 0.11, 0.13);
    cairo_pattern_add_color_stop_rgb(vinyl, 1, 0.06, 0.065, 0.075);
    cairo_arc(cr, cx, cy, kPlatterRadius - 4, 0, 2 * M_PI);
    cairo_set_source(cr, vinyl);
    cairo_fill(cr);
    cairo_pattern_destroy(vinyl);
    cairo_set_line_width(cr, 1);
    // The grooves run from radius 44, outside the hub of 34, to 98, inside the record's edge at
    // 102.
    for (int r = 44; r < kPlatterRadius - 6; r += 3) {
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, (r % 9 == 0) ? 0.035 : 0.018);
        cairo_stroke(cr);
    }
    // A soft sheen across the record.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(cx - 80, cy - 80, cx + 80, cy + 80);
    // Transparent at both ends with a flat bright band in the middle tenth, which gives a diagonal
    // streak rather than a veil over the record.
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(sheen, 0.45, 1, 1, 1, 0.05);
    cairo_pattern_add_color_stop_rgba(sheen, 0.55, 1, 1, 1, 0.05);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0.0);
    cairo_arc(cr, cx, cy, kPlatterRadius - 5, 0, 2 * M_PI);
    cairo_set_source(cr, sheen);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
    // Pad sockets on the orbit.
    cairo_arc(cr, cx, cy, kPadOrbit, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.05);
    // A stroke 22 wide around the orbit of 78 makes a faint band from radius 67 to 89, on which
    // the pads sit.
    cairo_set_line_width(cr, 22);
    cairo_stroke(cr);
    // Hub: the label of the record and its spindle.
    cairo_arc(cr, cx, cy, 34, 0, 2 * M_PI);
    // The hub is wide enough to hold the ring lamps, which RingLamp draws at radius 24.
    SetColor(cr, Hex(0x101216));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, 12, 0, 2 * M_PI);
    // The inner circle is moved up and to the left, so the highlight sits off centre and the
    // spindle looks round.
    cairo_pattern_t* hub = cairo_pattern_create_radial(cx - 3, cy - 3, 1, cx, cy, 12);
    cairo_pattern_add_color_stop_rgb(hub, 0, 0.55, 0.57, 0.62);
    cairo_pattern_add_color_stop_rgb(hub, 1, 0.2, 0.21, 0.24);
    cairo_set_source(cr, hub);
    cairo_fill(cr);
    cairo_pattern_destroy(hub);
    Label(cr, ring == 0 ? "R" : "L", cx, cy + 4, 11, kInk);
}

// How a pad looks in one set. A lit pad gets a halo and a bright body, a selected one a ring
// around it, and with neither flag the pad is a dark disc with a dim key.
struct PadLook {
    Rgb color;
    bool lit;
    bool selected;
};
// Pad picture sets in load order: key down, loaded or playing, locked (or
// selected and loaded), locked with FX, break, empty, empty and selected.
const PadLook kPadLooks[P::kPadSets] = {
    {kOrange, true, false}, {kAmber, false, true}, {kGreen, true, false},
    {kBlue, true, false},   {kRed, true, false},   {Hex(0x9AA3B2), false, false},
    {kCyan, false, true},
};

void Pad(cairo_t* cr, int track, int set) {
    // The exact centre, not the rounded one of PadBox, so that the pad lands on the same subpixel
    // on the page and in its own picture.
    double cx, cy;
    PadCentre(track, cx, cy);
    const PadLook& look = kPadLooks[set];
    if (look.lit) {
        // Fades from just under the pad's edge, at radius 13, to nothing at radius 20, where the
        // pad box ends.
        cairo_pattern_t* halo = cairo_pattern_create_radial(cx, cy, kPadRadius - 2, cx, cy, 20);
        cairo_pattern_add_color_stop_rgba(halo, 0, look.color.r, look.color.g, look.color.b, 0.6);
        cairo_pattern_add_color_stop_rgba(halo, 1, look.color.r, look.color.g, look.color.b, 0);
        cairo_arc(cr, cx, cy, 20, 0, 2 * M_PI);
        cairo_set_source(cr, halo);
        cairo_fill(cr);
        cairo_pattern_destroy(halo);
    }
    cairo_arc(cr, cx, cy + 1, kPadRadius + 1.5, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
    cairo_fill(cr);
    // Set 1 is unlit but not empty. It gets a warm brown body, which tells it from the grey of the
    // empty sets 5 and 6.
    const bool loaded = set == 1;
    Rgb centre = look.lit ? Mix(look.color, kWhite, 0.45) : loaded ? Hex(0x5A5548) : Hex(0x363B45);
    Rgb edge = look.lit ? Scale(look.color, 0.75) : loaded ? Hex(0x2A2720) : Hex(0x1C2026);
    cairo_pattern_t* body = cairo_pattern_create_radial(cx - 4, cy - 5, 2, cx, cy, kPadRadius);
    cairo_pattern_add_color_stop_rgb(body, 0, centre.r, centre.g, centre.b);
    cairo_pattern_add_color_stop_rgb(body, 1, edge.r, edge.g, edge.b);
    cairo_arc(cr, cx, cy, kPadRadius, 0, 2 * M_PI);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // From pi to two pi the arc passes over the top, as y grows downwards, so this puts a
    // highlight on the upper edge.
    cairo_arc(cr, cx, cy, kPadRadius - 0.5, M_PI, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, look.lit ? 0.35 : 0.10);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The ring lies at radius 18 and is 2 wide, so it ends at 19, still inside the pad box.
    if (look.selected) {
        cairo_arc(cr, cx, cy, kPadRadius + 3, 0, 2 * M_PI);
        SetColor(cr, look.color, 0.9);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    // The order of the tests matters. Set 1 is both loaded and selected and takes the paler mix,
    // while set 6 is selected alone and shows its plain colour. Lit pads use a dark shade of their
    // own colour so that the key stays readable on the bright body.
    Rgb keyColor = look.lit        ? Scale(look.color, 0.22)
                   : loaded        ? Mix(look.color, kWhite, 0.5)
                   : look.selected ? look.color
                                   : kDimText;
    Label(cr, kPadKeys[track], cx, cy + 5, 14, keyColor);
}

void RingLamp(cairo_t* cr, int ring, int lamp, bool active) {
    double cx = kRingCentreX[ring], cy = kRingCentreY;
    // Each lamp is a quarter circle less 0.16 radians at both ends. Lamp 0 runs from about -81 to
    // -9 degrees, at the top right. At radius 24 the cut is about 3.8 pixels, which leaves room
    // for the round ends of the 5 pixel line.
    double a0 = -M_PI / 2 + lamp * M_PI / 2 + 0.16, a1 = a0 + M_PI / 2 - 0.32;
    Rgb c = ring == 0 ? kOrange : kCyan;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The wide translucent stroke goes down first, so that the narrower lamp lies on top of its
    // own glow.
    if (active) {
        cairo_arc(cr, cx, cy, 24, a0, a1);
        SetColor(cr, c, 0.3);
        cairo_set_line_width(cr, 10);
        cairo_stroke(cr);
    }
    cairo_arc(cr, cx, cy, 24, a0, a1);
    SetColor(cr, active ? Mix(c, kWhite, 0.3) : Scale(c, 0.22));
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Draws the whole strip, so one picture shows a beat and puts out the other three lights at once.
// The first light is red to mark the start of the bar. A value of -1 matches no light and gives
// the resting strip.
void BeatStrip(cairo_t* cr, int litBeat /* 0 to 3, or -1 */) {
    for (int i = 0; i < 4; ++i)
        Light(cr, kBeatStrip.x + 14 + i * 28, kBeatStrip.y + 12, 6.5, i == 0 ? kRed : kAmber,
              i == litBeat);
}

// Lamps before the current one are lit, the current one is brighter and outlined, and the rest
// stay dark. With bar 3, lamps 0 and 1 are lit and lamp 2 is current; with 0 no lamp is lit.
void BarStrip(cairo_t* cr, int bar /* 0 to 8 */) {
    for (int i = 0; i < 8; ++i) {
        double x = kBarStrip.x + 4 + i * 16.5;
        bool lit = i < bar;
        bool current = i + 1 == bar;
        RoundRect(cr, x, kBarStrip.y + 6, 13, 10, 2);
        Rgb c = kGreen;
        SetColor(cr, current ? Mix(c, kWhite, 0.5) : lit ? Scale(c, 0.8) : Scale(c, 0.16));
        cairo_fill(cr);
        if (current) {
            RoundRect(cr, x - 2, kBarStrip.y + 4, 17, 14, 3);
            SetColor(cr, c, 0.35);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
    }
}

// A seven-segment digit 0 to 9; -1 draws every segment unlit.
void SevenSegment(cairo_t* cr, double x, double y, double w, double h, int digit, Rgb c) {
    static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                          0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // A value outside 0 to 9 picks no pattern instead of reading past the table.
    uint8_t on = digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
    // Segment ends stay t pixels short of the corners, which leaves room for the round line caps;
    // m is the height of the middle bar.
    double t = 4, m = y + h / 2;
    struct Seg {
        double x0, y0, x1, y1;
    } segs[7] = {{x + t, y, x + w - t, y},         {x + w, y + t, x + w, m - t},
                 {x + w, m + t, x + w, y + h - t}, {x + t, y + h, x + w - t, y + h},
                 {x, m + t, x, y + h - t},         {x, y + t, x, m - t},
                 {x + t, m, x + w - t, m}};
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3.6);
    for (int s = 0; s < 7; ++s) {
        // Bit s of the pattern switches segs[s], so the table and the order of the segments belong
        // together. Unlit segments are still drawn in a dark shade, as on a real display.
        bool lit = on & (1 << s);
        cairo_move_to(cr, segs[s].x0, segs[s].y0);
        cairo_line_to(cr, segs[s].x1, segs[s].y1);
        SetColor(cr, lit ? c : Scale(c, 0.12));
        cairo_stroke(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void BeatDigit(cairo_t* cr, int beat) {
    const Box& b = kBeatDigit;
    Lcd(cr, b);
    // The digit is 16 x 28 with a margin of 10 on each side, which makes up the box of 36 x 48. A
    // beat outside 1 to 8 shows the dark digit, which is how the resting page and position 0 are
    // drawn.
    SevenSegment(cr, b.x + 10, b.y + 10, 16, 28, beat >= 1 && beat <= 8 ? beat : -1, kAmber);
}

const char* const kIndicatorNames[P::kIndicatorCount] = {"BANK", "BREAK", "LOCK"};
// Paired by index with kIndicatorNames.
const Rgb kIndicatorColors[P::kIndicatorCount] = {kCyan, kRed, kGreen};

// Light and caption change together, so the picture has to cover both; IndicatorBox is tall enough
// for the caption's baseline at 29.
void Indicator(cairo_t* cr, int i, bool on) {
    Box b = IndicatorBox(i);
    Light(cr, b.x + b.w / 2.0, b.y + 9, 5.5, kIndicatorColors[i], on);
    Label(cr, kIndicatorNames[i], b.x + b.w / 2.0, b.y + 29, 8, on ? kText : kFaint);
}

// Segments 0 to 6 are green, 7 and 8 amber and 9 red.
Rgb SegmentColor(int seg) {
    return seg >= 9 ? kRed : seg >= 7 ? kAmber : kGreen;
}

void MeterSegment(cairo_t* cr, int meter, int seg, bool lit) {
    Box b = SegmentBox(meter, seg);
    Rgb c = SegmentColor(seg);
    RoundRect(cr, b.x, b.y, b.w, b.h, 1.5);
    if (lit) {
        // The gradient runs along x, so the y values do not matter. It is lightest in the middle,
        // which makes the segment look like a rounded bar.
        cairo_pattern_t* p = cairo_pattern_create_linear(b.x, 0, b.x + b.w, 0);
        Rgb hi = Mix(c, kWhite, 0.35);
        cairo_pattern_add_color_stop_rgb(p, 0, c.r, c.g, c.b);
        cairo_pattern_add_color_stop_rgb(p, 0.5, hi.r, hi.g, hi.b);
        cairo_pattern_add_color_stop_rgb(p, 1, c.r, c.g, c.b);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    } else {
        SetColor(cr, Scale(c, 0.17));
        cairo_fill(cr);
    }
}

void MeterHousing(cairo_t* cr) {
    const Box& h = kMeterHousing;
    // Used by both the mixing and the studio base. The letters are centred under their columns by
    // taking half a segment's width from kMeterX.
    Well(cr, h.x, h.y, h.w, h.h, 5, Hex(0x0B0D10));
    Label(cr, "L", kMeterX[0] + kSegmentW / 2.0, h.y + h.h - 0.5, 7, kDimText);
    Label(cr, "R", kMeterX[1] + kSegmentW / 2.0, h.y + h.h - 0.5, 7, kDimText);
}

// Draws an icon by number around (cx, cy). Numbers 0 to 5 follow the transport buttons;
// StudioButton maps its own order onto them. Any other number gives the arrow out of a tray.
void TransportIcon(cairo_t* cr, int i, double cx, double cy, Rgb c) {
    SetColor(cr, c);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (i) {
        case 0:
            RoundRect(cr, cx - 6, cy - 6, 12, 12, 1.5);
            cairo_fill(cr);
            break;
        case 1:
            // The triangle reaches 5 to the left and 8 to the right, because its weight lies near
            // the flat side and it would look off centre otherwise.
            cairo_move_to(cr, cx - 5, cy - 7);
            cairo_line_to(cr, cx + 8, cy);
            cairo_line_to(cr, cx - 5, cy + 7);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        case 2:
            cairo_arc(cr, cx, cy, 6.5, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case 3:  // folder
            cairo_move_to(cr, cx - 9, cy + 6);
            cairo_line_to(cr, cx - 9, cy - 6);
            cairo_line_to(cr, cx - 3, cy - 6);
            cairo_line_to(cr, cx - 1, cy - 3);
            cairo_line_to(cr, cx + 9, cy - 3);
            cairo_line_to(cr, cx + 9, cy + 6);
            cairo_close_path(cr);
            cairo_stroke(cr);
            break;
        case 4:  // disk
            RoundRect(cr, cx - 7, cy - 7, 14, 14, 2);
            cairo_stroke(cr);
            cairo_rectangle(cr, cx - 3.5, cy - 7, 7, 5);
            cairo_fill(cr);
            cairo_rectangle(cr, cx - 4, cy + 1.5, 8, 4);
            cairo_stroke(cr);
            break;
        default:  // arrow out of a tray
            cairo_move_to(cr, cx - 8, cy + 1);
            cairo_line_to(cr, cx - 8, cy + 7);
            cairo_line_to(cr, cx + 8, cy + 7);
            cairo_line_to(cr, cx + 8, cy + 1);
            cairo_stroke(cr);
            cairo_move_to(cr, cx, cy + 3);
            cairo_line_to(cr, cx, cy - 7);
            cairo_stroke(cr);
            cairo_move_to(cr, cx - 4.5, cy - 3);
            cairo_line_to(cr, cx, cy - 8);
            cairo_line_to(cr, cx + 4.5, cy - 3);
            cairo_stroke(cr);
            break;
    }
}

const Rgb kTransportAccent[6] = {kText, kGreen, kRed, kAmber, kAmber, kAmber};

void TransportButton(cairo_t* cr, int i, bool lit) {
    Box b = TransportBox(i);
    Rgb accent = kTransportAccent[i];
    if (i == 0) accent = Hex(0xE8ECF2);
    // A lit button becomes a sunken, tinted well inside a glow, a resting one a raised plate. Both
    // keep the same inset of 3 pixels.
    if (lit) {
        RoundRect(cr, b.x, b.y, b.w, b.h, 8);
        SetColor(cr, accent, 0.22);
        cairo_fill(cr);
        Well(cr, b.x + 3, b.y + 3, b.w - 6, b.h - 6, 6, Mix(kBody, accent, 0.28));
    } else {
        Plate(cr, b.x + 3, b.y + 3, b.w - 6, b.h - 6, 6, kRaisedTop, kRaisedBottom);
    }
    // Icon and caption go down one pixel together with the sunken button.
    double dy = lit ? 1 : 0;
    // At rest the icons of stop, play and record carry a hint of their accent, while the file
    // icons stay in the plain text colour.
    Rgb iconColor = lit ? Mix(accent, kWhite, 0.4) : (i < 3 ? Mix(accent, kText, 0.45) : kText);
    TransportIcon(cr, i, b.x + b.w / 2.0, b.y + 17 + dy, iconColor);
    Label(cr, kTransportNames[i], b.x + b.w / 2.0, b.y + 37 + dy, 8.5, lit ? kWhite : kDimText);
}

// Part of the page base and not a control. The pointer is painted straight up and stays there;
// turning is shown by TrackControl lighting one half.
void Knob(cairo_t* cr, int knob) {
    double cx = kKnobCentreX[knob], cy = kKnobCentreY;
    cairo_arc(cr, cx, cy + 2, kKnobRadius + 2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    // Scale ticks around the knob.
    cairo_set_line_width(cr, 1.2);
    for (int t = 0; t <= 10; ++t) {
        // Eleven ticks over 270 degrees, clockwise from the lower left. Tick 0 is at 135 degrees,
        // tick 5 at 270, which is straight up, and tick 10 at the lower right.
        double a = M_PI * 0.75 + t * M_PI * 1.5 / 10;
        cairo_move_to(cr, cx + (kKnobRadius + 3) * std::cos(a),
                      cy + (kKnobRadius + 3) * std::sin(a));
        cairo_line_to(cr, cx + (kKnobRadius + 6) * std::cos(a),
                      cy + (kKnobRadius + 6) * std::sin(a));
        SetColor(cr, kFaint);
        cairo_stroke(cr);
    }
    cairo_pattern_t* body = cairo_pattern_create_linear(cx, cy - kKnobRadius, cx, cy + kKnobRadius);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.33, 0.35, 0.40);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.13, 0.14, 0.17);
    cairo_arc(cr, cx, cy, kKnobRadius, 0, 2 * M_PI);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    cairo_arc(cr, cx, cy, kKnobRadius - 5, 0, 2 * M_PI);
    cairo_pattern_t* cap = cairo_pattern_create_radial(cx - 4, cy - 5, 1, cx, cy, kKnobRadius - 5);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.30, 0.32, 0.37);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.17, 0.18, 0.21);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    // The pointer starts 3 pixels inside the rim and is 6 long.
    cairo_move_to(cr, cx, cy - kKnobRadius + 3);
    cairo_line_to(cr, cx, cy - kKnobRadius + 9);
    SetColor(cr, kOrange);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
}

void Arrow(cairo_t* cr, double cx, double cy, bool left, Rgb c) {
    double d = left ? -1 : 1;  // the tip points this way
    // Starts at the tail, passes the tip and returns, with d mirroring the shape. The tip lies 4
    // pixels ahead of the centre and the tails 3 behind.
    cairo_move_to(cr, cx - d * 3, cy - 5);
    cairo_line_to(cr, cx + d * 4, cy);
    cairo_line_to(cr, cx - d * 3, cy + 5);
    SetColor(cr, c);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void TrackControl(cairo_t* cr, int i, bool lit) {
    if (i < 2) {
        // The first two indexes are ordinary push buttons; the rest share the knob numbering of
        // TrackControlBox.
        PushButton(cr, TrackControlBox(i), i == 0 ? "LOAD" : "DELETE", lit, i == 0 ? kGreen : kRed,
                   9);
        return;
    }
    // Each knob half turns the knob one step its way.
    int knob = (i - 2) / 2;
    bool leftHalf = (i - 2) % 2 == 0;
    double cx = kKnobCentreX[knob], cy = kKnobCentreY;
    // The arrow's disc is centred half a pixel outside the knob's rim, on the side of its half: at
    // x 98.5 for the left half of the left knob.
    double ax = cx + (leftHalf ? -kKnobRadius - 0.5 : kKnobRadius + 0.5);
    if (lit) {
        // The clip cuts the full circle down to this control's half, so the other half of the knob
        // stays unlit. Restoring the context lifts the clip before the arrow is drawn.
        cairo_save(cr);
        Box b = TrackControlBox(i);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        cairo_clip(cr);
        cairo_arc(cr, cx, cy, kKnobRadius + 2, 0, 2 * M_PI);
        SetColor(cr, kOrange, 0.5);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    cairo_arc(cr, ax, cy, 6.5, 0, 2 * M_PI);
    SetColor(cr, lit ? Mix(kOrange, kInk, 0.2) : Hex(0x2A2F38));
    cairo_fill(cr);
    Arrow(cr, ax, cy, leftHalf, lit ? kWhite : kDimText);
}

void FxSlot(cairo_t* cr, int i, bool lit) {
    Box b = FxSlotBox(i);
    // The same scheme as PushButton, but in blue for any slot and with a small light beside the
    // number. Slots count from 0 here and from 1 on screen.
    if (lit) {
        RoundRect(cr, b.x, b.y, b.w, b.h, 5);
        SetColor(cr, kBlue, 0.3);
        cairo_fill(cr);
        Plate(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 4, Mix(kRaisedTop, kBlue, 0.5),
              Mix(kRaisedBottom, kBlue, 0.3));
    } else {
        Plate(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 4, kRaisedTop, kRaisedBottom);
    }
    Light(cr, b.x + 9, b.y + b.h / 2.0, 2.5, kBlue, lit);
    Label(cr, std::to_string(i + 1), b.x + b.w / 2.0 + 4, b.y + 16.5, 10, lit ? kWhite : kText);
}

void XyPad(cairo_t* cr) {
    const Box& b = kFxPad;
    Well(cr, b.x, b.y, b.w, b.h, 4, Hex(0x0C1016));
    cairo_set_line_width(cr, 1);
    for (int i = 1; i < 6; ++i) {
        // Rounding down and adding a half puts the line on the centre of a pixel column, so a line
        // of width 1 stays sharp instead of smearing over two. The first line falls at 239 + 18.17
        // = 257.17 and is drawn at 257.5.
        double x = b.x + b.w * i / 6.0;
        cairo_move_to(cr, std::floor(x) + 0.5, b.y + 3);
        cairo_line_to(cr, std::floor(x) + 0.5, b.y + b.h - 3);
    }
    for (int j = 1; j < 4; ++j) {
        double y = b.y + b.h * j / 4.0;
        cairo_move_to(cr, b.x + 3, std::floor(y) + 0.5);
        cairo_line_to(cr, b.x + b.w - 3, std::floor(y) + 0.5);
    }
    // The grid is one path with a single stroke, so the crossings are no brighter than the rest of
    // the translucent lines.
    SetColor(cr, kCyan, 0.07);
    cairo_stroke(cr);
}

void MixingBase(cairo_t* cr) {
    // The base holds the parts that do not change with a state. Anything that can light up is left
    // to MixingControls, since a control's picture is painted over a cut from this base and would
    // otherwise show its resting look underneath.
    Backdrop(cr);
    TopBar(cr, "");
    for (int ring = 0; ring < 2; ++ring) Platter(cr, ring);
    // Centre column: beat, bar and level.
    Well(cr, 248, 48, 144, 72, 6, Hex(0x101318));
    Label(cr, "BEAT", 320, 86, 7, kFaint);
    Label(cr, "BAR", 320, 126, 7, kFaint);
    MeterHousing(cr);
    Label(cr, "LEVEL", 320, 158, 7, kFaint);
    Label(cr, "BEAT", kBeatDigit.x + kBeatDigit.w / 2.0, kBeatDigit.y - 4, 7, kFaint);
    // Panel plate with the displays and the X/Y pad.
    Plate(cr, kPanel.x, kPanel.y, kPanel.w, kPanel.h, 10, kPlateTop, kPlateBottom);
    // One screw in each corner, 8 pixels in from the panel's edges.
    Screw(cr, kPanel.x + 8, kPanel.y + 8);
    Screw(cr, kPanel.x + kPanel.w - 8, kPanel.y + 8);
    Screw(cr, kPanel.x + 8, kPanel.y + kPanel.h - 8);
    Screw(cr, kPanel.x + kPanel.w - 8, kPanel.y + kPanel.h - 8);
    // The three displays are left blank here; their text is not part of the pictures.
    Lcd(cr, kTrackLcd);
    Lcd(cr, kLeftLcd);
    Lcd(cr, kRightLcd);
    XyPad(cr);
    for (int knob = 0; knob < 2; ++knob) Knob(cr, knob);
    // Effect slot row and transport bar.
    Well(cr, 16, 376, 608, 28, 6, Hex(0x12151A));
    Label(cr, "FX", 38, 394, 10, kBlue);
    // The transport bar fills the page from y 408 to the bottom, so the captions after it have to
    // be drawn later.
    FillGradientRect(cr, 0, 408, 640, 72, 0, Hex(0x1F232A), Hex(0x14161B));
    cairo_rectangle(cr, 0, 408, 640, 1);
    SetColor(cr, kWhite, 0.06);
    cairo_fill(cr);
    Label(cr, "TRANSPORT", 74, 472, 7, kFaint, true, Align::left);
    Label(cr, "FILES", TransportBox(3).x, 472, 7, kFaint, true, Align::left);
}

// Draws every control of the mixing page in its resting state.
void MixingControls(cairo_t* cr) {
    // Set 5 is the empty pad in kPadLooks. Together with the -1 and 0 passed to the strips and the
    // digit below, it gives the page as it looks with nothing loaded or playing.
    for (int t = 0; t < P::kPadCount; ++t) Pad(cr, t, 5);
    for (int ring = 0; ring < 2; ++ring)
        for (int l = 0; l < 4; ++l) RingLamp(cr, ring, l, false);
    for (int i = 0; i < P::kIndicatorCount; ++i) Indicator(cr, i, false);
    for (int m = 0; m < 2; ++m)
        for (int s = 0; s < 10; ++s) MeterSegment(cr, m, s, false);
    for (int i = 0; i < 6; ++i) TransportButton(cr, i, false);
    BeatStrip(cr, -1);
    BarStrip(cr, 0);
    BeatDigit(cr, 0);
    for (int i = 0; i < 6; ++i) TrackControl(cr, i, false);
    for (int i = 0; i < 2; ++i) HelpQuitButton(cr, i, false);
    for (int i = 0; i < P::kFxSlotCount; ++i) FxSlot(cr, i, false);
}

// A card of text lines: each line a key and what it does.
void KeyCard(cairo_t* cr, const Box& b,
             const std::vector<std::pair<std::string, std::string>>& rows, int columns,
             double keyWidth, double rowHeight = 14) {
    RoundRect(cr, b.x, b.y, b.w, b.h, 8);
    SetColor(cr, Hex(0x0A0C10));
    cairo_fill(cr);
    // Moving the outline in by half a pixel lets a line of width 1 cover whole pixels.
    RoundRect(cr, b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1, 8);
    SetColor(cr, kCyan, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Rounds up, so that a partly filled column counts as one. The 19 rows of MixingHelp in 3
    // columns give 7 to a column, and the last column holds 5. With no rows this is 0, but the
    // loop that divides by it does not run then. The number of columns must not be 0.
    int perColumn = int((rows.size() + columns - 1) / columns);
    double colW = double(b.w - 16) / columns;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows run down a column before the next one starts: with 7 to a column, row 7 heads the
        // second column.
        int col = int(i) / perColumn, row = int(i) % perColumn;
        double x = b.x + 12 + col * colW, y = b.y + 17 + row * rowHeight;
        Label(cr, rows[i].first, x, y, 9, kCyan, true, Align::left);
        Label(cr, rows[i].second, x + keyWidth, y, 9, kText, false, Align::left);
    }
}

// Drawn over the finished mixing page. The card covers y 374 to 476, which hides the effect slots
// and the transport buttons but leaves pads, lamps and meters in view.
void MixingHelp(cairo_t* cr) {
    // The help picture keeps the lights in place and tells the keys below them.
    KeyCard(cr, {8, 374, 624, 102},
            {{"Left pads", "E R F V C X S W"},
             {"Right pads", "I O L . , M J U"},
             {"Keypad 1 - 9", "the pads by place"},
             {"Enter / Esc", "play / stop"},
             {"Space, num +", "lock / unlock"},
             {"Num -, Ctrl", "break (playing)"},
             {"Tab, 0, num *", "pitch effect"},
             {"Num /", "other pad bank"},
             {"F1 - F8", "scenes 1 to 8"},
             {"Shift+F1 - F8", "store a scene"},
             {"Ctrl+R / Y", "record / clear it"},
             {"Ctrl+O S N", "open, save, new"},
             {"Ctrl+I / D", "load / delete track"},
             {"Ctrl+C X V A", "copy cut paste all"},
             {"Left / Right", "tempo or pan"},
             {"Up / Down", "volume or pitch"},
             {"Ins Del PgUp Dn", "knob modes"},
             {"Alt+arrows, ?", "jump knobs, help"},
             {"F9 / Shift+F9", "MIDI learn / clear"}},
            3, 88, 12);
}

// ---- Other pages --------------------------------------------------------------

void MenuBase(cairo_t* cr) {
    // Holds no buttons and no mix thumbnail; those are cut from this base as controls. The blank
    // well at kMixPicture marks where the thumbnail goes.
    Backdrop(cr);
    TopBar(cr, "");
    Well(cr, 20, 276, 600, 56, 8, Hex(0x111419));
    Label(cr, "MIX", kMixPicture.x - 12, kMixPicture.y + 16, 8, kFaint, true, Align::right);
    Well(cr, kMixPicture.x, kMixPicture.y, kMixPicture.w, kMixPicture.h, 8, Hex(0x0E1115));
    // The hex escapes are UTF-8 bytes. The space after them also ends the escape, which would
    // otherwise take in any hex digit that followed.
    Label(cr, "Ctrl+M mixing  \xC2\xB7  Ctrl+R recording  \xC2\xB7  Ctrl+Q quit", 320, 468, 9,
          kFaint, false);
}

// Two small decks showing an empty or a filled mix.
void MixThumbnail(cairo_t* cr, bool filled) {
    // Both variants cover the same box, so the picture for a filled mix replaces the one for an
    // empty mix and the other way round.
    const Box& b = kMixPicture;
    for (int ring = 0; ring < 2; ++ring) {
        double cx = b.x + 60 + ring * 120, cy = b.y + 50;
        cairo_arc(cr, cx, cy, 38, 0, 2 * M_PI);
        SetColor(cr, Hex(0x181B21));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 38, 0, 2 * M_PI);
        SetColor(cr, kFaint, 0.6);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        for (int k = 0; k < 8; ++k) {
            double a = -M_PI / 2 + k * M_PI / 4;
            // Leaves out two lights on each deck, and not the same ones, so a filled mix looks
            // played rather than complete. On deck 0 these are lights 1 and 5, on deck 1 lights 2
            // and 6.
            bool on = filled && ((k * 3 + ring) % 4 != 3);
            Light(cr, cx + 26 * std::cos(a), cy + 26 * std::sin(a), 5, ring ? kCyan : kOrange, on);
        }
    }
    Label(cr, filled ? "MIX READY" : "EMPTY MIX", b.x + b.w / 2.0, b.y + b.h - 4, 8,
          filled ? kGreen : kFaint);
}

// Here which is the menu index: 5 draws the decks for the mixing studio, and the other large tile
// gets the microphone.
void MenuTile(cairo_t* cr, const Box& b, int which, bool lit) {
    Rgb accent = which == 5 ? kOrange : kRed;
    if (lit) {
        RoundRect(cr, b.x - 2, b.y - 2, b.w + 4, b.h + 4, 14);
        SetColor(cr, accent, 0.25);
        cairo_fill(cr);
    }
    Plate(cr, b.x, b.y, b.w, b.h, 12, lit ? Mix(kRaisedTop, accent, 0.1) : kPlateTop,
          lit ? Mix(kRaisedBottom, accent, 0.05) : kPlateBottom);
    // The accent outline goes on after the plate, which would cover it.
    if (lit) {
        RoundRect(cr, b.x + 1, b.y + 1, b.w - 2, b.h - 2, 11);
        SetColor(cr, accent, 0.8);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    double cx = b.x + b.w / 2.0, cy = b.y + 86;
    if (which == 5) {  // two decks
        for (int d = 0; d < 2; ++d) {
            double x = cx - 52 + d * 104;
            cairo_arc(cr, x, cy, 44, 0, 2 * M_PI);
            SetColor(cr, Hex(0x0E1014));
            cairo_fill(cr);
            for (int r = 18; r < 44; r += 4) {
                cairo_arc(cr, x, cy, r, 0, 2 * M_PI);
                SetColor(cr, kWhite, 0.04);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
            for (int k = 0; k < 8; ++k) {
                double a = -M_PI / 2 + k * M_PI / 4;
                // A lit tile lights every second pad on both decks; at rest all are dark.
                Light(cr, x + 31 * std::cos(a), cy + 31 * std::sin(a), 4.5, d ? kCyan : kOrange,
                      lit && k % 2 == 0);
            }
            cairo_arc(cr, x, cy, 8, 0, 2 * M_PI);
            SetColor(cr, Hex(0x555A64));
            cairo_fill(cr);
        }
    } else {  // microphone and waveform
        cairo_set_line_width(cr, 2);
        SetColor(cr, lit ? Mix(accent, kWhite, 0.3) : kDimText);
        RoundRect(cr, cx - 14, cy - 44, 28, 50, 14);
        cairo_fill(cr);
        cairo_arc(cr, cx, cy - 10, 24, 0, M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, cx, cy + 14);
        cairo_line_to(cr, cx, cy + 30);
        cairo_move_to(cr, cx - 14, cy + 30);
        cairo_line_to(cr, cx + 14, cy + 30);
        cairo_stroke(cr);
        for (int i = 0; i < 18; ++i) {
            // The product of two waves with different periods gives uneven heights from 6 to at
            // most 26. It is computed and not random, so each run draws the same waveform.
            double h = 6 + 20 * std::fabs(std::sin(i * 0.9) * std::cos(i * 0.37));
            for (int side = -1; side <= 1; side += 2) {
                double x = cx + side * (40 + i * 4.5);
                // Keeps the bars 10 pixels away from the tile's sides. In the present tile, 276
                // wide, the outermost bar is 116.5 from the centre and the limit is 128, so bars
                // would be dropped only in a narrower tile.
                if (std::fabs(x - cx) > b.w / 2.0 - 10) continue;
                cairo_move_to(cr, x, cy - h / 2);
                cairo_line_to(cr, x, cy + h / 2);
            }
        }
        SetColor(cr, lit ? accent : Scale(accent, 0.5));
        cairo_set_line_width(cr, 2);
        // The bars were gathered into one path by the loop and are stroked together, after the
        // colour has been set.
        cairo_stroke(cr);
    }
    Label(cr, kMenuNames[which], cx, b.y + b.h - 22, 17, lit ? kWhite : kText);
}

void MenuButton(cairo_t* cr, int i, bool lit) {
    // The two large tiles have their own painter; the small buttons share PushButton.
    if (i >= 5) {
        MenuTile(cr, MenuButtonBox(i), i, lit);
        return;
    }
    PushButton(cr, MenuButtonBox(i), kMenuNames[i], lit, kAmber, 11);
}

void StudioBase(cairo_t* cr) {
    Backdrop(cr);
    // This caption belongs to the page and is painted into the base, unlike the blank displays of
    // the mixing and menu pages.
    TopBar(cr, "RECORDING STUDIO");
    // Two tape reels either side of the level meter.
    for (int side = 0; side < 2; ++side) {
        double cx = side ? 490 : 150, cy = 200;
        cairo_arc(cr, cx, cy + 3, 92, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 90, 0, 2 * M_PI);
        SetColor(cr, Hex(0x2A2E36));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 70, 0, 2 * M_PI);
        SetColor(cr, Hex(0x3B2A1E));
        cairo_fill(cr);
        // The windings of the tape, between the reel's core at radius 30 and the tape's edge at
        // 70.
        for (int r = 30; r < 70; r += 3) {
            cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
            SetColor(cr, kWhite, 0.025);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        cairo_arc(cr, cx, cy, 30, 0, 2 * M_PI);
        SetColor(cr, Hex(0x50555F));
        cairo_fill(cr);
        for (int k = 0; k < 3; ++k) {
            // Three holes a third of a turn apart, the first at the top.
            double a = -M_PI / 2 + k * 2 * M_PI / 3;
            cairo_arc(cr, cx + 17 * std::cos(a), cy + 17 * std::sin(a), 7, 0, 2 * M_PI);
            SetColor(cr, Hex(0x17191E));
            cairo_fill(cr);
        }
        cairo_arc(cr, cx, cy, 7, 0, 2 * M_PI);
        SetColor(cr, Hex(0x8A909C));
        cairo_fill(cr);
    }
    // The same housing in the same place as on the mixing page. The meter segment pictures are cut
    // from the mixing base and are pasted on this page as well, so the two have to stay aligned.
    MeterHousing(cr);
    Label(cr, "INPUT", 320, 158, 7, kFaint);
    Well(cr, 60, 316, 520, 72, 8, Hex(0x101318));
    Label(cr, "Record from the sound card input, trim the silence, then", 320, 340, 11, kDimText,
          false);
    Label(cr, "save it as a .wav file or load it straight into the mix.", 320, 358, 11, kDimText,
          false);
    Label(cr,
          "Space  stop / play   \xC2\xB7   Ctrl+R record   \xC2\xB7   Ctrl+L load   \xC2\xB7   "
          "Ctrl+S save",
          320, 378, 9, kFaint, false);
    FillGradientRect(cr, 0, 400, 640, 80, 0, Hex(0x1F232A), Hex(0x14161B));
}

// Indexed like kStudioNames and StudioButtonBox.
const Rgb kStudioAccent[6] = {kText, kGreen, kRed, kAmber, kAmber, kCyan};

void StudioButton(cairo_t* cr, int i, bool lit) {
    Box b = StudioButtonBox(i);
    Rgb accent = kStudioAccent[i];
    if (lit) {
        RoundRect(cr, b.x, b.y, b.w, b.h, 8);
        SetColor(cr, accent, 0.22);
        cairo_fill(cr);
        Well(cr, b.x + 3, b.y + 3, b.w - 6, b.h - 6, 6, Mix(kBody, accent, 0.28));
    } else {
        Plate(cr, b.x + 3, b.y + 3, b.w - 6, b.h - 6, 6, kRaisedTop, kRaisedBottom);
    }
    double cx = b.x + b.w / 2.0;
    Rgb iconColor = lit ? Mix(accent, kWhite, 0.4) : Mix(accent, kText, 0.45);
    // Stop, play and record share their numbers with the transport icons. Load to Mix takes icon
    // 5, the arrow out of a tray, and Save .wav icon 4, the disk. Back has no icon there, so -1
    // leads to the double arrow below.
    int icon = i < 3 ? i : (i == 3 ? 5 : i == 4 ? 4 : -1);
    if (icon >= 0) {
        TransportIcon(cr, icon, cx, b.y + 18, iconColor);
    } else {
        Arrow(cr, cx - 2, b.y + 18, true, iconColor);
        Arrow(cr, cx + 5, b.y + 18, true, iconColor);
    }
    Label(cr, kStudioNames[i], cx, b.y + 38, 9, lit ? kWhite : kDimText);
}

void ExitBase(cairo_t* cr, bool help) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(320, 210, 10, 320, 240, 360);
    // The glow fades to black 360 pixels from the page's centre. The corners are 400 away, so they
    // stay fully black.
    cairo_pattern_add_color_stop_rgb(p, 0, 0.13, 0.14, 0.17);
    cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, 640, 480);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // Logo draws from its left edge, so its width has to be known beforehand to centre it. The
    // face chosen here has to be the one Label uses, or the logo would sit off centre.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 40);
    cairo_text_extents_t e1, e2;
    cairo_text_extents(cr, "KORVAN", &e1);
    cairo_set_font_size(cr, 40 * 0.62);
    cairo_text_extents(cr, "STUDIO", &e2);
    // The sum repeats the spacing in Logo: at size 40 the gap is 0.3 x 40 = 12 and the second word
    // has size 24.8.
    Logo(cr, 320 - (e1.x_advance + 12 + e2.x_advance) / 2, 180, 40);
    Label(cr, "Thanks for mixing. See you on the next set.", 320, 230, 14, kDimText, false);
    for (int i = 0; i < 5; ++i) Light(cr, 272 + i * 24, 264, 4, i % 2 ? kCyan : kOrange, true);
    // The help card lies below the exit buttons, which end at y 346, so the same button pictures
    // fit the page with and without help.
    if (help) {
        Box b{110, 372, 420, 76};
        RoundRect(cr, b.x, b.y, b.w, b.h, 8);
        SetColor(cr, Hex(0x0A0C10), 0.93);
        cairo_fill(cr);
        RoundRect(cr, b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1, 8);
        SetColor(cr, kCyan, 0.45);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        Label(cr, "Open Guide & Quit: closes the studio and opens the guide.", 320, 396, 10, kText,
              false);
        Label(cr, "Quit: closes the studio.", 320, 414, 10, kText, false);
        Label(cr, "Backspace returns to the studio  \xC2\xB7  Ctrl+Q quits", 320, 434, 10, kCyan,
              false);
    }
}

void ExitButton(cairo_t* cr, int i, bool lit) {
    // Index 0 opens the guide as well as quitting, index 1 just quits, in the order of
    // ExitButtonBox.
    PushButton(cr, ExitButtonBox(i), i == 0 ? "Open Guide & Quit" : "Quit", lit,
               i == 0 ? kCyan : kRed, 12);
}

// ---- Splash ---------------------------------------------------------------------

void Splash(cairo_t* cr) {
    Backdrop(cr);
    // Two decks rising out of the dark, lit in the studio's two colours.
    for (int d = 0; d < 2; ++d) {
        double cx = d ? 470 : 170, cy = 250;
        Rgb c = d ? kCyan : kOrange;
        // A ring of light that starts inside the deck's edge at 120 and dies out at 170. The deck
        // is painted over its inner part.
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 60, cx, cy, 170);
        cairo_pattern_add_color_stop_rgba(glow, 0, c.r, c.g, c.b, 0.10);
        cairo_pattern_add_color_stop_rgba(glow, 1, c.r, c.g, c.b, 0);
        cairo_arc(cr, cx, cy, 170, 0, 2 * M_PI);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
        cairo_arc(cr, cx, cy, 120, 0, 2 * M_PI);
        SetColor(cr, Hex(0x0C0E11));
        cairo_fill(cr);
        for (int r = 40; r < 118; r += 3) {
            cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
            SetColor(cr, kWhite, r % 9 == 0 ? 0.04 : 0.02);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        cairo_arc(cr, cx, cy, 120, 0, 2 * M_PI);
        SetColor(cr, c, 0.5);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        for (int k = 0; k < 8; ++k) {
            double a = -M_PI / 2 + k * M_PI / 4;
            // Some pads stay dark so that the decks differ: 0, 3 and 6 on the left, 2 and 5 on the
            // right.
            Light(cr, cx + 88 * std::cos(a), cy + 88 * std::sin(a), 9, c, (k + d) % 3 != 0);
        }
        cairo_arc(cr, cx, cy, 30, 0, 2 * M_PI);
        SetColor(cr, Hex(0x1A1D23));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 6, 0, 2 * M_PI);
        SetColor(cr, Hex(0x8A909C));
        cairo_fill(cr);
    }
    // Title plate across the middle.
    RoundRect(cr, 120, 206, 400, 92, 14);
    // Slightly transparent, so the decks shimmer through behind the title.
    SetColor(cr, Hex(0x0A0C0F), 0.88);
    cairo_fill(cr);
    RoundRect(cr, 120.5, 206.5, 399, 91, 14);
    SetColor(cr, kWhite, 0.12);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 46);
    cairo_text_extents_t e1, e2;
    cairo_text_extents(cr, "KORVAN", &e1);
    cairo_set_font_size(cr, 46 * 0.62);
    cairo_text_extents(cr, "STUDIO", &e2);
    // Centred as in ExitBase, with the size of 46 in each place that Logo's factors apply to. A
    // different logo size means changing the two measurements above too.
    Logo(cr, 320 - (e1.x_advance + 46 * 0.3 + e2.x_advance) / 2, 260, 46);
    Label(cr, "LIVE LOOP REMIXING", 320, 284, 11, kDimText, true);
    Label(cr, "Loading the studio\xE2\x80\xA6", 320, 440, 11, kFaint, false);
    // Sixteen lights from x 230 to 410, centred on the page, half in each deck's colour.
    for (int i = 0; i < 16; ++i) Light(cr, 230 + i * 12, 456, 2.5, i < 8 ? kOrange : kCyan, true);
}

// ---- Resources ------------------------------------------------------------------

CPicture Puck() {
    // The colour given as background is the one XyPad fills its well with, so the soft edge of the
    // puck blends into the pad it is drawn on. The circle reaches 10.7 pixels and does not scale
    // with kPuckSize, which therefore has to be at least 11.
    return RenderKeyed(P::kPuckSize, P::kPuckSize, Hex(0x0C1016), [](cairo_t* cr) {
        cairo_arc(cr, 5.5, 5.5, 5.2, 0, 2 * M_PI);
        cairo_pattern_t* p = cairo_pattern_create_radial(4, 4, 0.5, 5.5, 5.5, 5.2);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(p, 0.5, 1.0, 0.8, 0.2);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.75, 0.45, 0.0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
}

CPicture Rest() {
    // Same size and background as the puck, so one can be drawn in place of the other.
    return RenderKeyed(P::kPuckSize, P::kPuckSize, Hex(0x0C1016), [](cairo_t* cr) {
        cairo_arc(cr, 5.5, 5.5, 4.6, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.3, 0.35, 0.4);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        cairo_arc(cr, 5.5, 5.5, 1.8, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.0, 0.75, 0.75);
        cairo_fill(cr);
    });
}

// A light tile behind the black tooltip text.
CPicture TooltipPattern() {
    return Render(8, 8, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1.0, 0.96, 0.80);
        cairo_paint(cr);
        // One dot in the corner and one in the middle, so repeated tiles form an even diagonal
        // pattern.
        cairo_rectangle(cr, 0, 0, 1, 1);
        cairo_rectangle(cr, 4, 4, 1, 1);
        cairo_set_source_rgb(cr, 0.96, 0.91, 0.74);
        cairo_fill(cr);
    });
}

CPicture Icon(int size) {
    return Render(size, size, [size](cairo_t* cr) {
        // The icon is designed on a 32 x 32 grid and scaled as a whole. At size 16 the factor is
        // 0.5, so the ring of width 2 becomes 1 pixel wide.
        double s = size / 32.0;
        cairo_scale(cr, s, s);
        FillGradientRect(cr, 0, 0, 32, 32, 6, Hex(0x2A2F38), Hex(0x121418));
        cairo_arc(cr, 16, 16, 12, 0, 2 * M_PI);
        SetColor(cr, Hex(0x07080A));
        cairo_fill(cr);
        cairo_arc(cr, 16, 16, 12, 0, 2 * M_PI);
        SetColor(cr, kOrange);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        // Half a turn from top to bottom on the right side. The line width is still the one set
        // for the outer ring.
        cairo_arc(cr, 16, 16, 7, -M_PI / 2, M_PI / 2);
        SetColor(cr, kCyan);
        cairo_stroke(cr);
        cairo_arc(cr, 16, 16, 2.5, 0, 2 * M_PI);
        SetColor(cr, kWhite);
        cairo_fill(cr);
    });
}

// ---- Assembly ----------------------------------------------------------------------

class Table {
  public:
    void Set(int entry, const std::string& name, int x, int y, CPicture picture) {
        // Looking up a number that is not there creates an empty slot. A slot counts as taken once
        // it has a name, so names must not be empty, or a second drawing under the same number
        // would go unnoticed.
        auto& slot = entries[entry];
        if (!slot.name.empty()) throw std::logic_error("entry drawn twice: " + name);
        slot = {name, x, y, std::move(picture)};
    }
    // A control cut from `base` with its own drawing over it.
    void Control(int entry, const std::string& name, const CPicture& base, const Box& b,
                 const Painter& paint) {
        // The painter works in page coordinates, so the same function serves for the full page and
        // for the cut. The box gives both the piece to cut and the position stored with it.
        Set(entry, name, b.x, b.y, RenderOver(base, b.x, b.y, b.w, b.h, paint));
    }
    std::vector<InterfacePicture> Take() {
        std::vector<InterfacePicture> out;
        // Walks the numbers 1 to kEntryCount, so entry n ends up at index n - 1 whatever order
        // they were drawn in. Users of the result, such as Compose, rely on that. A missing number
        // throws instead of shifting the later ones down.
        for (int n = 1; n <= P::kEntryCount; ++n) {
            auto it = entries.find(n);
            if (it == entries.end())
                throw std::logic_error("entry not drawn: " + std::to_string(n));
            // Moves the pictures out, so the table is spent after this call.
            out.push_back(std::move(it->second));
        }
        return out;
    }

  private:
    // Keyed by entry number, which counts from 1.
    std::map<int, InterfacePicture> entries;
};

Box BeatDigitBox() {
    return kBeatDigit;
}

}  // namespace

std::vector<InterfacePicture> DrawInterfacePictures() {
    Table t;
    // Bases first: the controls are cut from these pictures, and mixing adds the resting controls
    // to its base for the page itself.
    const CPicture mixBase = Render(640, 480, MixingBase);
    const CPicture mixing = RenderOver(mixBase, 0, 0, 640, 480, MixingControls);
    const CPicture menuBase = Render(640, 480, MenuBase);
    const CPicture studioBase = Render(640, 480, StudioBase);

    // Page backgrounds.
    t.Set(P::kMenuTextBackdrop, "menutext", kTitleLcd.x, kTitleLcd.y,
          Crop(menuBase, kTitleLcd.x, kTitleLcd.y, kTitleLcd.w, kTitleLcd.h));
    // Built on the page with its controls and not on the bare base, so the lights stay visible
    // above the help card.
    t.Set(P::kMixingHelpPage, "mixhelp", 0, 0, RenderOver(mixing, 0, 0, 640, 480, MixingHelp));
    t.Set(P::kSplash, "splash", 0, 0, Render(640, 480, Splash));
    t.Set(P::kMixingPage, "mixing", 0, 0, mixing);
    // The exit page has no separate base picture at this point; exitBase is rendered further down
    // for the button cuts.
    t.Set(P::kExitPage, "exit", 0, 0, Render(640, 480, [](cairo_t* cr) {
              ExitBase(cr, false);
              for (int i = 0; i < P::kExitButtonCount; ++i) ExitButton(cr, i, false);
          }));
    t.Set(P::kStudioPage, "studio", 0, 0, RenderOver(studioBase, 0, 0, 640, 480, [](cairo_t* cr) {
              for (int m = 0; m < 2; ++m)
                  for (int s = 0; s < 10; ++s) MeterSegment(cr, m, s, false);
              for (int i = 0; i < 2; ++i) HelpQuitButton(cr, i, false);
              for (int i = 0; i < P::kStudioButtonCount; ++i) StudioButton(cr, i, false);
          }));
    t.Set(P::kStudioHelpPage, "studiohelp", 0, 0,
          RenderOver(studioBase, 0, 0, 640, 480, [](cairo_t* cr) {
              for (int m = 0; m < 2; ++m)
                  for (int s = 0; s < 10; ++s) MeterSegment(cr, m, s, false);
              // The help button is shown pressed while the help card is open.
              for (int i = 0; i < 2; ++i) HelpQuitButton(cr, i, i == 0);
              KeyCard(cr, {60, 316, 520, 72},
                      {{"Space", "stop, or play the recording"},
                       {"Ctrl+R", "record a .wav file"},
                       {"Ctrl+L", "load the recording into the mix"},
                       {"Ctrl+S", "save a .wav file"},
                       {"Backspace", "back to where you were"},
                       {"Q", "quit"}},
                      2, 70);
          }));
    t.Set(P::kMenuPage, "menu", 0, 0, RenderOver(menuBase, 0, 0, 640, 480, [](cairo_t* cr) {
              for (int i = 0; i < P::kMenuButtonCount; ++i) MenuButton(cr, i, false);
              for (int i = 0; i < 2; ++i) HelpQuitButton(cr, i, i == 0);
          }));
    t.Set(P::kExitHelpPage, "exithelp", 0, 0, Render(640, 480, [](cairo_t* cr) {
              ExitBase(cr, true);
              for (int i = 0; i < P::kExitButtonCount; ++i) ExitButton(cr, i, false);
          }));

    // Pads, set-major.
    for (int set = 0; set < P::kPadSets; ++set)
        for (int pad = 0; pad < P::kPadCount; ++pad)
            t.Control(P::kPads + set * P::kPadCount + pad,
                      "pad" + std::to_string(pad) + "s" + std::to_string(set + 1), mixBase,
                      PadBox(pad), [pad, set](cairo_t* cr) { Pad(cr, pad, set); });
    // Stored in pairs, on before off: the third indicator is at kIndicators + 4 when on and + 5
    // when off.
    for (int i = 0; i < P::kIndicatorCount; ++i) {
        t.Control(P::kIndicators + 2 * i, std::string("ind") + std::to_string(i + 1) + "on",
                  mixBase, IndicatorBox(i), [i](cairo_t* cr) { Indicator(cr, i, true); });
        t.Control(P::kIndicators + 2 * i + 1, std::string("ind") + std::to_string(i + 1) + "off",
                  mixBase, IndicatorBox(i), [i](cairo_t* cr) { Indicator(cr, i, false); });
    }
    // The thumbnails belong to the menu page, so they are cut from its base.
    t.Control(P::kEmptyMix, "mixempty", menuBase, kMixPicture,
              [](cairo_t* cr) { MixThumbnail(cr, false); });
    t.Control(P::kFilledMix, "mixfilled", menuBase, kMixPicture,
              [](cairo_t* cr) { MixThumbnail(cr, true); });
    // Numbered by state, then meter, then segment, with ten segments to a meter: lit segment 3 of
    // the right meter is kMeterSegments + 33. The factors 20 and 10 have to agree with
    // kMeterSegmentCount.
    for (int lit = 0; lit < 2; ++lit)
        for (int m = 0; m < 2; ++m)
            for (int s = 0; s < P::kMeterSegmentCount; ++s)
                t.Control(
                    P::kMeterSegments + lit * 20 + m * 10 + s,
                    std::string(m ? "meterR" : "meterL") + std::to_string(s) + (lit ? "on" : "off"),
                    mixBase, SegmentBox(m, s),
                    [m, s, lit](cairo_t* cr) { MeterSegment(cr, m, s, lit); });
    // The resting buttons come first and the lit ones a full set later.
    for (int lit = 0; lit < 2; ++lit)
        for (int i = 0; i < P::kTransportCount; ++i)
            t.Control(P::kTransportButtons + lit * P::kTransportCount + i,
                      std::string(kTransportNames[i]) + (lit ? "on" : ""), mixBase, TransportBox(i),
                      [i, lit](cairo_t* cr) { TransportButton(cr, i, lit); });
    // P::RingLamp works out the entry number, while the unqualified RingLamp in the painter draws
    // the lamp. Ring 0 is the right one, hence the name lampR.
    for (int ring = 0; ring < 2; ++ring)
        for (int active = 0; active < 2; ++active)
            for (int l = 0; l < P::kRingLampCount; ++l)
                t.Control(P::RingLamp(ring, active, l),
                          std::string(ring ? "lampL" : "lampR") + std::to_string(l) +
                              (active ? "on" : "off"),
                          mixBase, LampBox(ring, l),
                          [ring, l, active](cairo_t* cr) { RingLamp(cr, ring, l, active); });
    // Each of these pictures shows the whole strip, so changing the beat takes one paste.
    for (int b = 0; b < P::kBeatsPerBar; ++b)
        t.Control(P::kBeatLamps + b, "beat" + std::to_string(b + 1), mixBase, kBeatStrip,
                  [b](cairo_t* cr) { BeatStrip(cr, b); });
    // Position 0 is included: it is the strip with no lamp lit, which clears the display.
    for (int k = 0; k < P::kPositionLampCount; ++k)
        t.Control(P::kBarLamps + k, "bar" + std::to_string(k), mixBase, kBarStrip,
                  [k](cairo_t* cr) { BarStrip(cr, k); });
    for (int k = 0; k < P::kPositionLampCount; ++k)
        t.Control(P::kBeatDisplay + k, "beatnum" + std::to_string(k), mixBase, BeatDigitBox(),
                  [k](cairo_t* cr) { BeatDigit(cr, k); });
    // In the order of TrackControlBox: the two buttons, then the halves of the left knob and those
    // of the right one.
    const char* const controlNames[6] = {"load", "delete", "lknobL", "lknobR", "rknobD", "rknobU"};
    // Lit and resting pictures have their own first numbers here, so the order of the loop does
    // not affect the numbering.
    for (int lit = 1; lit >= 0; --lit)
        for (int i = 0; i < P::kTrackControlCount; ++i)
            t.Control((lit ? P::kTrackControlsLit : P::kTrackControls) + i,
                      std::string(controlNames[i]) + (lit ? "on" : ""), mixBase, TrackControlBox(i),
                      [i, lit](cairo_t* cr) { TrackControl(cr, i, lit); });
    for (int lit = 1; lit >= 0; --lit)
        for (int i = 0; i < P::kMenuButtonCount; ++i)
            t.Control((lit ? P::kMenuButtonsLit : P::kMenuButtons) + i,
                      "menu" + std::to_string(i + 1) + (lit ? "on" : ""), menuBase,
                      MenuButtonBox(i), [i, lit](cairo_t* cr) { MenuButton(cr, i, lit); });
    for (int lit = 1; lit >= 0; --lit)
        for (int i = 0; i < P::kStudioButtonCount; ++i)
            t.Control((lit ? P::kStudioButtonsLit : P::kStudioButtons) + i,
                      "studio" + std::to_string(i + 1) + (lit ? "on" : ""), studioBase,
                      StudioButtonBox(i), [i, lit](cairo_t* cr) { StudioButton(cr, i, lit); });
    // These are cut from the mixing base alone. TopBar paints the same bar on the menu and studio
    // bases, so the pictures fit there too.
    for (int pressed = 1; pressed >= 0; --pressed)
        for (int i = 0; i < 2; ++i)
            t.Control((pressed ? P::kHelpQuitPressed : P::kHelpQuit) + i,
                      std::string(i ? "quit" : "help") + (pressed ? "on" : ""), mixBase,
                      i ? kQuitButton : kHelpButton,
                      [i, pressed](cairo_t* cr) { HelpQuitButton(cr, i, pressed); });
    // Rendered without buttons and without the help card, so the cuts show just the background
    // behind each button.
    const CPicture exitBase = Render(640, 480, [](cairo_t* cr) { ExitBase(cr, false); });
    // Stored in pairs, lit before resting: the resting second button is kExitButtons + 3.
    for (int i = 0; i < P::kExitButtonCount; ++i)
        for (int lit = 1; lit >= 0; --lit)
            t.Control(P::kExitButtons + 2 * i + (lit ? 0 : 1),
                      "exit" + std::to_string(i + 1) + (lit ? "on" : ""), exitBase,
                      ExitButtonBox(i), [i, lit](cairo_t* cr) { ExitButton(cr, i, lit); });
    for (int lit = 1; lit >= 0; --lit)
        for (int i = 0; i < P::kFxSlotCount; ++i)
            t.Control((lit ? P::kFxSlotsLit : P::kFxSlots) + i,
                      "fx" + std::to_string(i + 1) + (lit ? "on" : ""), mixBase, FxSlotBox(i),
                      [i, lit](cairo_t* cr) { FxSlot(cr, i, lit); });

    // These pictures have no fixed place on a page, so their position is stored as 0, 0.
    t.Set(P::kPuck, "puck", 0, 0, Puck());
    t.Set(P::kRest, "rest", 0, 0, Rest());
    t.Set(P::kTooltipPattern, "tooltip", 0, 0, TooltipPattern());
    t.Set(P::kWindowIcon, "icon", 0, 0, Icon(32));
    t.Set(P::kSmallIcon, "icon16", 0, 0, Icon(16));
    // The checks for missing numbers happen here, so a new entry number without a drawing stops
    // the generator before any file is written.
    return t.Take();
}

}  // namespace korvan::gfx
