// Offline effects: the effect-type table, times between units, the stored
// forms of an effect and of a preset, what each effect asks of the track
// operations, and a track's stored chain applied in order.
#include "Engine/dsp_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/dsp_preset.h"
#include "Engine/sample.h"
#include "Engine/trk.h"
#include "platform/v_global.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;
using test::ExpectEndOfFileAtEveryCut;
using test::LoadBytes;
using test::StoreBytes;

// ---- byte builders ----------------------------------------------------------

void Double(Bytes& b, double v) {
    // The value is stored as two 32-bit words, low word first, so 1.0 becomes 0x00000000 and then
    // 0x3FF00000. Copying the bits with memcpy reads the double's representation without breaking
    // the aliasing rules.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    b.u32(uint32_t(bits)).u32(uint32_t(bits >> 32));
}

// A one-byte length goes before the characters and an empty string is a single 0 byte. The cast
// would wrap a length of 256 to 0, so this builder suits short texts; the long prefix is covered
// by the round trip with a 300-character name.
void String(Bytes& b, const std::string& s) {
    b.u8(uint8_t(s.size())).text(s);
}

// The members stand in the order in which a record stores them, range before value. The case table
// for parameter rows lists value, min, max instead, so rows can't be copied from one to the other
// unchanged.
struct Param {
    double min, max, value;
    uint16_t kind, unit;
};

// An effect record after its tag, layout 4, with empty lists.
void EffectFields(Bytes& b, uint16_t type, const std::string& name, const std::string& key,
                  const std::vector<std::string>& labels,
                  const std::vector<std::string>& descriptions, const std::vector<Param>& params) {
    // Labels and descriptions each carry a count, but the parameters do not: the reader takes six
    // of them. A caller must pass exactly six, or the bytes that follow are read as something
    // else.
    b.u16(4).u16(type);
    String(b, name);
    String(b, key);
    b.u16(uint16_t(labels.size()));
    for (const auto& s : labels) String(b, s);
    b.u16(uint16_t(descriptions.size()));
    for (const auto& s : descriptions) String(b, s);
    for (const Param& p : params) {
        Double(b, p.min);
        Double(b, p.max);
        Double(b, p.value);
        b.u16(p.kind).u16(p.unit);
    }
    // One zero count for each of the seven lists. As all are empty, the stored order of the lists,
    // 2 to 7 and then 1, makes no difference here.
    for (int l = 0; l < 7; ++l) b.u16(0);
}

// What a parameter holds when its effect type gives no row for it: range 0 to 1, value 0, kind 0
// and unit 6, which is also the state of a new effect.
const Param kBlank{0, 1.0, 0, 0, 6};

// The rows are spelled out rather than taken from an effect object, so a change to the table's
// entry for code 17 shows up as a byte difference in the exact-form tests.
void DistortionFields(Bytes& b) {
    EffectFields(b, 17, "Distortion", "Distortion", {"Drive", "Gain", "", "", "", ""},
                 {"Input Drive", "Output Gain", "", "", "", ""},
                 {{0, 20, 8, 2, 6}, {0, 3, 0.2, 2, 6}, kBlank, kBlank, kBlank, kBlank});
}

// Blank still means six labels and six descriptions: each list is a count of 6 followed by six
// zero bytes, not a count of 0.
void BlankFields(Bytes& b) {
    EffectFields(b, 0, "", "", std::vector<std::string>(6), std::vector<std::string>(6),
                 std::vector<Param>(6, kBlank));
}

// ---- the effect-type table ---------------------------------------------------

TEST(DspEffectTypes, EveryDefinedCodeHasItsNames) {
    struct Case {
        uint16_t code;
        const char *name, *key;
    };
    // Name and key are separate texts and both are compared exactly. Some keys end in a space,
    // such as "TimeScale ", and trimming it in the table fails the test.
    const Case cases[] = {
        {1, "Pitch Shift", "PitchShift"},
        {2, "Time Scale", "TimeScale "},
        {3, "Flange", "Flange"},
        {4, "Delay", "DELAY"},
        {5, "Reverb", "REVERB"},
        {6, "Chorus", "Chorus"},
        {11, "LowPass", "Low Pass"},
        {12, "HighPass", "High Pass "},
        {13, "BandPass", "Band Pass"},
        {14, "Midi Delay", "MIDIDELAY"},
        {15, "WahWah", "WAH WAH"},
        {17, "Distortion", "Distortion"},
        {18, "EnvFollow", "EnvFollow "},
        {19, "Auto Pan", "Auto Pan"},
        {20, "Time Scale2", "Time Scale2"},
        {21, "Mid Pass Filter", "Mid Pass"},
        {22, "Midi Chorus", "MIDICHORUS"},
        {23, "FilterSweep", "Filter Sweep"},
    };
    // One object goes through all the codes, so each call has to replace what the previous type
    // left behind.
    CDSPEffect e;
    for (const Case& c : cases) {
        e.SetEffectType(c.code);
        EXPECT_EQ(e.fxType, c.code);
        EXPECT_EQ(e.fxName, c.name) << c.code;
        EXPECT_EQ(e.fxKey, c.key) << c.code;
        EXPECT_TRUE(CDSPEffect::IsDefinedType(c.code));
    }
}

TEST(DspEffectTypes, ParameterRowsCarryDescriptionLabelKindUnitValueAndRange) {
    struct Case {
        uint16_t code;
        int index;
        const char *description, *label;
        uint16_t kind, unit;
        double value, min, max;
    };
    // These are chosen rows, not the whole table. The index counts parameters from 0, and unit
    // uses the codes named in the time conversion test, where 6 stands for none.
    const Case cases[] = {
        {1, 0, "Pitch Shift (Half Steps)", "Steps", 1, 6, 0, -24, 24},
        {1, 2, "Add Time Correction", "Time", 3, 6, 1, 0, 1},
        {2, 1, "Quality", "Quality", 8, 6, 0, 0, 2.0},
        {3, 0, "Flange LFO Sweep Time ", "LFO Time", 1, 4, 4, 0, 16},
        {3, 2, "Flange Delay (mSec.)", "Delay(ms)", 2, 6, 1.2, 0, 10},
        {4, 0, "Delay Time ", "Time", 1, 3, 1, 0, 16},
        {4, 2, "Fine Tune Delay", "Fine", 1, 0, 0, -50, 50},
        {5, 0, "Initial Delay Time", "Delay", 2, 1, 0.3, 0, 1},
        {5, 4, "Quality (reverberation count)", "Quality", 2, 6, 0.5, 0.2, 1},
        {6, 1, "Chorus LFO Sweep Freq. (hz). ", "LFO(hz)", 2, 6, 0.1, 0, 2},
        {11, 0, "Low Pass Cutoff Frequency (KHz.)", "Freq", 2, 6, 1, 0, 20},
        {12, 0, "High Pass Frequency Cutoff (KHz.)", "Freq", 2, 6, 1, 0, 20},
        {12, 2, "Gain ratio", "Gain", 2, 6, 1, 0, 2},
        {13, 0, "Band Pass Center Frequency (KHz.)", "Freq", 2, 6, 1, 0, 20},
        {13, 1, "Filter Quality", "Q", 2, 6, 1, 0, 10},
        {14, 2, "Fine Tune Delay", "Fine", 1, 2, 0, -120, 120},
        {14, 4, "Tail type: CLIP to loop length, extend LONG loop, WRAP around", "Tail", 4, 6, 0, 0,
         2},
        {15, 0, "LFO Frequency", "LFO", 2, 4, 1, 0, 6.3125},
        {15, 5, "ReTrigger on each Sample", "ReTrigger", 3, 6, 0, 0, 1},
        {18, 1, "Maximum Frequencty (KHz.)", "Max. Freq.", 2, 6, 5, 0, 20},
        {18, 4, "Filter Type", "Type", 7, 6, 0, 0, 2},
        {19, 0, "Pan Speed", "Speed", 1, 6, 10, 0, 127},
        {20, 1, "Quality", "Quality", 1, 6, 7, 1, 10},
        {21, 1, "Pass Width (Hz.)", "Width (Hz)", 1, 6, 200, 0, 2000},
        {22, 0, "Max. Delay Time", "Time", 1, 2, 50, 0, 202},
        {22, 2, "Velocity Mode (RANDOM, LINEAR FADE or NO CHANGE)", "Vel.Mode", 6, 6, 0, 0, 2},
        {22, 3, "Delay Mode: (RANDOM, LINEAR FADE)", "Del.Mode", 5, 6, 0, 0, 1},
        {23, 0, "Start Frequency (KHz.)", "Start(KHz)", 2, 6, 2, 0.1, 20},
        {23, 5, "Retrigger sweep on each sample.", "Retrigger", 3, 6, 1, 0, 1},
    };
    CDSPEffect e;
    for (const Case& c : cases) {
        e.SetEffectType(c.code);
        const auto i = size_t(c.index);
        EXPECT_EQ(e.fxDescriptions[i], c.description) << c.code << "/" << c.index;
        EXPECT_EQ(e.fxLabels[i], c.label) << c.code << "/" << c.index;
        EXPECT_EQ(e.fxKind[i], c.kind) << c.code << "/" << c.index;
        EXPECT_EQ(e.fxUnit[i], c.unit) << c.code << "/" << c.index;
        // Values and ranges are compared without a tolerance. That works while the table holds the
        // same literals as doubles; one kept in float would already fail on 1.2 or 0.3.
        EXPECT_EQ(e.fxValue[i], c.value) << c.code << "/" << c.index;
        EXPECT_EQ(e.fxMin[i], c.min) << c.code << "/" << c.index;
        EXPECT_EQ(e.fxMax[i], c.max) << c.code << "/" << c.index;
    }
}

TEST(DspEffectTypes, UnlistedParametersAndUndefinedCodesKeepTheNewEffectValues) {
    CDSPEffect e;
    e.SetEffectType(23);  // fills all six, so the next type must clear them
    // The planted list element must be gone after the next type change, which has to empty the
    // lists as well as reset the parameters.
    e.fxLists[2].push_back(std::make_unique<CDSPEffect>());
    e.SetEffectType(17);
    // Distortion lists parameters 0 and 1, so 2 to 5 must fall back to the blank values although
    // type 23 had filled them.
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(e.fxLabels[size_t(i)], "");
        EXPECT_EQ(e.fxDescriptions[size_t(i)], "");
        EXPECT_EQ(e.fxValue[i], 0.0);
        EXPECT_EQ(e.fxMin[i], 0.0);
        EXPECT_EQ(e.fxMax[i], 1.0);
        EXPECT_EQ(e.fxKind[i], 0);
        EXPECT_EQ(e.fxUnit[i], 6);
    }
    EXPECT_TRUE(e.fxLists[2].empty());
    // These codes are the gaps in the table and numbers past its end. The first of them follows
    // Distortion, whose parameter 0 is 8 with a maximum of 20, so finding 0 and 1 shows that an
    // undefined code resets too. The code itself is kept, which lets applying the effect report it
    // later.
    for (uint16_t code : {0, 7, 8, 9, 10, 16, 24, 999}) {
        e.SetEffectType(code);
        EXPECT_FALSE(CDSPEffect::IsDefinedType(code)) << code;
        EXPECT_EQ(e.fxType, code);
        EXPECT_EQ(e.fxName, "");
        EXPECT_EQ(e.fxKey, "");
        EXPECT_EQ(e.fxValue[0], 0.0);
        EXPECT_EQ(e.fxMax[0], 1.0);
        EXPECT_EQ(e.fxUnit[0], 6);
    }
}

// ---- times ---------------------------------------------------------------------

TEST(DspEffectTimes, ConvertTimeThroughSeconds) {
    // Local names for the unit codes, in the order the effect class numbers them, so the cases
    // below can be read as from and to.
    enum { ms = 0, s = 1, ticks = 2, sixteenths = 3, beats = 4, bars = 5, none = 6 };
    struct Case {
        double value;
        uint16_t from, to;
        double tempo, expected;
    };
    // A beat is 60 / tempo seconds, 480 ticks or 4 sixteenths, and a bar is 4 beats. One sixteenth
    // at 120 is 60 / 120 / 4 = 0.125 s, and 0.125 s is a quarter of a beat, 120 ticks. Between two
    // musical units the tempo cancels out, as in 1 beat to 4 sixteenths at 140. Unit 6 and the
    // unknown unit 9 are both taken as seconds, so 3 becomes 3000 ms.
    const Case cases[] = {
        {1, sixteenths, s, 120, 0.125},
        {1, sixteenths, ticks, 120, 120},
        {120, ticks, sixteenths, 120, 1},
        {1, sixteenths, s, 100, 0.15},
        {250, ms, s, 90, 0.25},
        {0.5, s, ms, 90, 500},
        {1, beats, ms, 120, 500},
        {1, bars, s, 120, 2},
        {480, ticks, s, 60, 1},
        {0.25, s, ticks, 120, 240},
        {2, none, s, 120, 2},
        {3, 9, ms, 120, 3000},
        {1, beats, sixteenths, 140, 4},
    };
    // The way through seconds divides and multiplies by the tempo and may round, hence a small
    // tolerance instead of equality.
    for (const Case& c : cases)
        EXPECT_NEAR(CDSPEffect::ConvertTime(c.value, c.from, c.to, c.tempo), c.expected, 1e-9)
            << c.value << " " << c.from << "->" << c.to << " at " << c.tempo;
}

// ---- stored forms ------------------------------------------------------------------

TEST(DspEffectStoredForm, TaggedEffectBytesAreExact) {
    CDSPEffect e;
    e.SetEffectType(17);
    Bytes expected;
    // The layout number appears twice: once as the schema in the class tag and again as the first
    // word of the record, which EffectFields writes.
    expected.classTag("CDSPEffect", 4);
    DistortionFields(expected);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { ar.WriteObject(&e); }), expected.data);
}

TEST(DspEffectStoredForm, RoundTripKeepsEveryFieldAndTheBytes) {
    CDSPEffect e;
    e.SetEffectType(23);
    // These fields now differ from the table's entry for type 23. A reader that rebuilt them from
    // the type code would lose the changes.
    e.fxValue[3] = 6.5;
    e.fxMin[1] = 0.25;
    e.fxUnit[2] = 3;
    e.fxName = std::string(300, 'n');  // the long string prefix
    const std::vector<uint8_t> bytes = StoreBytes([&](CArchive& ar) { ar.WriteObject(&e); });
    std::unique_ptr<CDSPEffect> back;
    EXPECT_EQ(LoadBytes(bytes, [&](CArchive& ar) { back.reset(ar.ReadObjectOf<CDSPEffect>()); }),
              0u);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fxName, e.fxName);
    EXPECT_EQ(back->fxKey, "Filter Sweep");
    EXPECT_EQ(back->fxDescriptions[5], "Retrigger sweep on each sample.");
    EXPECT_EQ(back->fxValue[3], 6.5);
    EXPECT_EQ(back->fxMin[1], 0.25);
    EXPECT_EQ(back->fxUnit[2], 3);
    // Storing the loaded copy again compares the fields that are not checked one by one above.
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { ar.WriteObject(back.get()); }), bytes);
}

TEST(DspEffectStoredForm, StoredListsComeBackInTheirPlaces) {
    // Lists 2 to 7 go first and list 1 last; a reader that mixed them up
    // would move the stored element.
    CDSPEffect e;
    e.SetEffectType(19);
    auto inner = std::make_unique<CDSPEffect>();
    inner->SetEffectType(4);
    // Index 0 is list 1, the one stored last. With the other six empty, a reader taking the counts
    // in plain order would put the element into the last list.
    e.fxLists[0].push_back(std::move(inner));
    // Calling Serialize directly leaves out the outer effect's class tag; the bytes begin with the
    // layout number.
    const std::vector<uint8_t> bytes = StoreBytes([&](CArchive& ar) { e.Serialize(ar); });
    CDSPEffect back;
    LoadBytes(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    ASSERT_EQ(back.fxLists[0].size(), 1u);
    for (int l = 1; l < 7; ++l) EXPECT_TRUE(back.fxLists[size_t(l)].empty());
    // The list holds pointers to a base class, so the cast checks that the element came back as an
    // effect and not merely as some object.
    const auto* loaded = dynamic_cast<const CDSPEffect*>(back.fxLists[0][0].get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->fxKey, "DELAY");
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { back.Serialize(ar); }), bytes);
}

TEST(DspEffectStoredForm, OlderLayoutsRead) {
    // The part that layouts 1 and 3 share: layout number, type 19, name, key and six labels of
    // which the first has text.
    auto head = [](Bytes& b, uint16_t version) {
        b.u16(version).u16(19);
        String(b, "Auto Pan");
        String(b, "Auto Pan");
        b.u16(6);
        String(b, "Speed");
        for (int i = 0; i < 5; ++i) String(b, "");
    };
    // Parameter 0 gets the value 42, while the table's value for type 19 is 10. The check on 42
    // therefore tells a stored value from one filled in by type.
    auto params = [](Bytes& b) {
        for (int i = 0; i < 6; ++i) {
            Double(b, 0);
            Double(b, i == 0 ? 127 : 1);
            Double(b, i == 0 ? 42 : 0);
            b.u16(i == 0 ? 1 : 0).u16(6);
        }
    };
    {  // layout 1: no descriptions, no lists; the labels stand in
        Bytes b;
        head(b, 1);
        params(b);
        CDSPEffect e;
        EXPECT_EQ(LoadBytes(b.data, [&](CArchive& ar) { e.Serialize(ar); }), 0u);
        EXPECT_EQ(e.fxDescriptions[0], "Speed");
        EXPECT_EQ(e.fxValue[0], 42);
        // The object remembers the layout it was read from instead of taking on the current one.
        EXPECT_EQ(e.fxLayoutVersion, 1);
    }
    {  // layout 3: descriptions and lists 2 to 7, no list 1
        Bytes b;
        head(b, 3);
        b.u16(6);
        String(b, "Pan Speed");
        for (int i = 0; i < 5; ++i) String(b, "");
        params(b);
        // Six zero counts instead of seven: this layout ends after list 7.
        for (int l = 0; l < 6; ++l) b.u16(0);
        CDSPEffect e;
        EXPECT_EQ(LoadBytes(b.data, [&](CArchive& ar) { e.Serialize(ar); }), 0u);
        EXPECT_EQ(e.fxDescriptions[0], "Pan Speed");
        EXPECT_EQ(e.fxMax[0], 127);
    }
}

TEST(DspEffectStoredForm, DamagedRecordsFailAndChangeNothing) {
    Bytes b;
    BlankFields(b);
    // The first byte is the low half of the layout number, so this turns 4 into 5 and leaves the
    // rest of the record well formed. The number alone must cause the refusal.
    b.data[0] = 5;  // a layout from the future
    CDSPEffect e;
    e.SetEffectType(17);
    try {
        LoadBytes(b.data, [&](CArchive& ar) { e.Serialize(ar); });
        ADD_FAILURE() << "layout 5 read";
    } catch (const CArchiveException& x) {
        EXPECT_EQ(x.kind, CArchiveException::badSchema);
    }
    // The damaged record has an empty key and type 0. Finding Distortion intact means the reader
    // assigned nothing to the effect before it failed.
    EXPECT_EQ(e.fxKey, "Distortion");

    // A label count that the bytes cannot hold is refused before anything
    // is made for it.
    Bytes huge;
    // Layout 4, type 1, empty name and key, then a label count in its long form: the word 0xFFFF
    // announces a 32-bit count, here about two billion, with no bytes behind it.
    huge.u16(4).u16(1).u8(0).u8(0).u16(0xFFFF).u32(0x7FFFFFFF);
    try {
        LoadBytes(huge.data, [&](CArchive& ar) { e.Serialize(ar); });
        ADD_FAILURE() << "huge label list read";
    } catch (const CArchiveException& x) {
        EXPECT_EQ(x.kind, CArchiveException::endOfFile);
    }
    // The same effect has now survived both failures. Its type is still 17, not the record's 1,
    // and Drive keeps its table value of 8.
    EXPECT_EQ(e.fxType, 17);
    EXPECT_EQ(e.fxValue[0], 8);
}

TEST(DspEffectStoredForm, EffectsNestedWithoutEndAreRefused) {
    // Each level: the tag (class name once, then its number), then a record
    // whose first list holds the next level.
    Bytes b;
    // The nesting must be deeper than the reader allows. The bytes stop after the innermost list
    // count, so a reader that followed all the levels would report an end of file; badClass shows
    // that it gave up on the depth first.
    const int levels = 2000;
    for (int level = 0; level < levels; ++level) {
        if (level == 0)
            b.classTag("CDSPEffect", 4);
        else
            b.u16(0x8001);
        // Layout, type, empty name and key, and zero labels and descriptions. The six parameters
        // still have to follow, since they have no count to shorten.
        b.u16(4).u16(0).u8(0).u8(0).u16(0).u16(0);
        for (int i = 0; i < 6; ++i) {
            Double(b, 0);
            Double(b, 1);
            Double(b, 0);
            b.u16(0).u16(6);
        }
        b.u16(1);  // list 2 holds the next level
    }
    try {
        LoadBytes(b.data, [](CArchive& ar) {
            std::unique_ptr<CDSPEffect> e(ar.ReadObjectOf<CDSPEffect>());
        });
        ADD_FAILURE() << "read without error";
    } catch (const CArchiveException& x) {
        EXPECT_EQ(x.kind, CArchiveException::badClass);
    }
}

TEST(DspEffectStoredForm, EveryCutIsAnEndOfFile) {
    CDSPEffect e;
    e.SetEffectType(15);
    // With an effect inside list 5, cuts also fall within a nested tag and record, so an error
    // there has to pass out through the outer read.
    e.fxLists[4].push_back(std::make_unique<CDSPEffect>());
    const std::vector<uint8_t> bytes = StoreBytes([&](CArchive& ar) { ar.WriteObject(&e); });
    ExpectEndOfFileAtEveryCut(bytes, [](CArchive& ar) {
        std::unique_ptr<CDSPEffect> back(ar.ReadObjectOf<CDSPEffect>());
    });
}

TEST(DspPresetStoredForm, NewPresetHoldsFiveBlankEffects) {
    CDSPPreset p;
    ASSERT_EQ(p.dspPresetEffects.size(), 5u);
    for (const auto& e : p.dspPresetEffects) {
        EXPECT_EQ(e->fxType, 0);
        EXPECT_EQ(e->fxMax[5], 1.0);
    }
}

TEST(DspPresetStoredForm, TaggedPresetBytesAreExact) {
    CDSPPreset p;
    p.dspPresetName = "Wet";
    // Changing the second effect and not the first puts a blank record after the full class tag
    // and the Distortion record after a short one, which fixes the order of the effects in the
    // bytes.
    p.dspPresetEffects[1]->SetEffectType(17);
    Bytes expected;
    // The preset takes class 1 and object 2, the effect class 3 and the
    // effects 4 to 8.
    expected.classTag("CDSPPreset", 1).u16(1);
    String(expected, "Wet");
    // The first effect brings the class name and schema. The later ones refer back with 0x8000
    // plus the class number, 0x8003. Classes and objects share one numbering, which is why the
    // effect class is 3 and not 2.
    expected.u16(5).classTag("CDSPEffect", 4);
    BlankFields(expected);
    expected.u16(0x8003);
    DistortionFields(expected);
    for (int i = 0; i < 3; ++i) {
        expected.u16(0x8003);
        BlankFields(expected);
    }
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { ar.WriteObject(&p); }), expected.data);
}

TEST(DspPresetStoredForm, RoundTripReplacesTheEffects) {
    CDSPPreset p;
    p.dspPresetName = "Echoes";
    p.dspPresetEffects[4]->SetEffectType(14);
    p.dspPresetEffects.pop_back();
    p.dspPresetEffects.pop_back();
    const std::vector<uint8_t> bytes = StoreBytes([&](CArchive& ar) { p.Serialize(ar); });
    // Three effects are loaded over the preset's own five. Appending would give eight and
    // overwriting in place would leave five, so a size of 3 shows replacement.
    CDSPPreset back;  // starts with five
    EXPECT_EQ(LoadBytes(bytes, [&](CArchive& ar) { back.Serialize(ar); }), 0u);
    EXPECT_EQ(back.dspPresetName, "Echoes");
    EXPECT_EQ(back.dspPresetEffects.size(), 3u);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { back.Serialize(ar); }), bytes);
}

TEST(DspPresetStoredForm, DamagedPresetsFailAndChangeNothing) {
    CDSPPreset p;
    p.dspPresetName = "Keep";
    const std::vector<uint8_t> good = StoreBytes([&](CArchive& ar) { p.Serialize(ar); });
    ExpectEndOfFileAtEveryCut(good, [](CArchive& ar) {
        CDSPPreset back;
        back.Serialize(ar);
    });

    struct Case {
        std::vector<uint8_t> bytes;
        CArchiveException::Kind kind;
    };
    // Complete apart from its layout number: version 2, an empty name and no effects.
    Bytes future;
    future.u16(2).u8(0).u16(0);
    // One effect is announced, and its tag is 0, the archive's null object. A preset refuses a
    // null entry with badIndex rather than keeping an empty pointer.
    Bytes nullEntry;
    nullEntry.u16(1).u8(0).u16(1).u16(0);
    // The single entry is a well-formed object, but a preset instead of an effect, so the class
    // check must reject it.
    Bytes otherClass;
    otherClass.u16(1).u8(0).u16(1).classTag("CDSPPreset", 1).u16(1).u8(0).u16(0);
    // The long count form again, this time claiming a million effects with nothing behind it.
    Bytes tooMany;
    tooMany.u16(1).u8(0).u16(0xFFFF).u32(1000000);
    const Case cases[] = {{future.data, CArchiveException::badSchema},
                          {nullEntry.data, CArchiveException::badIndex},
                          {otherClass.data, CArchiveException::badClass},
                          {tooMany.data, CArchiveException::endOfFile}};
    for (const Case& c : cases) {
        CDSPPreset target;
        // The stored names are all empty, so a name or effect assigned before the failure would
        // show up against these values.
        target.dspPresetName = "Keep";
        target.dspPresetEffects[0]->SetEffectType(5);
        try {
            LoadBytes(c.bytes, [&](CArchive& ar) { target.Serialize(ar); });
            ADD_FAILURE() << "read without error";
        } catch (const CArchiveException& x) {
            EXPECT_EQ(x.kind, c.kind);
        }
        EXPECT_EQ(target.dspPresetName, "Keep");
        ASSERT_EQ(target.dspPresetEffects.size(), 5u);
        EXPECT_EQ(target.dspPresetEffects[0]->fxType, 5);
    }
}

// ---- applying effects to a track ---------------------------------------------------

constexpr uint32_t kFrames = 4000;

// The offset counts bytes from the start of the sound block, and the caller has to keep it within
// the header. The block must exist already, so this comes after Copy.
void SetHeaderDword(CSample& s, uint32_t offset, uint32_t v) {
    std::memcpy(s.soundBlock + offset, &v, 4);
}

// A loaded track without a pool of its own, with `count` samples of a shaped
// 16-bit mono tone and a pattern of one note per sample.
std::unique_ptr<CTrk> ToneTrack(int count = 2) {
    auto t = std::make_unique<CTrk>();
    t->ownsPool = 0;
    t->tempo = 120.0f;
    t->player = std::make_unique<CTrack>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->pattern.Reset(0, 1, 480);
    // Note i starts at i * 480 ticks, one beat apart, and is released 240 ticks later. 0x90 is a
    // MIDI note-on with velocity 100 and 0x80 the note-off, on keys 60, 61 and so on.
    for (int i = 0; i < count; ++i) {
        t->direction->pattern.WriteRecord(uint32_t(i) * 480, 0x90, uint8_t(60 + i), 100);
        t->direction->pattern.WriteRecord(uint32_t(i) * 480 + 240, 0x80, uint8_t(60 + i), 0);
    }
    t->direction->pattern.Finalise();
    // The loop is taken from the pattern, so the notes must be written and finalised first.
    t->direction->SetLoopFromPattern();
    for (int k = 0; k < count; ++k) {
        // The two sines peak at 9000 + 3000 = 12000 together, well inside the 16-bit range. The
        // larger one rises in frequency with k, so the samples differ from each other.
        std::vector<int16_t> pcm(kFrames);
        for (uint32_t i = 0; i < kFrames; ++i)
            pcm[i] = int16_t(
                std::lround(9000 * std::sin(i * 0.03 * (k + 1)) + 3000 * std::sin(i * 0.41)));
        CSample seed;
        // The length is in bytes, 4000 frames of 2 bytes = 8000. Copy returns a raw pointer that
        // the track's sample list takes over below.
        CSample* s = seed.Copy(reinterpret_cast<uint8_t*>(pcm.data()), uint32_t(pcm.size() * 2), 0);
        SetHeaderDword(*s, CSample::kOffsetRate, 44100);
        SetHeaderDword(*s, CSample::kOffsetBits, 16);
        SetHeaderDword(*s, CSample::kOffsetChannels, 1);
        // A one-key range ties sample k to the note on key 60 + k in the pattern.
        s->lowKey = s->highKey = uint8_t(60 + k);
        t->samples.emplace_back(s);
    }
    t->loaded = 1;
    // Applying an effect depends on this event: resetting it alone, with `loaded` still 1, is
    // enough to make ApplyToTrack fail.
    t->direction->stateEvent.SetLoaded();
    return t;
}

// A copy rather than a view, because an effect may replace the sample or its block while the
// earlier bytes are still needed for comparison.
std::vector<uint8_t> Pcm(const CSample& s) {
    return std::vector<uint8_t>(s.Data(), s.Data() + s.DataLength());
}

TEST(DspEffectApply, TrackThatIsNotLoadedFails) {
    CapturedBoxes boxes;
    std::unique_ptr<CTrk> t = ToneTrack();
    t->direction->stateEvent.Reset();
    CDSPEffect e;
    e.SetEffectType(17);
    const std::vector<uint8_t> before = Pcm(*t->samples[0]);
    EXPECT_EQ(e.ApplyToTrack(*t, 120), 0);
    EXPECT_EQ(Pcm(*t->samples[0]), before);
    // This failure is silent, unlike the one for an undefined code, which puts up a message.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(DspEffectApply, UndefinedCodesAreNotImplemented) {
    for (uint16_t code : {0, 7, 16, 30}) {
        // A new capture for each code keeps the expected number of boxes at one per pass.
        CapturedBoxes boxes;
        std::unique_ptr<CTrk> t = ToneTrack();
        CDSPEffect e;
        e.SetEffectType(code);
        EXPECT_EQ(e.ApplyToTrack(*t, 0), 0) << code;
        ASSERT_EQ(boxes.boxes.size(), 1u) << code;
        EXPECT_EQ(boxes.boxes[0].caption, "Korvan Zeduzu RI");
        EXPECT_EQ(boxes.boxes[0].text, "This Effect Not Implemented.");
    }
}

TEST(DspEffectApply, EffectsWithNothingToDoLeaveTheTrackAlone) {
    struct Case {
        uint16_t code;
        int index;
        double value;
    };
    // Each sets the value that means "no change".
    const Case cases[] = {{1, 0, 0},  {2, 0, 1.0},  {3, 0, 0},  {4, 0, 0},  {5, 0, 0},
                          {6, 0, 0},  {11, 0, 0},   {14, 0, 0}, {15, 0, 0}, {17, 1, 0},
                          {18, 1, 0}, {20, 0, 1.0}, {21, 1, 0}, {22, 0, 0}, {23, 1, 2}};
    for (const Case& c : cases) {
        CapturedBoxes boxes;
        std::unique_ptr<CTrk> t = ToneTrack();
        // The addresses are kept to see whether the effect swapped in a new sample or pattern
        // track. They are compared without being dereferenced, so it does no harm if the old
        // object is gone.
        const CSample* first = t->samples[0].get();
        const CDirectionTrack* direction = t->direction.get();
        CDSPEffect e;
        e.SetEffectType(c.code);
        e.fxValue[c.index] = c.value;
        // Having nothing to do counts as success, so a chain can go on past such an effect.
        EXPECT_EQ(e.ApplyToTrack(*t, 120), 1) << c.code;
        EXPECT_EQ(t->samples[0].get(), first) << c.code;
        EXPECT_EQ(t->direction.get(), direction) << c.code;
        EXPECT_TRUE(boxes.boxes.empty()) << c.code;
    }
}

TEST(DspEffectApply, PitchShiftOfAnOctaveHalvesAndTimeCorrectionRestoresTheLength) {
    CDSPEffect e;
    e.SetEffectType(1);
    // Twelve half steps double the pitch by playing the tone in half the frames, 4000 down to
    // 2000. At 2 bytes each that is 4000 bytes, which happens to equal kFrames.
    e.fxValue[0] = 12;
    e.fxValue[2] = 0;
    std::unique_ptr<CTrk> t = ToneTrack(1);
    EXPECT_EQ(e.ApplyToTrack(*t, 0), 1);
    EXPECT_NEAR(double(t->samples[0]->DataLength()), kFrames, 4.0);  // 2000 frames of 2 bytes
    EXPECT_FALSE(t->direction->longRelease);  // a pitch shift alone keeps the note-offs

    e.fxValue[2] = 1;
    std::unique_ptr<CTrk> corrected = ToneTrack(1);
    EXPECT_EQ(e.ApplyToTrack(*corrected, 0), 1);
    // Back to about 4000 frames, or 8000 bytes. The tolerance of 8 bytes allows a difference of 4
    // frames.
    EXPECT_NEAR(double(corrected->samples[0]->DataLength()), 2.0 * kFrames, 8.0);
    EXPECT_TRUE(corrected->direction->longRelease);  // from the time scale
}

TEST(DspEffectApply, MidiDelayTicksFollowSixteenthsTripletsAndFineTune) {
    struct Case {
        double sixteenths, triplets, fine, tempo;
        uint32_t echoAt;
    };
    // A sixteenth is 120 ticks and a triplet step adds 40, so 1 and 1 give 160, and a fine tune of
    // -20 makes it 140. Two sixteenths plus 10 give 250 at tempo 95 as well, because tempo has no
    // effect on a delay counted in ticks.
    const Case cases[] = {
        {1, 1, 0, 120, 160}, {1, 1, -20, 120, 140}, {1, 0, 0, 120, 120}, {2, 0, 10, 95, 250}};
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t = ToneTrack(1);
        CDSPEffect e;
        e.SetEffectType(14);
        e.fxValue[0] = c.sixteenths;
        e.fxValue[1] = c.triplets;
        e.fxValue[2] = c.fine;
        e.fxValue[3] = 0.5;
        e.fxValue[4] = 1;  // keep the echoes past the loop
        EXPECT_EQ(e.ApplyToTrack(*t, c.tempo), 1);
        // The note-on at 0 has velocity 100: its first echo at the delay.
        std::vector<uint32_t> ons;
        // The track has a single note, at tick 0, so entry 0 is that note and entry 1 its first
        // echo. With a second sample the note at 480 would be in the list too.
        t->direction->pattern.NoteOnTimes(ons, 0);
        ASSERT_GE(ons.size(), 2u);
        EXPECT_EQ(ons[1], c.echoAt) << c.sixteenths << " " << c.triplets << " " << c.fine;
    }
}

TEST(DspEffectApply, AutoPanSetsTheSpeedWithinItsRange) {
    struct Case {
        double value;
        int32_t speed;
    };
    // The fraction is dropped, not rounded, so 12.9 gives 12. Values outside 0 to 127 are pulled
    // to the nearer end.
    const Case cases[] = {{10, 10}, {12.9, 12}, {500, 127}, {-4, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t = ToneTrack(1);
        CDSPEffect e;
        e.SetEffectType(19);
        e.fxValue[0] = c.value;
        EXPECT_EQ(e.ApplyToTrack(*t, 0), 1);
        EXPECT_EQ(t->autoPanSpeed, c.speed) << c.value;
    }
}

// ---- the chain a track carries ------------------------------------------------------

// Writes effect `e` as chain entry `slot` of the track.
void PutInChain(CTrk& t, int slot, const CDSPEffect& e) {
    t.chainCodes[slot] = e.fxType;
    // Each entry owns a fixed stretch of the value table, in five groups of six: values, units,
    // minima, maxima, kinds. They fill offsets 0 to 29, so the stride must be at least 30. Units
    // and kinds are kept as doubles beside the rest; names and labels have no place here.
    double* v = t.chainValues + slot * CDSPEffect::kChainValuesPerEffect;
    for (int i = 0; i < 6; ++i) {
        v[i] = e.fxValue[i];
        v[6 + i] = e.fxUnit[i];
        v[12 + i] = e.fxMin[i];
        v[18 + i] = e.fxMax[i];
        v[24 + i] = e.fxKind[i];
    }
}

TEST(TrackEffectChain, TwoEffectsApplyInTheirOrder) {
    CDSPEffect drive, low;
    drive.SetEffectType(17);
    low.SetEffectType(11);
    low.fxValue[0] = 0.8;

    std::unique_ptr<CTrk> chained = ToneTrack();
    PutInChain(*chained, 0, drive);
    PutInChain(*chained, 1, low);
    EXPECT_EQ(chained->ApplyEffectChain(120), 1);
    // The flag is set once the chain has run to its end; after a chain that fails it stays 0.
    EXPECT_EQ(chained->effectsApplied, 1);

    std::unique_ptr<CTrk> byHand = ToneTrack();
    ASSERT_EQ(drive.ApplyToTrack(*byHand, 120), 1);
    ASSERT_EQ(low.ApplyToTrack(*byHand, 120), 1);
    // The comparison with the reversed order gives the test its force. Distortion is not linear,
    // so filtering before it differs from filtering after it; if both orders gave the same bytes,
    // a match with byHand would prove nothing about order.
    std::unique_ptr<CTrk> reversed = ToneTrack();
    ASSERT_EQ(low.ApplyToTrack(*reversed, 120), 1);
    ASSERT_EQ(drive.ApplyToTrack(*reversed, 120), 1);

    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Pcm(*chained->samples[i]), Pcm(*byHand->samples[i])) << i;
        EXPECT_NE(Pcm(*chained->samples[i]), Pcm(*reversed->samples[i])) << i;
    }
}

TEST(TrackEffectChain, UnitsFromTheTableCount) {
    // A MIDI delay whose first value is in beats, not sixteenths: the
    // stored unit turns 0.5 beats into 2 sixteenths, 240 ticks.
    CDSPEffect midi;
    midi.SetEffectType(14);
    midi.fxValue[0] = 0.5;
    midi.fxUnit[0] = CDSPEffect::unitBeats;
    midi.fxValue[4] = 1;
    std::unique_ptr<CTrk> t = ToneTrack(1);
    // The changed unit travels in the chain entry's second group. A chain that took the unit from
    // the type table instead would read 0.5 as sixteenths and place the echo at 60 ticks.
    PutInChain(*t, 0, midi);
    EXPECT_EQ(t->ApplyEffectChain(120), 1);
    std::vector<uint32_t> ons;
    t->direction->pattern.NoteOnTimes(ons, 0);
    ASSERT_GE(ons.size(), 2u);
    EXPECT_EQ(ons[1], 240u);
}

TEST(TrackEffectChain, AZeroCodeEndsItAndAnUndefinedCodeStopsItWithFailure) {
    CDSPEffect pan, drive, unknown;
    pan.SetEffectType(19);
    pan.fxValue[0] = 33;
    drive.SetEffectType(17);
    unknown.SetEffectType(9);
    {
        CapturedBoxes boxes;
        std::unique_ptr<CTrk> t = ToneTrack(1);
        const std::vector<uint8_t> before = Pcm(*t->samples[0]);
        // Entry 1 is left at the 0 code of a new track, which ends the chain with success. Applied
        // directly, an effect of type 0 fails with a message, so the chain has to check for 0
        // before applying.
        PutInChain(*t, 0, pan);
        PutInChain(*t, 2, drive);  // after the 0 code: never reached
        EXPECT_EQ(t->ApplyEffectChain(120), 1);
        EXPECT_EQ(t->autoPanSpeed, 33);
        EXPECT_EQ(Pcm(*t->samples[0]), before);
        EXPECT_TRUE(boxes.boxes.empty());
    }
    {
        CapturedBoxes boxes;
        std::unique_ptr<CTrk> t = ToneTrack(1);
        const std::vector<uint8_t> before = Pcm(*t->samples[0]);
        PutInChain(*t, 0, pan);
        PutInChain(*t, 1, unknown);
        PutInChain(*t, 2, drive);
        EXPECT_EQ(t->ApplyEffectChain(120), 0);
        // The pan from entry 0 stays in force although the chain failed: effects already applied
        // are not undone. The unchanged sample bytes show that the distortion in entry 2 did not
        // run.
        EXPECT_EQ(t->autoPanSpeed, 33);
        EXPECT_EQ(Pcm(*t->samples[0]), before);
        EXPECT_EQ(t->effectsApplied, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "This Effect Not Implemented.");
    }
}

TEST(TrackEffectChain, CodesBeyondTheEighthHaveNoValuesAndAreNotApplied) {
    CDSPEffect pan;
    pan.SetEffectType(19);
    std::unique_ptr<CTrk> t = ToneTrack(1);
    for (int slot = 0; slot < 8; ++slot) {
        // Each entry sets a different speed, 1 to 8, and the last one applied wins. A final speed
        // of 8 shows that the eighth entry was reached.
        pan.fxValue[0] = slot + 1;
        PutInChain(*t, slot, pan);
    }
    t->chainCodes[8] = 9;  // undefined, but past the table's effects
    // Trying the ninth code would return 0, as code 9 is undefined, so a result of 1 means the
    // chain stopped after eight entries.
    EXPECT_EQ(t->ApplyEffectChain(120), 1);
    EXPECT_EQ(t->autoPanSpeed, 8);
}

}  // namespace
}  // namespace korvan
