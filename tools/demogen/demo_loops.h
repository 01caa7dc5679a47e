// The demo's sixteen loops, synthesised here from oscillators, noise and
// filters: drums, bass, chords, leads and effects at 120 bpm in A minor over
// the progression Am F C G, one chord a bar. Every loop is a whole number of
// beats long and loops without a seam. Deterministic: the same bytes on every
// build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mixer.h"

namespace korvan::demo {

inline constexpr int kRate = kMixerRate;
inline constexpr double kTempo = 120.0;
inline constexpr int kFramesPerBeat = 22050;  // at 120 bpm
inline constexpr int kBeatsPerBar = 4;

struct CDemoLoop {
    std::string name;    // the track's file name without extension
    uint32_t beats = 4;  // loop length
    uint8_t pan = 63;    // 0 left, 127 right
    uint8_t volume = 90;
    std::vector<int16_t> pcm;  // 16-bit mono at 44.1 kHz, beats * kFramesPerBeat frames
};

// Slot order of the demo mix.
enum DemoSlot {
    kKick,
    kSnare,
    kClap,
    kClosedHat,
    kOpenHat,
    kShaker,
    kCongas,
    kBass,
    kSubBass,
    kStabs,
    kPad,
    kArp,
    kHook,
    kBell,
    kRiser,
    kImpact,
    kDemoSlots
};

std::vector<CDemoLoop> MakeDemoLoops();

// A 16-bit mono 44.1 kHz wave file; false when it could not be written.
bool WriteMonoWave(const std::string& path, const std::vector<int16_t>& pcm);

}  // namespace korvan::demo
