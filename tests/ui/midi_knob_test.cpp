// Knobs under MIDI: an absolute control picks the knob up before it moves
// it, the two encoder kinds step from the value the knob has, and what is
// set is what the song's knob setters give.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/song.h"
#include "Engine/trk.h"
#include "ui/midi_knob.h"

namespace korvan {
namespace {

using S = CMidiSource;
using T = CMidiTarget;

// A relative value is a 7-bit two's complement number: up to 63 it counts as it is, from 64 on 128
// is taken off, so 127 is -1 and 65 is -63. An offset value is the distance from 64. Absolute and
// button sources do not step and give 0.
TEST(MidiKnob, EncoderStepsOfBothKinds) {
    struct Case {
        S::Mode mode;
        int value, delta;
    };
    const Case cases[] = {
        {S::relative, 1, 1},    {S::relative, 5, 5}, {S::relative, 63, 63},  {S::relative, 127, -1},
        {S::relative, 65, -63}, {S::relative, 0, 0}, {S::relative, 64, -64}, {S::offset, 64, 0},
        {S::offset, 65, 1},     {S::offset, 63, -1}, {S::offset, 0, -64},    {S::offset, 127, 63},
        {S::absolute, 90, 0},   {S::button, 127, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncoderDelta(c.mode, c.value), c.delta) << int(c.mode) << " " << c.value;
}

// Pan takes the value as it is and tempo adds 60. Volume and pitch are scaled to 0 to 100 and -24
// to 24: 64 gives 64 * 100 / 127, about 50.4, so volume 50, and 64 * 48 / 127 - 24, about 0.2, so
// pitch 0.
TEST(MidiKnob, AbsoluteValuesCoverEachKnobsRange) {
    struct Case {
        T::Kind knob;
        int value, knobValue;
    };
    const Case cases[] = {
        {T::knobPan, 0, 0},     {T::knobPan, 127, 127},    {T::knobPan, 64, 64},
        {T::knobVolume, 0, 0},  {T::knobVolume, 127, 100}, {T::knobVolume, 64, 50},
        {T::knobPitch, 0, -24}, {T::knobPitch, 127, 24},   {T::knobPitch, 64, 0},
        {T::knobTempo, 0, 60},  {T::knobTempo, 60, 120},   {T::knobTempo, 127, 187},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AbsoluteKnobValue(c.knob, c.value), c.knobValue) << int(c.knob) << " " << c.value;
}

TEST(MidiKnob, PickUpWaitsUntilTheControlMeetsTheKnob) {
    // Each step: (the value the control stands for, the knob's value then,
    // what is set or -1 for nothing).
    struct Step {
        int wanted, current, set;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"landing on the knob's value catches it",
         {{10, 50, -1}, {30, 50, -1}, {50, 50, 50}, {52, 50, 52}, {55, 52, 55}}},
        {"passing the knob's value from below catches it",
         {{40, 50, -1}, {60, 50, 60}, {61, 60, 61}}},
        {"passing it from above too", {{90, 50, -1}, {20, 50, 20}}},
        {"the first value alone never jumps", {{100, 0, -1}, {101, 0, -1}}},
        {"moved by something else: lost until met again",
         {{50, 50, 50}, {51, 50, 51}, {52, 70, -1}, {60, 70, -1}, {75, 70, 75}}},
    };
    for (const Case& c : cases) {
        // One pickup lives through all steps of a case, since the result depends on the values
        // before. In the last case it has set 51 when the knob is suddenly at 70, so the hold is
        // lost. 52 and 60 stay below and set nothing, and 75 passes 70 and catches again.
        CKnobPickup pickup;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const std::optional<int> got = pickup.Take(s.wanted, s.current);
            // -1 can stand for nothing because no step asks for a negative value.
            EXPECT_EQ(got.value_or(-1), s.set) << c.what << ", step " << i;
        }
    }
}

// Gives up ownership on return; the test hands the track on to PlaceTrack.
CTrk* LoadedTrack(int pan, int volume) {
    auto t = std::make_unique<CTrk>();
    t->loaded = 1;
    t->SetPan(pan);
    t->SetVolume(volume);
    return t.release();
}

TEST(MidiKnob, ControlChangesMoveTheKnobTracksValuesAndTheTempo) {
    struct Msg {
        int value;
        int expected;  // the knob's value after the message
    };
    struct Case {
        const char* what;
        CMidiBinding binding;
        std::vector<Msg> messages;
    };
    // In the volume case 114 and 127 both stand above 75 and set nothing; the drop to 0 passes 75
    // and catches the knob, so the next 127 gives 100. On the pitch, 100 means -28, and 2 - 28 is
    // held at -24 before 5 brings it to -19. The tempo goes 120, 130, 193, 129, and a step of 0
    // leaves it there.
    const Case cases[] = {
        {"absolute pan picks up at 63, then follows",
         {{S::control, 1, 10, S::absolute}, {T::knobPan, 0}},
         {{0, 63}, {100, 100}, {101, 101}, {0, 0}}},
        {"absolute volume: 75 is met between 90 and 100 on the way up",
         {{S::control, 1, 7, S::absolute}, {T::knobVolume, 0}},
         {{114, 75}, {127, 75}, {0, 0}, {127, 100}}},
        {"two's complement encoder on the pitch, kept within -24 to 24",
         {{S::control, 1, 20, S::relative}, {T::knobPitch, 0}},
         {{3, 3}, {127, 2}, {100, -24}, {5, -19}}},
        {"offset encoder on the tempo, past the absolute range",
         {{S::control, 1, 21, S::offset}, {T::knobTempo, 0}},
         {{74, 130}, {127, 193}, {0, 129}, {64, 129}}},
    };
    for (const Case& c : cases) {
        CSong song;
        song.tempo = 120.0f;
        song.PlaceTrack(LoadedTrack(63, 75), 0, 1);
        // Pan, volume and pitch act on this track, while the tempo belongs to the song.
        song.knobTrack = song.slotTrack[0];
        // Kept for all messages of a case, because the pickup has to remember earlier ones.
        CMidiKnobs knobs;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            knobs.Apply(song, c.binding, c.messages[i].value);
            // -999 lies outside the ranges of all knobs, so a missing value cannot pass for an
            // expected one.
            EXPECT_EQ(CMidiKnobs::Current(song, c.binding.target.kind).value_or(-999),
                      c.messages[i].expected)
                << c.what << ", message " << i;
        }
    }
}

TEST(MidiKnob, WithoutAKnobTrackOnlyTheTempoMoves) {
    CSong song;
    song.tempo = 120.0f;
    song.knobTrack = nullptr;
    CMidiKnobs knobs;
    // Without a track this message must be dropped without touching the null pointer.
    knobs.Apply(song, {{S::control, 1, 1, S::relative}, {T::knobPan, 0}}, 5);
    // The empty result says that there is no value, which is different from a pan of 0.
    EXPECT_FALSE(CMidiKnobs::Current(song, T::knobPan));
    knobs.Apply(song, {{S::control, 1, 2, S::relative}, {T::knobTempo, 0}}, 5);
    // The tempo needs no track: 120 + 5 = 125.
    EXPECT_EQ(song.tempo, 125.0f);
}

}  // namespace
}  // namespace korvan
