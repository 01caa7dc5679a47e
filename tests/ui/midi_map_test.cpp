// The MIDI map's text: good lines give their binding, bad lines their reason
// and nothing else; what the map writes it reads back the same.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/midi_map.h"

namespace korvan {
namespace {

using S = CMidiSource;
using T = CMidiTarget;

// A line is parsed, written by Line and parsed again. The text counts pads and scenes from 1 and
// the binding from 0, so pad b3 is 8 + 2 = 10 and store scene 8 is index 7. Case, extra spaces and
// a trailing # comment make no difference, and a controller without a mode word is a button.
TEST(MidiMap, GoodLinesGiveTheirBinding) {
    struct Case {
        const char* line;
        CMidiBinding binding;
    };
    const Case cases[] = {
        {"note 1 60 = pad A1", {{S::note, 1, 60, S::button}, {T::pad, 0}}},
        {"note 16 0 = pad B8", {{S::note, 16, 0, S::button}, {T::pad, 15}}},
        {"  note   2  127   =   pad   b3  ", {{S::note, 2, 127, S::button}, {T::pad, 10}}},
        {"cc 1 7 absolute = knob volume", {{S::control, 1, 7, S::absolute}, {T::knobVolume, 0}}},
        {"cc 3 16 relative = knob tempo", {{S::control, 3, 16, S::relative}, {T::knobTempo, 0}}},
        {"cc 1 17 offset = xy y", {{S::control, 1, 17, S::offset}, {T::xyY, 0}}},
        {"cc 1 64 = lock", {{S::control, 1, 64, S::button}, {T::lock, 0}}},
        {"note 10 36 = store scene 8  # Shift+F8",
         {{S::note, 10, 36, S::button}, {T::storeScene, 7}}},
        {"note 1 1 = scene 1", {{S::note, 1, 1, S::button}, {T::scene, 0}}},
        {"NOTE 1 2 = Modifier c", {{S::note, 1, 2, S::button}, {T::modifierC, 0}}},
        {"note 1 3 = right knob jump up", {{S::note, 1, 3, S::button}, {T::rightKnobJumpUp, 0}}},
        {"note 1 4 = xy press", {{S::note, 1, 4, S::button}, {T::xyPress, 0}}},
        {"cc 1 5 = record", {{S::control, 1, 5, S::button}, {T::record, 0}}},
    };
    for (const Case& c : cases) {
        std::optional<CMidiBinding> got;
        bool connect = false;
        std::string reason;
        ASSERT_TRUE(CMidiMap::ParseLine(c.line, got, connect, reason)) << c.line << ": " << reason;
        // Stops here on an empty optional, as the lines below dereference it.
        ASSERT_TRUE(got) << c.line;
        EXPECT_EQ(*got, c.binding) << c.line;
        // What the map writes for it reads back as the same binding.
        std::optional<CMidiBinding> again;
        ASSERT_TRUE(CMidiMap::ParseLine(got->Line(), again, connect, reason)) << got->Line();
        EXPECT_EQ(again, got) << got->Line();
    }
}

// In note 1 60 pad A1 the word after the number is taken for a mode, which a note cannot have, so
// that is the reason given and not the missing sign. Numbers are strict: 0060 is refused though it
// would be 60. A well-formed line still fails when source and target do not go together, as a note
// with a knob.
TEST(MidiMap, BadLinesSayWhyAndBindNothing) {
    struct Case {
        const char* line;
        const char* reason;  // a part of the reason
    };
    const Case cases[] = {
        {"knob 1 7 = lock", "starts with"},
        {"note 0 60 = pad A1", "channel"},
        {"note 17 60 = pad A1", "channel"},
        {"note x 60 = pad A1", "channel"},
        {"note 1", "channel"},
        {"note 1 128 = pad A1", "note is a number"},
        {"note 1 -1 = pad A1", "note is a number"},
        {"note 1 0060 = pad A1", "note is a number"},
        {"cc 1 300 absolute = knob pan", "controller is a number"},
        {"note 1 60 pad A1", "takes no mode"},
        {"cc 1 7 absolute knob pan", "\"=\" is missing"},
        {"note 1 60 =", "no control"},
        {"note 1 60 = pad A9", "no such control"},
        {"note 1 60 = pad C1", "no such control"},
        {"note 1 60 = scene 9", "no such control"},
        {"note 1 60 = knob", "no such control"},
        {"note 1 60 = knob pan", "not a note"},
        {"cc 1 7 = knob pan", "needs absolute"},
        {"cc 1 7 sideways = knob pan", "absolute, relative or offset"},
        {"cc 1 7 absolute = lock", "button takes no mode"},
        {"connect everything", "starts with"},
    };
    for (const Case& c : cases) {
        std::optional<CMidiBinding> got;
        bool connect = false;
        std::string reason;
        EXPECT_FALSE(CMidiMap::ParseLine(c.line, got, connect, reason)) << c.line;
        // A failed line must leave both outputs as they came in, or a caller could take up half a
        // line.
        EXPECT_FALSE(got) << c.line;
        EXPECT_FALSE(connect) << c.line;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.line << ": " << reason;
    }
}

TEST(MidiMap, AFileKeepsItsGoodLinesAndReportsTheRestByNumber) {
    CMidiMap map;
    const auto bad = map.Parse(
        "# my controller\n"
        "\n"
        "note 1 60 = pad A1\r\n"
        "note 1 61 = pad Z1\n"
        "connect hardware\n"
        "cc 1 7 absolute = knob pan\n"
        "note 1 60 = pad A2\n"  // the same note again: the first binding stands
        "\xff\xfe garbage\n"
        "cc 1 8 offset = xy x");  // no end of line
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_EQ(bad[0].line, 4);
    EXPECT_EQ(bad[1].line, 7);
    EXPECT_EQ(bad[2].line, 8);
    EXPECT_TRUE(map.connectHardware);
    ASSERT_EQ(map.Bindings().size(), 3u);
    EXPECT_EQ(map.Bindings()[0].target, (T{T::pad, 0}));

    CMidiMap again;
    // Format writes the connect line too, so the flag survives the round trip with the bindings.
    EXPECT_TRUE(again.Parse(map.Format()).empty());
    EXPECT_EQ(again.Bindings(), map.Bindings());
    EXPECT_TRUE(again.connectHardware);
}

// Kind, channel and number together identify an input, so note 60 and controller 60 on channel 1
// stand side by side. A note off finds the binding of its note, and 0x91 is channel 2 and finds
// nothing.
TEST(MidiMap, ABindingReplacesTheOneOfTheSameInputAndFindMatchesKindChannelAndNumber) {
    CMidiMap map;
    map.Bind({{S::note, 1, 60, S::button}, {T::pad, 0}});
    map.Bind({{S::control, 1, 60, S::absolute}, {T::knobPan, 0}});
    map.Bind({{S::note, 1, 60, S::button}, {T::lock, 0}});  // replaces pad A1
    ASSERT_EQ(map.Bindings().size(), 2u);

    struct Case {
        CMidiMessage message;
        T::Kind found;
    };
    const Case cases[] = {
        {{0x90, 60, 100}, T::lock}, {{0x80, 60, 0}, T::lock},   {{0xB0, 60, 3}, T::knobPan},
        {{0x91, 60, 100}, T::none}, {{0x90, 61, 100}, T::none}, {{0xB1, 60, 3}, T::none},
    };
    for (const Case& c : cases) {
        const CMidiBinding* b = map.Find(c.message);
        EXPECT_EQ(b ? b->target.kind : T::none, c.found)
            << int(c.message.status) << " " << int(c.message.data1);
    }
    // Lock is bound too, but by a note, and this asks for a controller.
    EXPECT_TRUE(map.HasControlFor(T::knobPan));
    EXPECT_FALSE(map.HasControlFor(T::lock));
}

TEST(MidiMap, EveryTargetsNameReadsBackAsIt) {
    // Walks the kinds by number, so they must stay consecutive from pad to xyPress, and a kind
    // placed after xyPress would not be visited.
    for (int k = T::pad; k <= T::xyPress; ++k) {
        const int count = k == T::pad ? 16 : (k == T::scene || k == T::storeScene) ? 8 : 1;
        for (int i = 0; i < count; ++i) {
            const T target{T::Kind(k), i};
            EXPECT_EQ(T::FromName(target.Name()), target) << target.Name();
        }
    }
}

}  // namespace
}  // namespace korvan
