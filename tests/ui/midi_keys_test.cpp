// Each MIDI button's keys, taken through the key map as the page takes
// them, give the command of the control it is bound to: the MIDI road and
// the key road end in the same live command and phase.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ui/key_map.h"
#include "ui/midi_keys.h"

namespace korvan {
namespace {

using T = CMidiTarget;
using Commands = std::vector<std::pair<uint32_t, uint32_t>>;

// The commands the keys give, with the modifier state they change.
Commands Through(const std::vector<CTargetKey>& keys, bool playing) {
    // Starts afresh on each call with no modifier carried over, so a key list has to press for
    // itself the modifiers it needs.
    CKeyMapState state;
    state.playing = playing;
    Commands out;
    for (const CTargetKey& k : keys) {
        // A release has one phase whether or not it is a system key; only presses are split into
        // plain and Alt.
        const uint32_t phase = k.down ? (k.system ? kPhaseAlt : kPhaseDown) : kPhaseUp;
        const CKeyResult r = TranslateKey(k.virtualKey, phase, state);
        // The key map only reports a modifier change, and the caller has to store it. It is stored
        // after the key is translated, so a Shift press takes effect from the next key on.
        if (r.action == KeyAction::setShift) state.shiftHeld = true;
        if (r.action == KeyAction::clearShift) state.shiftHeld = false;
        if (r.action == KeyAction::setCtrl) state.ctrlHeld = true;
        if (r.action == KeyAction::clearCtrl) state.ctrlHeld = false;
        // Keys that give no command, such as a lone modifier, leave no trace in the result.
        if (r.command != cmd::kNone) out.push_back({r.command, phase});
    }
    return out;
}

TEST(MidiKeys, EveryButtonGivesItsCommandThroughTheKeyMap) {
    // Each expected pair is command and phase. An empty list means that the keys must give no
    // command at all, not that the result is ignored.
    struct Case {
        T target;
        bool playing;
        Commands press, release;
    };
    // Numbered targets count up from a base: pad 7 gives command 7, scene 0 gives 34 and scene 7
    // gives 41. Pads, lock and modifiers also report their release with phase 24, while the other
    // targets act on the press alone. The knob jumps arrive with phase 96 where the plain knob
    // steps have 25.
    const Case cases[] = {
        {{T::pad, 0}, true, {{0, 25}}, {{0, 24}}},
        {{T::pad, 7}, true, {{7, 25}}, {{7, 24}}},
        {{T::pad, 8}, true, {{8, 25}}, {{8, 24}}},
        {{T::pad, 15}, false, {{15, 25}}, {{15, 24}}},
        {{T::centrePad, 0}, true, {{16, 25}}, {{16, 24}}},
        {{T::lock, 0}, true, {{17, 25}}, {{17, 24}}},
        {{T::modifierA, 0}, true, {{18, 25}}, {{18, 24}}},
        {{T::modifierB, 0}, true, {{19, 25}}, {{19, 24}}},
        {{T::modifierC, 0}, true, {{20, 25}}, {{20, 24}}},
        {{T::play, 0}, false, {{21, 25}}, {}},
        {{T::stop, 0}, true, {{22, 25}}, {}},
        {{T::scene, 0}, true, {{34, 25}}, {}},
        {{T::scene, 7}, true, {{41, 25}}, {}},
        {{T::storeScene, 1}, true, {{43, 25}}, {}},
        {{T::record, 0}, false, {{77, 25}}, {}},
        {{T::record, 0}, true, {}, {}},  // Ctrl would be the break while playing
        {{T::timingStart, 0}, true, {{82, 25}}, {}},
        {{T::leftKnobLeft, 0}, true, {{83, 25}}, {}},
        {{T::leftKnobRight, 0}, true, {{85, 25}}, {}},
        {{T::rightKnobUp, 0}, true, {{24, 25}}, {}},
        {{T::rightKnobDown, 0}, true, {{25, 25}}, {}},
        {{T::leftKnobJumpLeft, 0}, true, {{84, 96}}, {}},
        {{T::leftKnobJumpRight, 0}, true, {{86, 96}}, {}},
        {{T::rightKnobJumpUp, 0}, true, {{87, 96}}, {}},
        {{T::rightKnobJumpDown, 0}, true, {{88, 96}}, {}},
        {{T::volumeMode, 0}, true, {{89, 25}}, {}},
        {{T::pitchMode, 0}, true, {{90, 25}}, {}},
        {{T::panMode, 0}, true, {{93, 25}}, {}},
        {{T::tempoMode, 0}, true, {{94, 25}}, {}},
        {{T::clearPerformance, 0}, true, {{99, 25}}, {}},
        {{T::knobPan, 0}, true, {}, {}},
        {{T::xyPress, 0}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.Name() + (c.playing ? ", playing" : ", stopped"));
        // The playing flag goes in twice, to choose the keys and to set the state they are
        // translated in, and the two must agree.
        EXPECT_EQ(Through(KeysForTarget(c.target, true, c.playing), c.playing), c.press);
        // The release runs on its own with a new state, so its keys must give the right command
        // without relying on modifiers left from the press.
        EXPECT_EQ(Through(KeysForTarget(c.target, false, c.playing), c.playing), c.release);
    }
}

}  // namespace
}  // namespace korvan
