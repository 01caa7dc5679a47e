// Entry numbers of the interface pictures in the graphics data files. The
// screen loads the groups in the order of `kPictureGroups`; the page
// backgrounds take the low numbers so that the splash is entry 3 and the
// mixing background entry 4. The pictures the program uses outside the screen
// (effect-pad puck and rest, tooltip pattern, window icons) follow the groups.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvan::pictures {

// Page backgrounds, numbered first.
inline constexpr int kMenuTextBackdrop = 1;  // strip behind the menu page's status line
inline constexpr int kMixingHelpPage = 2;
inline constexpr int kSplash = 3;
inline constexpr int kMixingPage = 4;
inline constexpr int kExitPage = 5;
inline constexpr int kStudioPage = 6;
inline constexpr int kStudioHelpPage = 7;
inline constexpr int kMenuPage = 8;
inline constexpr int kExitHelpPage = 9;

inline constexpr int kPadCount = 16;
inline constexpr int kPadSets = 7;

// Pads: set-major, entry = kPads + set * 16 + pad (set 0 to 6 in load order).
// Pad light 1 uses set 0; 3 and 7 set 1; 2 and 9 set 2; 4 set 3; 5 set 4;
// 6 set 5; 8 set 6.
inline constexpr int kPads = 10;
// Three song indicators, each its "on" then its "off" picture, then the
// menu page's empty-mix and filled-mix pictures.
inline constexpr int kIndicators = kPads + kPadSets * kPadCount;
inline constexpr int kIndicatorCount = 3;
inline constexpr int kEmptyMix = kIndicators + 2 * kIndicatorCount;
inline constexpr int kFilledMix = kEmptyMix + 1;
// Meter segments: unlit left 0-9, unlit right 0-9, then lit in the same
// order; segment 0 is the lowest.
inline constexpr int kMeterSegments = kIndicators + 8;
inline constexpr int kMeterSegmentCount = 10;
inline constexpr int kMeterSegmentsLit = kMeterSegments + 2 * kMeterSegmentCount;
// Transport buttons stop, play, record, open, save, export: normal, then lit.
inline constexpr int kTransportButtons = kMeterSegments + 4 * kMeterSegmentCount;
inline constexpr int kTransportCount = 6;
inline constexpr int kTransportButtonsLit = kTransportButtons + kTransportCount;
// Ring lamps: right ring (tracks 0-7) inactive 4, active 4, then the left ring.
inline constexpr int kRingLamps = kTransportButtons + 2 * kTransportCount;
inline constexpr int kRingLampCount = 4;
constexpr int RingLamp(int ring, bool active, int lamp) {
    return kRingLamps + ring * 2 * kRingLampCount + (active ? kRingLampCount : 0) + lamp;
}
// Beat lamps: picture i shows beat i + 1 of the bar lit.
inline constexpr int kBeatLamps = kRingLamps + 4 * kRingLampCount;
inline constexpr int kBeatsPerBar = 4;
// Position lamps: the bar display for bar 0 (none) to 8, then the beat
// display for beat 0 (none) to 8 (1 to 4 used); each set at one place.
inline constexpr int kBarLamps = kBeatLamps + kBeatsPerBar;
inline constexpr int kPositionLampCount = 9;
inline constexpr int kBeatDisplay = kBarLamps + kPositionLampCount;
// Track controls load, delete, left knob left, left knob right, right knob
// down, right knob up: lit, then normal.
inline constexpr int kTrackControlsLit = kBeatDisplay + kPositionLampCount;
inline constexpr int kTrackControlCount = 6;
inline constexpr int kTrackControls = kTrackControlsLit + kTrackControlCount;
// Menu buttons New Mix, Open Mix, Save Mix, Export a .wav file, Options,
// Mixing Studio, Recording Studio: lit, then normal.
inline constexpr int kMenuButtonsLit = kTrackControls + kTrackControlCount;
inline constexpr int kMenuButtonCount = 7;
inline constexpr int kMenuButtons = kMenuButtonsLit + kMenuButtonCount;
// Studio buttons Stop Recording, Play, Record, Load to Mix, Save, Back: lit, then normal.
inline constexpr int kStudioButtonsLit = kMenuButtons + kMenuButtonCount;
inline constexpr int kStudioButtonCount = 6;
inline constexpr int kStudioButtons = kStudioButtonsLit + kStudioButtonCount;
// Help pressed, quit pressed, help normal, quit normal.
inline constexpr int kHelpQuitPressed = kStudioButtons + kStudioButtonCount;
inline constexpr int kHelpQuit = kHelpQuitPressed + 2;
// Exit page: first button lit, normal; second button lit, normal.
inline constexpr int kExitButtons = kHelpQuit + 2;
inline constexpr int kExitButtonCount = 2;
// Effect slots 1 to 12: lit, then normal.
inline constexpr int kFxSlotsLit = kExitButtons + 2 * kExitButtonCount;
inline constexpr int kFxSlotCount = 12;
inline constexpr int kFxSlots = kFxSlotsLit + kFxSlotCount;
inline constexpr int kLastScreenPicture = kFxSlots + kFxSlotCount - 1;

// Pictures outside the screen's table; their positions are 0, 0.
inline constexpr int kPuck = kLastScreenPicture + 1;     // 11 x 11, magenta transparent
inline constexpr int kRest = kPuck + 1;                  // 11 x 11, magenta transparent
inline constexpr int kTooltipPattern = kRest + 1;        // tile for the tooltip background
inline constexpr int kWindowIcon = kTooltipPattern + 1;  // 32 x 32
inline constexpr int kSmallIcon = kWindowIcon + 1;       // 16 x 16
inline constexpr int kEntryCount = kSmallIcon;

inline constexpr int kPuckSize = 11;

// The screen's load order after the splash: group, count, entries in order.
struct PictureGroup {
    std::string_view name;
    int count;
};
inline constexpr std::array<PictureGroup, 15> kPictureGroups{{
    {"splash", 1},
    {"pad pictures", kPadSets* kPadCount},
    {"song indicators", 8},
    {"meter segments", 4 * kMeterSegmentCount},
    {"transport buttons", 2 * kTransportCount},
    {"ring lamps", 4 * kRingLampCount},
    {"beat lamps", kBeatsPerBar},
    {"position lamps", 2 * kPositionLampCount},
    {"track controls", 2 * kTrackControlCount},
    {"menu buttons", 2 * kMenuButtonCount},
    {"studio buttons", 2 * kStudioButtonCount},
    {"help and quit buttons", 4},
    {"exit page buttons", 2 * kExitButtonCount},
    {"effect slots", 2 * kFxSlotCount},
    {"page backgrounds", 8},
}};

// The page backgrounds in their load order.
inline constexpr std::array<int, 8> kPageBackgrounds{
    kMenuTextBackdrop, kMixingPage,     kMixingHelpPage, kExitPage,
    kStudioPage,       kStudioHelpPage, kMenuPage,       kExitHelpPage};

static_assert(kLastScreenPicture == 289, "the screen's pictures fill entries 1 to 289");

}  // namespace korvan::pictures
