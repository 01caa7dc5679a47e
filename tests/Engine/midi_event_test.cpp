/*
 * Tests MIDI events and the list that holds them, from raw message bytes through decoding and text
 * to the archive form. One helper builds events from bytes, and two tables pair such bytes with
 * the expected fields and descriptions. Messages of up to three bytes sit inside the event and
 * longer ones in a block of their own, so copying, assignment and the setters are tried on both
 * forms. The list works on pointers to events that the tests keep on the stack.
 */
#include "Engine/midi_event.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/midi_event_list.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

// The vector is gone once this returns, yet later reads still find the message, so SetMessage has
// to copy the bytes and must not keep the pointer. The length is narrowed to 16 bits, so a fixture
// may hold at most 65535 bytes.
CMidiEvent MakeEvent(int32_t ticks, std::vector<uint8_t> bytes) {
    CMidiEvent e;
    e.ticks = ticks;
    e.SetMessage(static_cast<uint16_t>(bytes.size()), bytes.data());
    return e;
}

std::vector<uint8_t> Sysex10() {
    return {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x11, 0xF7};
}

TEST(MidiEvent, NewEventIsEmpty) {
    CMidiEvent e;
    EXPECT_EQ(e.Length(), 0);
    EXPECT_EQ(e.ticks, 0);
    EXPECT_FALSE(e.HasLongMessage());
    EXPECT_EQ(e.Status(), 0);
    EXPECT_EQ(e.Data1(), 0);
    EXPECT_EQ(e.Data2(), 0);
}

// Expected decoding of one message. Below 0xF0 the type is the high half of the status byte and
// the channel the low half, so 0x93 gives 0x90 and 3. From 0xF0 on the type is the whole byte, and
// the channel is 0xFF except for 0xF0 itself, which gives 0.
struct TypeCase {
    std::vector<uint8_t> bytes;
    uint8_t type, channel, data1, data2;
};

TEST(MidiEvent, TypeChannelAndDataByStatus) {
    const std::vector<TypeCase> cases = {
        {{0x93, 0x3C, 0x64}, 0x90, 3, 0x3C, 0x64},
        {{0x8F, 0x01, 0x02}, 0x80, 15, 0x01, 0x02},
        {{0xC4, 0x05}, 0xC0, 4, 0x05, 0x00},
        {Sysex10(), 0xF0, 0, 0x43, 0x10},  // long message: its bytes 2 and 3
        {{0xF8}, 0xF8, 0xFF, 0, 0},
        {{0xF1, 0x22}, 0xF1, 0xFF, 0x22, 0},
        {{0xFF, 0x01, 0x61, 0x62, 0x63}, 0xFF, 0xFF, 0x01, 0x61},
        {{0x7F, 0x10, 0x20}, 0x70, 15, 0x10, 0x20},
    };
    for (const auto& c : cases) {
        CMidiEvent e = MakeEvent(0, c.bytes);
        SCOPED_TRACE(testing::Message() << "status " << std::hex << int(c.bytes[0]));
        EXPECT_EQ(e.Type(), c.type);
        EXPECT_EQ(e.Channel(), c.channel);
        // A data byte that the message lacks reads as 0: C4 05 gives 5 and then 0.
        EXPECT_EQ(e.Data1(), c.data1);
        EXPECT_EQ(e.Data2(), c.data2);
        EXPECT_EQ(e.Length(), c.bytes.size());
        EXPECT_EQ(e.HasLongMessage(), c.bytes.size() > 3);
    }
}

struct DescribeCase {
    int32_t ticks;
    std::vector<uint8_t> bytes;
    std::string text;
};

// Ticks open the text of channel messages and are left out for system ones, so F2 at tick 13 shows
// no 13. For FF the number in brackets is the length less the two leading bytes: five bytes give
// Meta(3). The content is printed for types 1 and 3 but not for 81 or 47. A status under 0x80
// counts as undefined here, although Type() still returns its high half.
TEST(MidiEvent, DescriptionByType) {
    const std::vector<DescribeCase> cases = {
        {1234, {0x83, 60, 100}, "1234 Chan 3 NoteOff Key 60 Vel 100"},
        {480, {0x90, 64, 127}, "480 Chan 0 NoteOn Key 64 Vel 127"},
        {-5, {0x9A, 1, 2}, "-5 Chan 10 NoteOn Key 1 Vel 2"},
        {7, {0xA1, 61, 70}, "7 Chan 1 PolyAftertouch Key 61 Vel 70 "},
        {8, {0xB2, 7, 99}, "8 Chan 2 ControlChange Controller 7 Val 99"},
        {9, {0xC4, 5}, "9 Chan 4 ProgramChange Patch 5"},
        {10, {0xD5, 33}, "10 Chan 5 ChannelAftertouch Val 33"},
        {11, {0xE6, 0x40, 0x12}, "11 Chan 6 PitchChange hi 64 lo 18"},
        {12, Sysex10(), "Sysex "},
        {13, {0xF1, 0x10}, "F1"},
        {13, {0xF2, 0x10, 0x20}, "SongPos lsb: 16 msb: 32"},
        {13, {0xF3, 7}, "SongSelect Song 7"},
        {13, {0xF4}, "F4"},
        {13, {0xF5}, "F5"},
        {13, {0xF6}, "TuneRequest"},
        {13, {0xF7}, "EOX "},
        {13, {0xF8}, "F8"},
        {13, {0xF9}, "F9"},
        {13, {0xFA}, "FA"},
        {13, {0xFB}, "FB"},
        {13, {0xFC}, "FC"},
        {13, {0xFD}, "FD"},
        {13, {0xFE}, "FE"},
        {14, {0xFF, 0x01, 0x61, 0x62, 0x63}, "Meta(3): type: 1, abc"},
        {14, {0xFF, 0x03, 'L', 'e', 'a', 'd'}, "Meta(4): type: 3, Lead"},
        {14, {0xFF, 0x51, 0x07, 0xA1, 0x20}, "Meta(3): type: 81, "},
        {14, {0xFF, 0x2F, 0x00}, "Meta(1): type: 47, "},
        {15, {0x00, 0x00, 0x00}, "undefined MIDI message"},
        {15, {0x42, 0x10, 0x20}, "undefined MIDI message"},
    };
    for (const auto& c : cases) {
        CMidiEvent e = MakeEvent(c.ticks, c.bytes);
        EXPECT_EQ(e.Describe(), c.text) << "status " << std::hex << int(c.bytes[0]);
    }
}

TEST(MidiEvent, DumpLine) {
    std::ostringstream out;
    MakeEvent(1234, {0x83, 60, 100}).Dump(out);
    MakeEvent(5, {0xFF, 0x01, 0x61, 0x62, 0x63}).Dump(out);
    EXPECT_EQ(out.str(),
              "Ticks: 1234 | msg(3):1234 Chan 3 NoteOff Key 60 Vel 100\n"
              "Ticks: 5 | msg(5):Meta(3): type: 1, abc\n");
}

TEST(MidiEvent, CopiedLongMessageHasItsOwnBlock) {
    const auto sysex = Sysex10();
    CMidiEvent original = MakeEvent(960, sysex);
    CMidiEvent copy(original);
    CMidiEvent assigned = MakeEvent(1, {0xFF, 0x01, 'x', 'y', 'z', 'w'});  // its block is released
    assigned = original;
    // Both ways of copying must give equal bytes at another address. With a shared block,
    // replacing the message of one event would change or free it under the others.
    for (const CMidiEvent* e : {&copy, &assigned}) {
        EXPECT_EQ(e->ticks, 960);
        ASSERT_EQ(e->Length(), 10);
        EXPECT_NE(e->MessageBytes(), original.MessageBytes());
        EXPECT_EQ(std::vector<uint8_t>(e->MessageBytes(), e->MessageBytes() + 10), sysex);
    }
    // Replacing the original's message leaves the copies alone.
    original.SetMessage(3, std::vector<uint8_t>{0x90, 1, 2}.data());
    EXPECT_FALSE(original.HasLongMessage());
    EXPECT_EQ(copy.Data1(), 0x43);
    // A short copy over a long one drops the block.
    copy = original;
    EXPECT_FALSE(copy.HasLongMessage());
    EXPECT_EQ(copy.Type(), 0x90);
}

TEST(MidiEvent, GetMessageCopiesLengthAndBytes) {
    const auto sysex = Sysex10();
    CMidiEvent e = MakeEvent(0, sysex);
    std::vector<uint8_t> out(16, 0xAA);
    uint16_t length = 0;
    EXPECT_EQ(e.GetMessage(length, out.data(), out.size()), 10u);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10), sysex);
    // The byte after the message keeps its fill value, which shows that the copy stops at the
    // message length of 10 and not at the buffer size of 16.
    EXPECT_EQ(out[10], 0xAA);
    // A short buffer takes what fits.
    uint8_t small[3];
    EXPECT_EQ(e.GetMessage(length, small, 3), 3u);
    EXPECT_EQ(small[2], 0x10);
}

// The setters leave the length as it was: the two-byte message returns 9 from Data2() while
// Length() is still 2. On a long message the getters read the block, so a value set inline does
// not show.
TEST(MidiEvent, SettersWriteInlineBytesOnly) {
    CMidiEvent e = MakeEvent(0, {0xC4, 5});
    e.SetStatus(0x91);
    e.SetData1(60);
    e.SetData2(9);
    EXPECT_EQ(e.Length(), 2);
    EXPECT_EQ(e.Type(), 0x90);
    EXPECT_EQ(e.Data2(), 9);

    CMidiEvent longEvent = MakeEvent(0, Sysex10());
    longEvent.SetData1(0x01);
    EXPECT_EQ(longEvent.Data1(), 0x43);  // the long message is unchanged
    EXPECT_EQ(longEvent.Length(), 10);
}

TEST(MidiEvent, StoresOnlyItsClassTag) {
    CMidiEvent e = MakeEvent(77, {0x90, 60, 100});
    // Neither the ticks nor the message bytes reach the archive, so the event loaded below comes
    // back empty.
    auto bytes = test::StoreBytes([&](CArchive& ar) { ar.WriteObject(&e); });
    EXPECT_EQ(bytes, test::Bytes().classTag("CMidiEvent", 9).data);
    test::LoadBytes(bytes, [](CArchive& ar) {
        std::unique_ptr<CMidiEvent> loaded(ar.ReadObjectOf<CMidiEvent>());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->Length(), 0);
    });
}

TEST(MidiEventList, KeepsOrderAndDumpsInOrder) {
    CMidiEvent a = MakeEvent(0, {0x90, 60, 100});
    CMidiEvent b = MakeEvent(240, {0x80, 60, 0});
    CMidiEvent c = MakeEvent(120, {0xB0, 7, 90});
    std::ostringstream out;
    {
        // The inner block ends the list's life while a, b and c still exist, so a list that
        // destroyed its entries would be caught by the check on a that follows.
        CMidiEventList list;
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(list.Add(&a), 0u);
        EXPECT_EQ(list.Add(&b), 1u);
        list.InsertAt(1, &c);
        ASSERT_EQ(list.GetSize(), 3u);
        EXPECT_EQ(list[1], &c);
        list.Dump(out);
        list.RemoveAt(0);
        EXPECT_EQ(list.GetAt(0), &c);
        EXPECT_THROW(list.RemoveAt(5), std::out_of_range);
    }
    // The list did not own the events.
    EXPECT_EQ(a.Data1(), 60);
    EXPECT_EQ(out.str(),
              "Ticks: 0 | msg(3):0 Chan 0 NoteOn Key 60 Vel 100\n"
              "Ticks: 120 | msg(3):120 Chan 0 ControlChange Controller 7 Val 90\n"
              "Ticks: 240 | msg(3):240 Chan 0 NoteOff Key 60 Vel 0\n");
}

TEST(MidiEventList, StoredFormAndLoad) {
    CMidiEvent a = MakeEvent(0, {0x90, 60, 100});
    CMidiEvent b = MakeEvent(240, {0x80, 60, 0});
    CMidiEventList list;
    list.Add(&a);
    list.Add(&b);
    // The events differ in ticks and bytes, yet each adds just its class to the stored form. The
    // second is the single number 0x8001: the reference bit 0x8000 with class number 1.
    auto bytes = test::StoreBytes([&](CArchive& ar) { list.Serialize(ar); });
    // Count, the first event with its class, the second by class reference.
    EXPECT_EQ(bytes, test::Bytes().u16(2).classTag("CMidiEvent", 9).u16(0x8001).data);

    CMidiEventList loaded;
    test::LoadBytes(bytes, [&](CArchive& ar) { loaded.Serialize(ar); });
    ASSERT_EQ(loaded.GetSize(), 2u);
    EXPECT_NE(loaded[0], loaded[1]);
    test::ExpectEndOfFileAtEveryCut(bytes, [](CArchive& ar) {
        CMidiEventList l;
        l.Serialize(ar);
    });
}

}  // namespace
}  // namespace korvan
