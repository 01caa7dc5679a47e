/*
 * Pins down a small event record, its archive form, and the track state operations that work on
 * its 16-bit word. The storage tests compare written bytes with a layout built by hand before
 * loading them back, so a writer and reader that agree on a wrong layout still fail. An event is
 * valid only after a complete load of version 1, and a refused or cut load must leave its other
 * fields as they were. The later tests are tables over the state word: first the light and bit
 * functions, then the operations that change the word together with a separate play state.
 */
#include "Engine/korvan_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/archive.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::LoadBytes;
using test::StoreBytes;
using E = CKorvanEvent;

// WriteObject puts a class tag in front of the record. Tests that call Serialize directly get only
// the 20-byte body, so the two forms are not interchangeable as expected bytes.
std::vector<uint8_t> StoreEvent(const CKorvanEvent& event) {
    return StoreBytes([&](CArchive& ar) { ar.WriteObject(&event); });
}

// ReadObjectOf hands over a heap object, which the unique_ptr owns from then on. The number of
// unread bytes goes to left, and a caller that doesn't need it passes null.
std::unique_ptr<CKorvanEvent> LoadEvent(const std::vector<uint8_t>& bytes, uint64_t* left) {
    std::unique_ptr<CKorvanEvent> event;
    uint64_t rest = LoadBytes(bytes, [&](CArchive& ar) { event.reset(ar.ReadObjectOf<E>()); });
    if (left) *left = rest;
    return event;
}

TEST(KorvanEvent, ConstructorsFillTheFields) {
    const E plain;
    EXPECT_EQ(plain.GetVersion(), 1);
    EXPECT_TRUE(plain.IsValid());
    EXPECT_EQ(plain.GetType(), 0);
    EXPECT_EQ(plain.GetTrack(), 0);
    EXPECT_EQ(plain.GetValue(), 0);
    EXPECT_EQ(plain.GetTempo(), 0.0);
    EXPECT_EQ(plain.GetTicks(), 0);

    const E pitch(960, E::typePitch, 11, -7);
    EXPECT_EQ(pitch.GetTicks(), 960);
    EXPECT_EQ(pitch.GetType(), E::typePitch);
    EXPECT_EQ(pitch.GetTrack(), 11);
    EXPECT_EQ(pitch.GetSignedValue(), -7);
    // The value is one 16-bit field with a signed and an unsigned view: -7 is 0x10000 - 7 =
    // 0xFFF9.
    EXPECT_EQ(pitch.GetValue(), 0xFFF9);
    EXPECT_EQ(pitch.GetTempo(), 0.0);
    EXPECT_TRUE(pitch.IsValid());

    const E tempo(4810, E::typeTempo, 123.5);
    EXPECT_EQ(tempo.GetTicks(), 4810);
    EXPECT_EQ(tempo.GetType(), E::typeTempo);
    EXPECT_EQ(tempo.GetTempo(), 123.5);
    // The tempo constructor has no track or value argument, so both must come out as zero rather
    // than unset.
    EXPECT_EQ(tempo.GetTrack(), 0);
    EXPECT_EQ(tempo.GetValue(), 0);
}

// The 18 zeros are ticks (4 bytes), type, track and value (2 each) and the tempo (8). With the
// version word the body is 20 bytes.
TEST(KorvanEventStoredForm, DefaultEventIsVersionThenEighteenZeros) {
    const E event;
    const auto bytes = StoreEvent(event);
    EXPECT_EQ(bytes, Bytes().classTag("CKorvanEvent", 1).u16(1).zeros(18).data);

    // Starts at a value the load cannot give, so the zero checked below must have come from the
    // load itself.
    uint64_t left = 99;
    auto loaded = LoadEvent(bytes, &left);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(loaded->IsValid());
    EXPECT_EQ(loaded->GetVersion(), 1);
    EXPECT_TRUE(loaded->SameEventAs(event));
}

TEST(KorvanEventStoredForm, FieldsInStoredOrder) {
    // body leaves out the class tag, which is the same for each row and is put in front inside the
    // loop.
    struct Case {
        E event;
        std::vector<uint8_t> body;
    };
    // The tempo is stored as a double with its low half first, hence 0 before 0x405EE000. Events
    // without a tempo still store those eight bytes as zeros, so the record length doesn't depend
    // on the type.
    const Case cases[] = {
        // 0x01020304 ticks, type 5, track 7, pitch -3.
        {E(0x01020304, E::typePitch, 7, -3),
         Bytes().u16(1).u32(0x01020304).u16(5).u16(7).u16(0xFFFD).zeros(8).data},
        // Tempo 123.5 is 0x405EE00000000000.
        {E(4810, E::typeTempo, 123.5),
         Bytes().u16(1).u32(4810).u16(2).u16(0).u16(0).u32(0).u32(0x405EE000).data},
        // A state word with every bit the word can hold; negative ticks stay signed.
        {E(-2, E::typeState, 15, 0x031F),
         Bytes().u16(1).u32(0xFFFFFFFE).u16(1).u16(15).u16(0x031F).zeros(8).data},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> expected = Bytes().classTag("CKorvanEvent", 1).data;
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        const auto bytes = StoreEvent(c.event);
        EXPECT_EQ(bytes, expected) << "type " << c.event.GetType();
        auto loaded = LoadEvent(bytes, nullptr);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->IsValid());
        // Equal bytes prove the writer, and this proves the reader: -2 ticks stored as 0xFFFFFFFE
        // must come back as -2.
        EXPECT_TRUE(loaded->SameEventAs(c.event)) << "type " << c.event.GetType();
    }
}

// The version word decides whether anything else is read. With a version other than 1 the reader
// stops after two bytes, keeps the version it saw and marks the event invalid, while the old
// fields stay.
TEST(KorvanEventStoredForm, OtherVersionReadsNothingMoreAndStaysInvalid) {
    const E before(333, E::typeVolume, 4, 90);
    for (uint16_t version : {uint16_t{0}, uint16_t{2}, uint16_t{0xFFFF}}) {
        // The rest of a record that a reader must not take.
        const auto body = Bytes().u16(version).u32(77).u16(3).u16(9).u16(64).zeros(8).data;
        // A fresh copy for each version, since the load and the store below both change the
        // event's version.
        E event = before;
        const uint64_t left = LoadBytes(body, [&](CArchive& ar) { event.Serialize(ar); });
        // The body has 20 bytes and only the 2 of the version are taken, so 18 must be left.
        EXPECT_EQ(left, 18u) << "version " << version;
        EXPECT_FALSE(event.IsValid()) << "version " << version;
        EXPECT_EQ(event.GetVersion(), version);
        EXPECT_TRUE(event.SameEventAs(before)) << "version " << version;

        // Storing it again writes version 1.
        const auto stored = StoreBytes([&](CArchive& ar) { event.Serialize(ar); });
        // These are the fields of before (ticks 333, type 4, track 4, value 90). If the refused
        // record had leaked in, 77, 3, 9 and 64 would show up here.
        EXPECT_EQ(stored, Bytes().u16(1).u32(333).u16(4).u16(4).u16(90).zeros(8).data);
        EXPECT_EQ(event.GetVersion(), 1);
    }
}

TEST(KorvanEventStoredForm, CutAtEveryByteIsEndOfFile) {
    const auto bytes = StoreEvent(E(0x00123456, E::typeTempo, 97.25));
    test::ExpectEndOfFileAtEveryCut(
        bytes, [](CArchive& ar) { std::unique_ptr<E> event(ar.ReadObjectOf<E>()); });

    // A cut body leaves an existing event's fields alone and marks it invalid.
    const E before(12, E::typePan, 3, 100);
    // Calling Serialize on the object itself leaves out the class tag, so the cut positions below
    // count from the version word.
    const auto body = StoreBytes([](CArchive& ar) { E(999, E::typePitch, 8, -24).Serialize(ar); });
    ASSERT_EQ(body.size(), 20u);
    // Stops before the full length, since 20 bytes would load. From cut 2 on the version is
    // already accepted, so a reader that assigned fields as they arrived would show 999 ticks once
    // six bytes were present.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        E event = before;
        const std::vector<uint8_t> part(body.begin(), body.begin() + static_cast<long>(cut));
        EXPECT_THROW(LoadBytes(part, [&](CArchive& ar) { event.Serialize(ar); }), CArchiveException)
            << "cut at " << cut;
        EXPECT_FALSE(event.IsValid());
        EXPECT_TRUE(event.SameEventAs(before)) << "cut at " << cut;
    }
}

// Version and validity describe how this object was last loaded or stored, not the event it holds,
// so a copy must not carry them over.
TEST(KorvanEvent, CopyFromKeepsOwnVersionAndValid) {
    E target(1, E::typeState, 1, 0x0101);
    // Leave the target invalid with version 2 through a load.
    LoadBytes(Bytes().u16(2).data, [&](CArchive& ar) { target.Serialize(ar); });
    ASSERT_FALSE(target.IsValid());

    // The source is valid and has version 1, so copying either property by mistake would be
    // visible in the target.
    const E source(480, E::typeTempo, 140.0);
    target.CopyFrom(source);
    EXPECT_TRUE(target.SameEventAs(source));
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(target.GetVersion(), 2);
}

// The light depends first on bit 0x0001, playing. A silent word gives 6 plus its two slot bits, so
// 0x0300 gives 6 + 3 = 9. A playing word with the key down gives 1, or 5 in a break. With the key
// up, a locked word outside a break gives 2, or 4 with the effect on, and the remaining cases give
// 3.
TEST(KorvanEvent, LightIndexByStateWord) {
    struct Case {
        uint16_t word;
        int light;
    };
    const Case cases[] = {
        {0x0000, 6},
        {0x0100, 7},
        {0x0200, 8},
        {0x0300, 9},
        // Modifier bits of a silent word do not change the slot's light.
        {0x011E, 7},
        {0x0001, 3},
        {0x0301, 3},
        {0x0003, 2},
        {0x0103, 2},
        {0x000B, 4},
        {0x0013, 1},
        {0x0011, 1},
        {0x0019, 1},
        {0x001B, 1},
        {0x0017, 5},
        {0x0015, 5},
        {0x001F, 5},
        {0x0005, 3},
        {0x0007, 3},
        {0x000D, 3},
        {0x000F, 3},
        {0x0009, 3},
        {0x0209, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(E::LightIndexOf(c.word), c.light) << std::hex << c.word;
        // The member form must agree with the static one, so callers may use either a bare word or
        // an event.
        EXPECT_EQ(E(0, E::typeState, 0, c.word).LightIndex(), c.light) << std::hex << c.word;
    }
}

// The results are added up, so a test that returned its masked bit instead of 1 would break the
// sum: 0x031F has exactly seven bits set.
TEST(KorvanEvent, BitTestsGiveZeroOrOne) {
    const E all(0, E::typeState, 0, 0x031F);
    EXPECT_EQ(all.IsPlaying() + all.IsLocked() + all.IsBreakOn() + all.IsFxOn() + all.IsKeyDown() +
                  all.IsLoaded() + all.IsSelected(),
              7);
    const E none(0, E::typeState, 0, 0x00E0);  // only bits no test reads
    EXPECT_EQ(none.IsPlaying() + none.IsLocked() + none.IsBreakOn() + none.IsFxOn() +
                  none.IsKeyDown() + none.IsLoaded() + none.IsSelected(),
              0);
    // 0x0214 is 0x0200 selected, 0x0010 key down and 0x0004 break.
    const E some(0, E::typeState, 0, 0x0214);
    EXPECT_EQ(some.IsBreakOn(), 1);
    EXPECT_EQ(some.IsKeyDown(), 1);
    EXPECT_EQ(some.IsSelected(), 1);
    EXPECT_EQ(some.IsPlaying(), 0);
    EXPECT_EQ(some.IsLoaded(), 0);
}

// Lock, break and effect can change only while bit 0x0001 is set, in both directions: clearing the
// lock of the silent word 0x0102 leaves it as it is. Key, loaded and selected bits change whether
// or not the track plays.
TEST(KorvanEvent, BitChanges) {
    struct Case {
        const char* name;
        void (E::*change)();
        uint16_t before;
        uint16_t after;
    };
    const Case cases[] = {
        {"set playing", &E::SetPlaying, 0x0300, 0x0301},
        {"clear play state keeps slot bits", &E::ClearPlayState, 0x03FF, 0x0300},
        {"lock playing", &E::SetLocked, 0x0101, 0x0103},
        {"lock silent", &E::SetLocked, 0x0110, 0x0110},
        {"unlock playing", &E::ClearLocked, 0x0113, 0x0111},
        {"unlock silent", &E::ClearLocked, 0x0102, 0x0102},
        {"break on playing", &E::SetBreakOn, 0x0101, 0x0105},
        {"break on silent", &E::SetBreakOn, 0x0100, 0x0100},
        {"break off playing", &E::ClearBreakOn, 0x0107, 0x0103},
        {"break off silent", &E::ClearBreakOn, 0x0104, 0x0104},
        {"fx on playing", &E::SetFxOn, 0x0111, 0x0119},
        {"fx on silent", &E::SetFxOn, 0x0200, 0x0200},
        {"fx off playing", &E::ClearFxOn, 0x0109, 0x0101},
        {"fx off silent", &E::ClearFxOn, 0x0108, 0x0108},
        {"key down", &E::SetKeyDown, 0x0100, 0x0110},
        {"key up", &E::ClearKeyDown, 0x0113, 0x0103},
        {"loaded", &E::SetLoaded, 0x0201, 0x0301},
        {"unloaded", &E::ClearLoaded, 0x0313, 0x0213},
        {"selected", &E::SetSelected, 0x0101, 0x0301},
        {"unselected", &E::ClearSelected, 0x0313, 0x0113},
        {"reset", &E::Reset, 0x031F, 0x0000},
    };
    for (const auto& c : cases) {
        // Ticks and track are non-zero so that even Reset, which clears the whole word, is seen to
        // leave them alone.
        E event(5, E::typeState, 2, c.before);
        (event.*c.change)();
        EXPECT_EQ(event.GetValue(), c.after) << c.name;
        EXPECT_EQ(event.GetTicks(), 5) << c.name;
        EXPECT_EQ(event.GetTrack(), 2) << c.name;
    }
}

// Each operation gets the word and the play state by reference and reports what it did. In these
// rows 1 goes with playing on, 0 with a start from the top and 7 with falling silent. No operation
// here sets 4, so a 4 that survives proves the play state was not touched.
TEST(TrackStateOps, EachOperationOnWordAndPlayState) {
    using Op = CTrackStateChange (*)(CKorvanEvent&, uint16_t&);
    struct Case {
        const char* name;
        Op op;
        uint16_t word;
        uint16_t playState;
        uint16_t wordAfter;
        uint16_t playStateAfter;
        bool performed;
    };
    // A break silences a locked track only once its key is up: 0x0103 goes to play state 7, while
    // 0x0113 stays at 1. Key up ends an unlocked track, but a locked one only loses its key bit.
    const Case cases[] = {
        {"start silent", &CTrackStateOps::Start, 0x0100, 4, 0x0101, 1, true},
        {"start keeps modifiers", &CTrackStateOps::Start, 0x0112, 7, 0x0113, 1, true},
        {"stop clears the low byte", &CTrackStateOps::Stop, 0x031F, 1, 0x0300, 7, true},
        {"stop silent", &CTrackStateOps::Stop, 0x0100, 4, 0x0100, 7, true},
        {"key down silent starts from top", &CTrackStateOps::KeyDown, 0x0100, 4, 0x0111, 0, true},
        {"key down playing keeps position", &CTrackStateOps::KeyDown, 0x0103, 1, 0x0113, 1, true},
        {"key down in a break starts from top", &CTrackStateOps::KeyDown, 0x0107, 7, 0x0117, 0,
         true},
        {"key up unlocked clears low byte", &CTrackStateOps::KeyUp, 0x011D, 1, 0x0100, 7, true},
        {"key up locked keeps playing", &CTrackStateOps::KeyUp, 0x0113, 1, 0x0103, 1, true},
        {"key up locked in a break", &CTrackStateOps::KeyUp, 0x0117, 1, 0x0107, 7, true},
        {"lock playing", &CTrackStateOps::Lock, 0x0111, 1, 0x0113, 1, true},
        {"lock silent does nothing", &CTrackStateOps::Lock, 0x0100, 4, 0x0100, 4, false},
        {"unlock playing", &CTrackStateOps::Unlock, 0x0103, 1, 0x0101, 1, true},
        {"unlock silent does nothing", &CTrackStateOps::Unlock, 0x0102, 4, 0x0102, 4, false},
        {"break on held", &CTrackStateOps::BreakOn, 0x0111, 1, 0x0115, 1, true},
        {"break on locked and released", &CTrackStateOps::BreakOn, 0x0103, 1, 0x0107, 7, true},
        {"break on locked and held", &CTrackStateOps::BreakOn, 0x0113, 1, 0x0117, 1, true},
        {"break on silent does nothing", &CTrackStateOps::BreakOn, 0x0100, 4, 0x0100, 4, false},
        {"break off unlocked", &CTrackStateOps::BreakOff, 0x0115, 0, 0x0111, 0, true},
        {"break off locked resumes", &CTrackStateOps::BreakOff, 0x0107, 7, 0x0103, 1, true},
        {"break off silent does nothing", &CTrackStateOps::BreakOff, 0x0104, 4, 0x0104, 4, false},
        {"fx on playing", &CTrackStateOps::PitchEffectOn, 0x0101, 1, 0x0109, 1, true},
        {"fx on silent does nothing", &CTrackStateOps::PitchEffectOn, 0x0100, 4, 0x0100, 4, false},
        {"fx off playing", &CTrackStateOps::PitchEffectOff, 0x0119, 1, 0x0111, 1, true},
        {"fx off silent does nothing", &CTrackStateOps::PitchEffectOff, 0x0108, 4, 0x0108, 4,
         false},
    };
    for (const auto& c : cases) {
        E state(0, E::typeState, 0, c.word);
        uint16_t playState = c.playState;
        const CTrackStateChange change = c.op(state, playState);
        EXPECT_EQ(state.GetValue(), c.wordAfter) << c.name;
        EXPECT_EQ(playState, c.playStateAfter) << c.name;
        EXPECT_EQ(change.performed, c.performed) << c.name;
        // Performed and changed are separate answers. Stopping the silent word 0x0100 counts as
        // performed and moves the play state from 4 to 7, yet the word stays the same.
        EXPECT_EQ(change.wordChanged, c.word != c.wordAfter) << c.name;
        EXPECT_EQ(change.playStateChanged, c.playState != c.playStateAfter) << c.name;
    }
}

}  // namespace
}  // namespace korvan
