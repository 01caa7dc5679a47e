// The keys of the key map that a MIDI button stands for: a pad's letter, the
// space bar for the lock, numeric minus, Tab and numeric slash for the
// modifiers, Enter and Esc, the F-keys for the scenes (Shift with them to
// store one), Ctrl+R to record, the arrows (with Alt for the jumps) and the
// mode keys for the knobs. Posted as key messages they take the road keys
// take, into the live queue and the recording.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/midi_map.h"

namespace korvan {

struct CTargetKey {
    uint32_t virtualKey = 0;
    bool down = true;
    bool system = false;  // a system key (Alt held)
    bool operator==(const CTargetKey&) const = default;
};

// The key messages a press (`down`) or release of a button target gives, in
// order. Storing a scene and recording are a whole key combination at the
// press and nothing at the release; recording only while the song is
// stopped (while it plays Ctrl is a modifier). Nothing for the continuous
// targets and the X/Y pad's press.
std::vector<CTargetKey> KeysForTarget(const CMidiTarget& target, bool down, bool playing);

}  // namespace korvan
