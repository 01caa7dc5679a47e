// Places on the 640 x 480 design that belong to no single picture: the text
// areas of the mixing page, the knob mode areas and the effect panel. Control
// rectangles come from the pictures themselves (their directory positions
// and sizes). Rectangles have exclusive right and bottom edges.
#pragma once

#include "platform/display_surface.h"

namespace korvan::layout {

inline constexpr int kDesignWidth = 640;
inline constexpr int kDesignHeight = 480;

// The text areas, in the order the screen keeps them.
enum TextArea { titleLine, statusLine, trackLine, leftLabel, rightLabel, leftValue, rightValue };
inline constexpr int kTextAreaCount = 7;
inline constexpr CRect kTextAreas[kTextAreaCount] = {
    {230, 13, 410, 31},    // title line: mix title, status or progress
    {215, 13, 423, 30},    // status line: the mix title on the menu page
    {155, 289, 439, 307},  // track line: track name and effect name
    {156, 314, 227, 331},  // left label: "Panning" or "Tempo"
    {363, 314, 435, 329},  // right label: "Volume" or "Pitch"
    {155, 331, 225, 344},  // left value: pan bar or tempo
    {360, 329, 434, 346},  // right value: volume or pitch
};

// A click here switches the knob's mode.
inline constexpr CRect kLeftModeArea{146, 315, 226, 345};
inline constexpr CRect kRightModeArea{365, 315, 445, 345};

// The real-time effect panel on the mixing page.
inline constexpr CRect kFxPanelArea{239, 310, 239 + 109, 310 + 54};

// Text colour of every panel text.
inline constexpr CRgb kPanelText{0, 196, 0};

// Centring offset of the design in a client of `client` pixels.
constexpr int CentringOffset(int client, int design) {
    return client > design ? (client - design) / 2 : 0;
}

constexpr CRect Shifted(const CRect& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace korvan::layout
