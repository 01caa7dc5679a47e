// MIDI learn's two halves: the control a touch or a key stands for, and the
// binding it makes with the message that came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/virtual_keys.h"
#include "ui/key_map.h"
#include "ui/midi_learn.h"
#include "ui/mixing_screen.h"

namespace korvan {
namespace {

using T = CMidiTarget;
using S = CMidiSource;

// LearnTouchForCommand turns a key's command into a touch of two halves: the button it stands for
// and, where the key turns a knob, the knob itself. The knob depends on the mode: left mode 0 is
// pan and 1 is tempo, right mode 0 is volume and 1 is pitch.
TEST(MidiLearn, KeyMapCommandsStandForTheirControls) {
    struct Case {
        uint32_t command;
        int leftMode, rightMode;
        CLearnTouch touch;
    };
    // Commands 0 to 15 are the pads themselves, and the scene ranges give their offset as the
    // index. The jump key has a button half but no knob half, and commands without a live control
    // give a touch with both halves empty.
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

// The kind of message picks the half: a note takes the button, a controller takes the knob if the
// touch has one and otherwise works the button as a switch. The X/Y pad has two axes but one
// touch, so there the map tells which axis is still free.
TEST(MidiLearn, TheMessageDecidesWhichHalfOfTheTouchIsBound) {
    CMidiMap withX;
    // A source counts channels from 1, the low half of a status byte from 0, so this is the
    // binding of a message with status 0xB0 and number 20.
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
    // In the second row 0xB2 is a controller on channel 3 and pad index 3 is written A4, which
    // gives cc 3 64 = pad A4 without a mode word. With withX, controller 21 becomes y because 20
    // already holds x, while 20 itself stays x.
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

// The first of Touch and Hear is kept and answered with waiting; the call that completes the pair
// fills the binding and disarms. A pair that does not fit answers noFit and leaves learn armed
// with the touch kept, so a later message can still bind.
TEST(MidiLearn, ATouchAndAMessageInEitherOrderMakeOneBindingAndEndLearn) {
    using R = CMidiLearn::Result;
    const CLearnTouch pad{{T::pad, 1}, {}};
    const CLearnTouch knob{{}, {T::knobPitch, 0}};
    const CMidiMessage note{0x90, 40, 9}, off{0x80, 40, 0}, control{0xB0, 9, 3};
    // Each step is a touch (message kind 0) or a message, and its result.
    struct Step {
        const CLearnTouch* touch;
        CMidiMessage message;
        R result;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string line;  // of the last binding
    };
    // In the knob case the controller binds to knob pitch without a second touch. In the last case
    // the pad has replaced the knob, so the note fits and gives pad A2, which is index 1.
    const Case cases[] = {
        {"touch, then note",
         {{&pad, {}, R::waiting}, {nullptr, note, R::bound}},
         "note 1 40 = pad A2"},
        {"note, then touch",
         {{nullptr, note, R::waiting}, {&pad, {}, R::bound}},
         "note 1 40 = pad A2"},
        {"a note off is no message",
         {{&pad, {}, R::waiting}, {nullptr, off, R::waiting}, {nullptr, control, R::bound}},
         "cc 1 9 = pad A2"},
        {"a note for a knob does not fit; a controller then does",
         {{&knob, {}, R::waiting}, {nullptr, note, R::noFit}, {nullptr, control, R::bound}},
         "cc 1 9 absolute = knob pitch"},
        {"the last touch before the message counts",
         {{&knob, {}, R::waiting}, {&pad, {}, R::waiting}, {nullptr, note, R::bound}},
         "note 1 40 = pad A2"},
    };
    const CMidiMap map;
    for (const Case& c : cases) {
        CMidiLearn learn;
        learn.Arm();
        // Declared outside the step loop, as the text checked at the end comes from the last step.
        CMidiBinding b;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const R r = s.touch ? learn.Touch(*s.touch, map, b) : learn.Hear(s.message, map, b);
            EXPECT_EQ(r, s.result) << c.what << ", step " << i;
        }
        EXPECT_EQ(b.Line(), c.line) << c.what;
        EXPECT_FALSE(learn.Armed()) << c.what;
        // Once bound, learn takes nothing more until armed again.
        EXPECT_EQ(learn.Hear(note, map, b), R::waiting);
        // A note followed by a pad would complete a pair if learn were still armed, so waiting
        // from both calls shows that neither was taken up.
        EXPECT_EQ(learn.Touch(pad, map, b), R::waiting);
    }
    CMidiLearn disarmed;
    CMidiBinding b;
    disarmed.Arm();
    EXPECT_EQ(disarmed.Touch(pad, map, b), R::waiting);
    disarmed.Disarm();
    disarmed.Arm();  // a new arming forgets the touch
    // Had the touch survived, this note would have completed the pair and answered bound, as in
    // the first case above.
    EXPECT_EQ(disarmed.Hear(note, map, b), R::waiting);
}

// Transport buttons at y 0, pads at y 10 (x / 10), the six track controls at
// y 20 (x / 10); knob modes as set.
class GridScreen : public CMixingScreen {
  public:
    int CurPage() const override { return pageMixing; }
    bool ShowsHelp() const override { return false; }
    void DrawMixingPage(bool) override {}
    void DrawExitPage(bool) override {}
    void DrawMenuPage() override {}
    int HitTransport(int x, int y) const override { return y == 0 && x < 60 ? x / 10 : -1; }
    int HitPad(int x, int y) const override { return y == 10 && x < 160 ? x / 10 : -1; }
    int HitTrackControl(int x, int y) const override { return y == 20 && x < 60 ? x / 10 : -1; }
    // This and the other hit tests below miss everywhere, so a point off the three rows above can
    // match only the rectangle handed to LearnTouchAt.
    int HitModeArea(int, int) const override { return -1; }
    int HitFxSlot(int, int) const override { return -1; }
    bool HitHelp(int, int) const override { return false; }
    bool HitQuit(int, int) const override { return false; }
    int HitMenuButton(int, int, bool) const override { return -1; }
    int HitExitButton(int, int) const override { return -1; }
    void LightTransportButton(int) override {}
    void ReleaseTransportButton(int) override {}
    void ShowTrackControlPressed(int, bool) override {}
    void ShowMenuButtonPressed(int, bool) override {}
    void HighlightExitButton(int) override {}
    int LeftKnobMode() const override { return left; }
    void SetLeftKnobMode(int m) override { left = m; }
    int RightKnobMode() const override { return right; }
    void SetRightKnobMode(int m) override { right = m; }
    void SetPadLight(int, int) override {}
    void SetPanel(int, int, int, int, const std::string&, const std::string&) override {}
    void DrawPanel() override {}
    void ShowTrack(const CTrk*) override {}
    void ShowMixName(const std::string&) override {}
    void ShowTempo(int) override {}
    void ShowPan(int) override {}
    void ShowVolume(int) override {}
    void ShowPitch(int) override {}
    void HideTooltip() override {}
    void HoverTooltip(int, int) override {}
    void ShowPadTooltip(int, const std::string&) override {}
    void ShowMenuTooltip(int, const std::string&) override {}
    int left = 1, right = 0;
};

// A click gives the same two-half touch as the key commands do, knob modes included. The rectangle
// of the X/Y pad is passed in separately, and without one the point that hit it gives an empty
// touch.
TEST(MidiLearn, AClickStandsForTheControlUnderIt) {
    GridScreen screen;
    // Left, top, right, bottom. The right edge lies outside: x 120 hits and x 150 misses.
    const CRect fxPad{100, 100, 150, 130};
    struct Case {
        int x, y, left, right;
        CLearnTouch touch;
    };
    // On the track row x 25 is column 2, the left knob's left button, and with left mode 1 its
    // knob is tempo. On the transport row x 35 is column 3, which has no MIDI target, so the touch
    // stays empty.
    const Case cases[] = {
        {5, 0, 1, 0, {{T::stop, 0}, {}}},
        {15, 0, 1, 0, {{T::play, 0}, {}}},
        {25, 0, 1, 0, {{T::record, 0}, {}}},
        {35, 0, 1, 0, {}},  // open: no live control
        {55, 0, 1, 0, {}},  // export
        {0, 10, 1, 0, {{T::pad, 0}, {}}},
        {155, 10, 1, 0, {{T::pad, 15}, {}}},
        {5, 20, 1, 0, {}},  // load
        {25, 20, 1, 0, {{T::leftKnobLeft, 0}, {T::knobTempo, 0}}},
        {35, 20, 0, 0, {{T::leftKnobRight, 0}, {T::knobPan, 0}}},
        {45, 20, 1, 0, {{T::rightKnobDown, 0}, {T::knobVolume, 0}}},
        {55, 20, 1, 1, {{T::rightKnobUp, 0}, {T::knobPitch, 0}}},
        {120, 110, 1, 0, {{T::xyPress, 0}, {T::xyX, 0}}},
        {150, 110, 1, 0, {}},  // just outside the pad
        {300, 300, 1, 0, {}},
    };
    for (const Case& c : cases) {
        screen.left = c.left;
        screen.right = c.right;
        EXPECT_EQ(LearnTouchAt(screen, c.x, c.y, &fxPad), c.touch) << c.x << ", " << c.y;
    }
    EXPECT_TRUE(LearnTouchAt(screen, 120, 110, nullptr).Empty());
}

}  // namespace
}  // namespace korvan
