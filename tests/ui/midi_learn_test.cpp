// MIDI learn's two halves: the control a touch or a key stands for, and the
// binding it makes with the message that came.
#include <gtest/gtest.h>

#include <string>

#include "platform/virtual_keys.h"
#include "ui/key_map.h"
#include "ui/midi_learn.h"

namespace korvan {
namespace {

using T = CMidiTarget;
using S = CMidiSource;

TEST(MidiLearn, KeyMapCommandsStandForTheirControls) {
    struct Case {
        uint32_t command;
        int leftMode, rightMode;
        CLearnTouch touch;
    };
    const Case cases[] = {
        {0, 0, 0, {{T::pad, 0}, {}}},
        {15, 0, 0, {{T::pad, 15}, {}}},
        {cmd::kLock, 0, 0, {{T::lock, 0}, {}}},
        {cmd::kModifierC, 0, 0, {{T::modifierC, 0}, {}}},
        {cmd::kPlayVariantFirst + 2, 0, 0, {{T::scene, 2}, {}}},
        {cmd::kShiftedFFirst + 7, 0, 0, {{T::storeScene, 7}, {}}},
        {cmd::kRecord, 0, 0, {{T::record, 0}, {}}},
        {cmd::kLeft, 1, 0, {{T::leftKnobLeft, 0}, {T::knobTempo, 0}}},
        {cmd::kRight, 0, 0, {{T::leftKnobRight, 0}, {T::knobPan, 0}}},
        {cmd::kUp, 0, 1, {{T::rightKnobUp, 0}, {T::knobPitch, 0}}},
        {cmd::kDown, 0, 0, {{T::rightKnobDown, 0}, {T::knobVolume, 0}}},
        {cmd::kJumpUp, 0, 0, {{T::rightKnobJumpUp, 0}, {}}},
        {cmd::kTempoMode, 0, 0, {{T::tempoMode, 0}, {}}},
        {cmd::kClearPerformance, 0, 0, {{T::clearPerformance, 0}, {}}},
        {cmd::kNone, 0, 0, {}},
        {cmd::kCopyTrack, 0, 0, {}},
        {cmd::kSaveMix, 0, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LearnTouchForCommand(c.command, c.leftMode, c.rightMode), c.touch) << c.command;
}

TEST(MidiLearn, TheMessageDecidesWhichHalfOfTheTouchIsBound) {
    CMidiMap withX;
    withX.Bind({{S::control, 1, 20, S::absolute}, {T::xyX, 0}});
    const CLearnTouch knob{{T::leftKnobLeft, 0}, {T::knobPan, 0}};
    const CLearnTouch pad{{T::pad, 3}, {}};
    const CLearnTouch xy{{T::xyPress, 0}, {T::xyX, 0}};
    struct Case {
        const char* what;
        CLearnTouch touch;
        CMidiMessage message;
        const CMidiMap* map;
        bool bound;
        std::string line;
    };
    const CMidiMap empty;
    const Case cases[] = {
        {"a note on a pad", pad, {0x90, 60, 1}, &empty, true, "note 1 60 = pad A4"},
        {"a controller on a pad is a switch",
         pad,
         {0xB2, 64, 127},
         &empty,
         true,
         "cc 3 64 = pad A4"},
        {"a note off binds nothing", pad, {0x80, 60, 0}, &empty, false, ""},
        {"a note on a knob's button steps it",
         knob,
         {0x90, 1, 100},
         &empty,
         true,
         "note 1 1 = left knob left"},
        {"a controller on a knob's button moves the knob",
         knob,
         {0xB0, 7, 30},
         &empty,
         true,
         "cc 1 7 absolute = knob pan"},
        {"the X/Y pad's first controller is x",
         xy,
         {0xB0, 20, 1},
         &empty,
         true,
         "cc 1 20 absolute = xy x"},
        {"its second is y", xy, {0xB0, 21, 1}, &withX, true, "cc 1 21 absolute = xy y"},
        {"x again stays x", xy, {0xB0, 20, 1}, &withX, true, "cc 1 20 absolute = xy x"},
        {"a note on the X/Y pad presses it", xy, {0x90, 5, 1}, &withX, true, "note 1 5 = xy press"},
    };
    for (const Case& c : cases) {
        CMidiBinding b;
        ASSERT_EQ(LearnBinding(c.touch, c.message, *c.map, b), c.bound) << c.what;
        if (c.bound) {
            EXPECT_EQ(b.Line(), c.line) << c.what;
        }
    }
    // A knob alone (no button) takes no note.
    CMidiBinding b;
    EXPECT_FALSE(LearnBinding({{}, {T::knobPitch, 0}}, {0x90, 1, 1}, empty, b));
}

}  // namespace
}  // namespace korvan
