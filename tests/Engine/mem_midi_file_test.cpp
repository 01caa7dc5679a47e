/*
 * Checks an in-memory stream of timed MIDI records against exact bytes. The stream is a four-byte
 * length word, high byte first, followed by records made of a variable-length absolute time and
 * three message bytes. The usual order is Reset, writes, Finalise to fill in the length, and then
 * Rewind before reading; Rewind refuses a stream without records. The archive tests put a 16-byte
 * header in front of the stream and damage it in various ways. Several tests run inside small
 * memory pools to show what is allocated and where it is returned.
 */
#include "Engine/mem_midi_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/midi_event.h"
#include "platform/errors.h"
#include "platform/v_global.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;

// A stream that has never been written has a null buffer, which becomes an empty vector here. The
// result is a copy, so it can be compared after later writes to the stream.
Bytes StreamBytes(const CMemMidiFile& s) {
    return s.Bytes() ? Bytes(s.Bytes(), s.Bytes() + s.Size()) : Bytes();
}

// The low four bits of status carry the channel. The defaulted comparison lets whole vectors of
// records be compared at once.
struct Record {
    uint32_t time;
    uint8_t status, data1, data2;
    bool operator==(const Record&) const = default;
};

// A finalised pattern stream holding `records`.
void Fill(CMemMidiFile& s, const std::vector<Record>& records) {
    // Reset drops earlier content, so the same stream can be filled more than once.
    s.Reset(0, 1, 480);
    for (const auto& r : records) s.WriteRecord(r.time, r.status, r.data1, r.data2);
    s.Finalise();
}

// Starts at the current position, so callers rewind first unless they want only the rest. A false
// from ReadRecord means either the end or a cut record; ErrorText tells the two apart.
std::vector<Record> ReadAll(CMemMidiFile& s) {
    std::vector<Record> out;
    uint32_t t;
    uint8_t m[3];
    while (s.ReadRecord(t, m)) out.push_back({t, m[0], m[1], m[2]});
    return out;
}

// Three notes on two channels with controller traffic between them.
std::vector<Record> ShapedPattern() {
    // The times are absolute ticks, not distances. Note-ons stand at 0, 480 and 1000 and the last
    // record at 1200, which the counting and length tests below rely on.
    return {{0, 0x90, 60, 100}, {0, 0xB0, 7, 90},     {240, 0x80, 60, 0},  {480, 0x91, 62, 80},
            {720, 0x81, 62, 0}, {1000, 0x90, 64, 70}, {1100, 0xE0, 0, 64}, {1200, 0x80, 64, 0}};
}

// The stored form of a stream, built field by field.
test::Bytes StoredForm(uint16_t grow, uint32_t capacity, uint32_t size, uint16_t format,
                       uint16_t ntrks, uint16_t ppq) {
    // Gives only the header, 2 + 4 + 4 + 2 + 2 + 2 = 16 bytes. The caller appends the stream
    // bytes, and can so make them disagree with the size field.
    test::Bytes b;
    b.u16(grow).u32(capacity).u32(size).u16(format).u16(ntrks).u16(ppq);
    return b;
}

void Load(CMemMidiFile& s, const Bytes& bytes) {
    test::LoadBytes(bytes, [&](CArchive& ar) { s.Serialize(ar); });
}

// The stream is not const because the same Serialize both stores and loads.
Bytes Store(CMemMidiFile& s) {
    return test::StoreBytes([&](CArchive& ar) { s.Serialize(ar); });
}

// No buffer exists until the first Reset, and without one Rewind must report false instead of
// reading a length word.
TEST(MemMidiFile, NewStream) {
    CMemMidiFile s;
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Bytes(), nullptr);
    EXPECT_EQ(s.GetGrowSize(), 1024u);
    EXPECT_EQ(s.GetFormat(), 0);
    EXPECT_EQ(s.GetNtrks(), 0);
    EXPECT_EQ(s.GetPpq(), 480);
    EXPECT_FALSE(s.HasEvents());
    EXPECT_FALSE(s.Rewind());
}

TEST(MemMidiFile, ResetWriteFinaliseBytes) {
    CMemMidiFile s;
    s.Reset(0, 1, 480);
    // Reset writes a zero length word at once and stands behind it. Four bytes therefore still
    // count as a stream without events.
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.Position(), 4u);
    EXPECT_EQ(StreamBytes(s), (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(s.HasEvents());
    EXPECT_FALSE(s.Rewind());

    const uint8_t msg[3] = {0x90, 0x3C, 0x64};
    s.WriteRecord(0, msg);
    s.Finalise();
    // The length word counts what follows it, one time byte and three message bytes, and not its
    // own four bytes.
    EXPECT_EQ(StreamBytes(s), (Bytes{0x00, 0x00, 0x00, 0x04, 0x00, 0x90, 0x3C, 0x64}));
    EXPECT_EQ(s.Position(), 4u);  // just after the length word
    EXPECT_TRUE(s.HasEvents());
    // Eight bytes are in use, but the buffer grows by whole steps and the default step is 1024.
    EXPECT_EQ(s.Capacity(), 1024u);
    EXPECT_EQ(s.GetNtrks(), 1);

    // A second reset empties the stream and keeps its buffer.
    s.Reset(1, 2, 96);
    EXPECT_EQ(StreamBytes(s), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(s.GetFormat(), 1);
    EXPECT_EQ(s.GetPpq(), 96);
    EXPECT_EQ(s.Capacity(), 1024u);
}

// A time is split into groups of seven bits, highest first, with the top bit set on each byte but
// the last. 128 is 1 * 128 + 0 and gives 81 00; 16383 is 127 * 128 + 127 and gives FF 7F. The
// cases sit on both sides of each change in length up to three bytes, and end at the largest
// 28-bit time.
TEST(MemMidiFile, VariableLengthTimes) {
    struct Case {
        uint32_t time;
        Bytes encoded;
    };
    const std::vector<Case> cases = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        CMemMidiFile s;
        Fill(s, {{c.time, 0x92, 0x30, 0x40}});
        // Three message bytes follow the time, so time 128 with its two bytes gives a length of 5.
        Bytes expected = {0, 0, 0, uint8_t(c.encoded.size() + 3)};
        expected.insert(expected.end(), c.encoded.begin(), c.encoded.end());
        expected.insert(expected.end(), {0x92, 0x30, 0x40});
        EXPECT_EQ(StreamBytes(s), expected);

        ASSERT_TRUE(s.Rewind());
        EXPECT_EQ(s.Remaining(), int32_t(c.encoded.size() + 3));
        EXPECT_EQ(ReadAll(s), (std::vector<Record>{{c.time, 0x92, 0x30, 0x40}}));
        EXPECT_EQ(s.Remaining(), 0);
        EXPECT_EQ(s.ErrorText(), "");
    }
}

TEST(MemMidiFile, ReadsBackWhatWasWritten) {
    CMemMidiFile s;
    Fill(s, ShapedPattern());
    s.SetPpq(96);
    ASSERT_TRUE(s.Rewind());
    EXPECT_EQ(s.GetPpq(), 480);  // a rewind sets the ppq back
    EXPECT_EQ(ReadAll(s), ShapedPattern());
    EXPECT_EQ(s.Position(), s.Size());
    // Asking again at the end must go on returning false without adding an error text.
    uint32_t t = 99;
    uint8_t m[3];
    EXPECT_FALSE(s.ReadRecord(t, m));
    EXPECT_EQ(s.ErrorText(), "");  // a clean end is no error
}

TEST(MemMidiFile, ReadEventGivesThreeByteInlineEvent) {
    CMemMidiFile s;
    Fill(s, {{1000, 0x95, 61, 33}});
    ASSERT_TRUE(s.Rewind());
    CMidiEvent e;
    // The event starts out holding a seven-byte message, so the read has to replace a long message
    // with an inline one. Status 0x95 then splits into type 0x90 and channel 5.
    const Bytes sysex = {0xF0, 1, 2, 3, 4, 5, 0xF7};
    e.SetMessage(uint16_t(sysex.size()), sysex.data());
    ASSERT_TRUE(s.ReadEvent(e));
    EXPECT_EQ(e.ticks, 1000);
    EXPECT_EQ(e.Length(), 3);
    EXPECT_FALSE(e.HasLongMessage());
    EXPECT_EQ(e.Type(), 0x90);
    EXPECT_EQ(e.Channel(), 5);
    EXPECT_EQ(e.Data1(), 61);
    EXPECT_EQ(e.Data2(), 33);
    EXPECT_FALSE(s.ReadEvent(e));
}

// Each missing byte adds one more "Premature EOF" to the error text. A time byte of 0x81 announces
// a second byte, so one is missing; after a time and a status two data bytes are missing; after a
// time alone, all three message bytes are.
TEST(MemMidiFile, CutOffRecordIsPrematureEof) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t complete;  // whole records before the cut
        std::string error;
    };
    const std::vector<Case> cases = {
        {"time cut", {0, 0, 0, 5, 0x00, 0x90, 0x3C, 0x64, 0x81}, 1, "Premature EOF"},
        {"message cut",
         {0, 0, 0, 6, 0x00, 0x90, 0x3C, 0x64, 0x10, 0x80},
         1,
         "Premature EOFPremature EOF"},
        {"only a time", {0, 0, 0, 1, 0x05}, 0, "Premature EOFPremature EOFPremature EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WriteRecord writes whole records, so the cut streams are brought in through the stored
        // form. Their length words match the bytes present, which puts the cut inside the record
        // and not in the header.
        auto stored = StoredForm(1024, 1024, uint32_t(c.stream.size()), 0, 1, 480);
        stored.data.insert(stored.data.end(), c.stream.begin(), c.stream.end());
        CMemMidiFile s;
        Load(s, stored.data);
        ASSERT_TRUE(s.Rewind());
        EXPECT_EQ(ReadAll(s).size(), c.complete);
        EXPECT_EQ(s.ErrorText(), c.error);
        EXPECT_EQ(s.Position(), s.Size());
        // A rewind clears the reading state.
        s.Rewind();
        EXPECT_EQ(s.ErrorText(), "");
    }
}

// The answer is the time of the next note-on of any channel, velocity 0 included. If none follows,
// the last known time is rounded up to a bar of 4 * 480 = 1920 ticks: 1000 becomes 1920, while
// 3840 is already whole and stays.
TEST(MemMidiFile, NextNoteOnTime) {
    struct Case {
        const char* name;
        std::vector<Record> records;
        int readFirst;  // records read before asking
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"no note-on, rounded up", {{0, 0x90, 60, 100}, {1000, 0x80, 60, 0}}, 1, 1920},
        {"no note-on, whole bar", {{0, 0x90, 60, 100}, {3840, 0x80, 60, 0}}, 1, 3840},
        {"next note-on",
         {{0, 0x90, 60, 100}, {960, 0x80, 60, 0}, {1500, 0x93, 62, 90}, {1700, 0x90, 1, 1}},
         1,
         1500},
        {"velocity 0 note-on counts", {{0, 0x90, 60, 100}, {500, 0x90, 60, 0}}, 1, 500},
        {"from the start", {{240, 0x90, 60, 100}}, 0, 240},
        {"nothing left: last read rounded", {{0, 0x90, 60, 100}, {1000, 0x80, 60, 0}}, 2, 1920},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemMidiFile s;
        Fill(s, c.records);
        ASSERT_TRUE(s.Rewind());
        uint32_t t;
        uint8_t m[3];
        for (int i = 0; i < c.readFirst; ++i) ASSERT_TRUE(s.ReadRecord(t, m));
        // The search reads ahead, so it has to put back both the position and the remaining count.
        // Restoring only one would make the next read stop too early or run too far.
        const uint32_t position = s.Position();
        const int32_t remaining = s.Remaining();
        EXPECT_EQ(s.NextNoteOnTime(), c.expected);
        EXPECT_EQ(s.Position(), position);
        EXPECT_EQ(s.Remaining(), remaining);
        // Reading goes on where it stood.
        auto rest = ReadAll(s);
        EXPECT_EQ(rest.size(), c.records.size() - c.readFirst);
    }
}

// The limit is inclusive, so 479 counts one note-on and 480 counts two. A limit of 0 means no
// limit and gives all three, not just the one at time 0.
TEST(MemMidiFile, CountNoteOnsByLimit) {
    CMemMidiFile s;
    Fill(s, ShapedPattern());  // note-ons at 0, 480, 1000
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0, 3}, {1, 1}, {479, 1}, {480, 2}, {999, 2}, {1000, 3}, {100000, 3}};
    for (auto [limit, count] : cases) EXPECT_EQ(s.CountNoteOns(limit), count) << limit;
    CMemMidiFile empty;
    empty.Reset(0, 1, 480);
    EXPECT_EQ(empty.CountNoteOns(0), 0u);
}

// A note lasts until the next note-on, not until its own note-off: the first is released at 240
// but gets length 480. The second gets 1000 - 480 = 520, and the last 1920 - 1000 = 920.
TEST(MemMidiFile, NextNoteGivesTimeLengthAndKey) {
    CMemMidiFile s;
    Fill(s, ShapedPattern());
    ASSERT_TRUE(s.Rewind());
    struct Note {
        uint32_t on, length;
        uint8_t key;
        bool operator==(const Note&) const = default;
    };
    std::vector<Note> notes;
    Note n;
    while (s.NextNote(n.on, n.length, n.key)) notes.push_back(n);
    // The last note lasts to the end of its bar.
    EXPECT_EQ(notes, (std::vector<Note>{{0, 480, 60}, {480, 520, 62}, {1000, 920, 64}}));
}

TEST(MemMidiFile, NoteOnTimesAppendUpToLimit) {
    CMemMidiFile s;
    Fill(s, ShapedPattern());
    // The 7 stands for a caller's earlier entries, which must stay in front of the new times.
    std::vector<uint32_t> times = {7};
    EXPECT_TRUE(s.NoteOnTimes(times, 480));
    EXPECT_EQ(times, (std::vector<uint32_t>{7, 0, 480}));
    times.clear();
    // As with counting, limit 0 means no limit here.
    EXPECT_TRUE(s.NoteOnTimes(times, 0));
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 480, 1000}));
}

// The last time counts for any kind of record, here a note-off at 1200. Finding it moves the
// stream to its end, so a caller that wants to read afterwards has to rewind.
TEST(MemMidiFile, LastTime) {
    CMemMidiFile s;
    Fill(s, ShapedPattern());
    EXPECT_EQ(s.LastTime(), 1200u);
    EXPECT_EQ(s.Position(), s.Size());
    CMemMidiFile empty;
    empty.Reset(0, 1, 480);
    EXPECT_EQ(empty.LastTime(), 0u);
}

TEST(MemMidiFile, GrowsByWholeStepsKeepingBytes) {
    CMemMidiFile s;
    s.SetGrowSize(16);
    s.Reset(0, 1, 480);
    EXPECT_EQ(s.Capacity(), 16u);
    Bytes expected = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t time = i * 100;  // one and two byte times
        s.WriteRecord(time, uint8_t(0x90 | (i & 15)), uint8_t(i), uint8_t(127 - i));
        // The largest time is 39 * 100 = 3900, below 16384, so two bytes are enough and no third
        // group needs handling here.
        if (time >= 128) expected.push_back(uint8_t(0x80 | (time >> 7)));
        expected.push_back(uint8_t(time & 0x7F));
        expected.insert(expected.end(), {uint8_t(0x90 | (i & 15)), uint8_t(i), uint8_t(127 - i)});
        // Capacity is the size rounded up to a multiple of 16, checked after each write: 16 bytes
        // stay at 16 and 17 need 32. Growing too early would fail as well as growing too late.
        ASSERT_EQ(s.Capacity(), (s.Size() + 15) / 16 * 16) << "record " << i;
    }
    EXPECT_EQ(StreamBytes(s), expected);
    EXPECT_GT(s.Capacity(), 16u * 5);

    // One write that needs several steps at once.
    CMemMidiFile t;
    // With steps of 3, the length word already needs two steps, giving 6. The record adds four
    // time bytes and three message bytes, so 11 bytes are needed and the buffer goes from 6 to 12
    // in one write.
    t.SetGrowSize(3);
    t.Reset(0, 1, 480);
    EXPECT_EQ(t.Capacity(), 6u);
    t.WriteRecord(0x0FFFFFFF, 0x90, 1, 2);
    EXPECT_EQ(t.Size(), 11u);
    EXPECT_EQ(t.Capacity(), 12u);
}

// The refused rewind must leave the position behind the length word. If it moved to 0, the next
// record would be written over those four bytes.
TEST(MemMidiFile, WriteAfterRewindOfEmptyStreamKeepsLengthWord) {
    CMemMidiFile s;
    s.Reset(0, 1, 480);
    EXPECT_FALSE(s.Rewind());
    s.WriteRecord(0, 0x90, 60, 100);
    s.Finalise();
    EXPECT_EQ(StreamBytes(s), (Bytes{0, 0, 0, 4, 0x00, 0x90, 60, 100}));
}

// The message has two bytes, yet three are written, with the unused one as zero, since the reader
// takes three for each record. 200 ticks are 1 * 128 + 72, so the time is 81 48 and the length
// comes to 5.
TEST(MemMidiFile, WriteEventWritesTicksAndInlineBytes) {
    CMemMidiFile s;
    s.Reset(0, 1, 480);
    CMidiEvent e;
    const uint8_t program[2] = {0xC3, 0x05};
    e.SetMessage(2, program);
    e.ticks = 200;
    s.WriteEvent(e);
    s.Finalise();
    EXPECT_EQ(StreamBytes(s), (Bytes{0, 0, 0, 5, 0x81, 0x48, 0xC3, 0x05, 0x00}));
}

// A record has room for three message bytes only, so a five-byte message must stop the program
// instead of being shortened. The same goes for a null event. The dot in the pattern matches any
// one character, so either path separator fits.
TEST(MemMidiFileDeathTest, WritingALongEventIsAProgrammingError) {
    CMemMidiFile s;
    s.Reset(0, 1, 480);
    CMidiEvent e;
    const uint8_t sysex[5] = {0xF0, 1, 2, 3, 0xF7};
    e.SetMessage(5, sysex);
    EXPECT_DEATH(s.WriteEvent(e), "Engine.Cmemmf");
    EXPECT_DEATH(s.WriteEvent(static_cast<const CMidiEvent*>(nullptr)), "Engine.Cmemmf");
}

TEST(MemMidiFile, StoredFormIsByteExact) {
    CMemMidiFile s;
    Fill(s, {{0, 0x90, 0x3C, 0x64}, {480, 0x80, 0x3C, 0x00}});
    // Set after filling, so the buffer keeps the capacity of 1024 it got from the default step.
    s.SetGrowSize(0x12345);  // only the low 16 bits are kept
    s.SetFormat(1);
    s.SetNtrks(3);
    s.SetPpq(96);
    const Bytes bytes = Store(s);
    // Size 13 is the length word plus records of 4 and 5 bytes. The second time takes two bytes,
    // since 480 is 3 * 128 + 96, or 83 60, which makes the length word 9.
    auto expected = StoredForm(0x2345, 1024, 13, 1, 3, 96);
    expected.raw({0, 0, 0, 9, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00});
    EXPECT_EQ(bytes, expected.data);

    CMemMidiFile loaded;
    Load(loaded, bytes);
    EXPECT_TRUE(loaded.IsValid());
    // A load leaves the position on the length word, so a rewind has to come before the first
    // read.
    EXPECT_EQ(loaded.Position(), 0u);
    EXPECT_EQ(loaded.Capacity(), 1024u);
    EXPECT_EQ(loaded.GetGrowSize(), 0x2345u);
    EXPECT_EQ(loaded.GetFormat(), 1);
    EXPECT_EQ(loaded.GetNtrks(), 3);
    EXPECT_EQ(loaded.GetPpq(), 96);
    EXPECT_EQ(StreamBytes(loaded), StreamBytes(s));
    EXPECT_EQ(Store(loaded), bytes);
    ASSERT_TRUE(loaded.Rewind());
    EXPECT_EQ(ReadAll(loaded).size(), 2u);
}

TEST(MemMidiFile, StoredBytesFollowPendingFieldsAcrossTheStoreBuffer) {
    // Enough other data before the stream that the archive holds pending bytes.
    CMemMidiFile s;
    s.SetGrowSize(64);
    s.Reset(0, 1, 480);
    // Gives 9985 bytes: the length word, 19 records of four bytes with times up to 126, and 1981
    // of five bytes.
    for (uint32_t i = 0; i < 2000; ++i) s.WriteRecord(i * 7, 0x90, uint8_t(i & 0x7F), 0x40);
    s.Finalise();
    const Bytes bytes = test::StoreBytes([&](CArchive& ar) {
        // The dword and the word frame the stream. If its bytes were written ahead of the pending
        // dword, or the wrong number of them were read back, one of the two would come out
        // changed.
        ar.WriteDword(0xA1B2C3D4);
        s.Serialize(ar);
        ar.WriteWord(0xBEEF);
    });
    uint32_t before = 0;
    uint16_t after = 0;
    CMemMidiFile loaded;
    EXPECT_EQ(test::LoadBytes(bytes,
                              [&](CArchive& ar) {
                                  before = ar.ReadDword();
                                  loaded.Serialize(ar);
                                  after = ar.ReadWord();
                              }),
              0u);
    EXPECT_EQ(before, 0xA1B2C3D4u);
    EXPECT_EQ(after, 0xBEEF);
    EXPECT_EQ(StreamBytes(loaded), StreamBytes(s));
}

// A stream without a buffer stores just the 16-byte header. Loading that over a filled stream must
// drop the old content and its capacity, not merely set the size to zero.
TEST(MemMidiFile, EmptyStoredStreamLoadsValidAndEmpty) {
    CMemMidiFile empty;
    const Bytes bytes = Store(empty);
    EXPECT_EQ(bytes, StoredForm(1024, 0, 0, 0, 0, 480).data);

    CMemMidiFile s;
    Fill(s, ShapedPattern());
    Load(s, bytes);
    EXPECT_TRUE(s.IsValid());
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_FALSE(s.HasEvents());
    EXPECT_FALSE(s.Rewind());
    // It can be written again.
    Fill(s, {{5, 0x90, 1, 2}});
    EXPECT_EQ(StreamBytes(s), (Bytes{0, 0, 0, 4, 5, 0x90, 1, 2}));
}

// The load has to have the complete data before it touches the target, because a cut in the last
// byte must leave the old stream as intact as a cut in the first.
TEST(MemMidiFile, TruncatedStoredStreamIsEndOfFileAndChangesNothing) {
    CMemMidiFile source;
    Fill(source, ShapedPattern());
    const Bytes bytes = Store(source);
    CMemMidiFile target;
    Fill(target, {{7, 0x91, 2, 3}});
    const Bytes before = StreamBytes(target);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        Bytes part(bytes.begin(), bytes.begin() + long(cut));
        try {
            Load(target, part);
            ADD_FAILURE() << "no error when cut at " << cut;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, CArchiveException::endOfFile) << "cut at " << cut;
        }
        // Stops the test at the first difference, since the same target is used for the cuts that
        // follow.
        ASSERT_EQ(StreamBytes(target), before) << "cut at " << cut;
        ASSERT_TRUE(target.IsValid());
    }
    // The same through a tagged object, which the archive creates.
    const Bytes tagged = test::StoreBytes([&](CArchive& ar) { ar.WriteObject(&source); });
    test::ExpectEndOfFileAtEveryCut(tagged, [](CArchive& ar) {
        std::unique_ptr<CMemMidiFile> s(ar.ReadObjectOf<CMemMidiFile>());
    });
}

// The stored lengths are checked before they are used. A size above the capacity is refused even
// though its 12 bytes are present, which also covers capacity 0 with a size of 4. A size that fits
// the capacity is refused if the file holds fewer bytes.
TEST(MemMidiFile, LyingStoredLengths) {
    struct Case {
        const char* name;
        uint32_t capacity, size;
        size_t bytesPresent;
    };
    const std::vector<Case> cases = {
        {"size above capacity", 8, 12, 12},
        {"size beyond the file", 0x7FFFFFFF, 0x7FFFFFF0, 16},
        {"capacity 0 with a size", 0, 4, 4},
    };
    // In a small pool an attempt to allocate the stored size would fail with a
    // box and a memory error instead of the end-of-file error.
    CVGlobal pool;
    pool.ReserveMemoryPool(64 * 1024);
    CCurrentPoolScope scope(&pool);
    test::CapturedBoxes boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = StoredForm(1024, c.capacity, c.size, 0, 1, 480);
        stored.zeros(c.bytesPresent);
        CMemMidiFile s;
        try {
            Load(s, stored.data);
            ADD_FAILURE() << "loaded";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, CArchiveException::endOfFile);
        }
        // After a refused load the stream is as empty as a new one.
        EXPECT_EQ(s.Size(), 0u);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// The stored capacity is only a number to carry along: it has to survive a load and a store, but
// the buffer is sized without it. Nearly 4 GB could not come from this 64 KB pool, and no box may
// appear.
TEST(MemMidiFile, HugeStoredCapacityIsKeptButNotAllocated) {
    CVGlobal pool;  // too small for the stored capacity
    pool.ReserveMemoryPool(64 * 1024);
    CCurrentPoolScope scope(&pool);
    test::CapturedBoxes boxes;
    auto stored = StoredForm(0, 0xFFFFFFF0, 8, 0, 1, 480);  // grow size 0 as well
    stored.raw({0, 0, 0, 4, 0x00, 0x90, 0x3C, 0x64});
    CMemMidiFile s;
    Load(s, stored.data);
    EXPECT_EQ(s.Capacity(), 0xFFFFFFF0u);
    EXPECT_EQ(Store(s), stored.data);
    // Writes still grow the stream in steps (not to the stored capacity).
    s.SetPosition(s.Size());
    for (int i = 0; i < 600; ++i) s.WriteRecord(100, 0x80, 0x3C, 0);
    s.Finalise();
    ASSERT_TRUE(s.Rewind());
    // One loaded record and 600 new ones. They take 8 + 600 * 4 = 2408 bytes, so the buffer must
    // have grown although the reported capacity is far larger and the stored grow size is 0.
    EXPECT_EQ(ReadAll(s).size(), 601u);
    EXPECT_EQ(s.Capacity(), 0xFFFFFFF0u);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The copy takes over the reading position and the settings along with the bytes, but has its own
// buffer.
TEST(MemMidiFile, CopyFromIsASeparateByteCopy) {
    CMemMidiFile source;
    Fill(source, ShapedPattern());
    source.SetFormat(1);
    // Set after filling, so the capacity is still 1024 and the copy has to take it as it is, not
    // work it out from the new step.
    source.SetGrowSize(32);
    ASSERT_TRUE(source.Rewind());
    uint32_t t;
    uint8_t m[3];
    // Moves the source past its first record, so that the copy must go on with the second, index 1
    // of the pattern.
    source.ReadRecord(t, m);

    CMemMidiFile copy;
    Fill(copy, {{1, 0x90, 1, 1}});
    copy.CopyFrom(source);
    EXPECT_EQ(StreamBytes(copy), StreamBytes(source));
    EXPECT_NE(copy.Bytes(), source.Bytes());
    EXPECT_EQ(copy.Position(), source.Position());
    EXPECT_EQ(copy.Capacity(), source.Capacity());
    EXPECT_EQ(copy.GetFormat(), 1);
    EXPECT_EQ(copy.GetGrowSize(), 32u);
    // Reading the copy goes on from the same record.
    EXPECT_TRUE(copy.ReadRecord(t, m));
    EXPECT_EQ((Record{t, m[0], m[1], m[2]}), ShapedPattern()[1]);
    // Writing the source leaves the copy alone.
    const Bytes copied = StreamBytes(copy);
    // Reset zeroes the length word in the source's buffer, which would show in the copy if the two
    // shared it.
    source.Reset(0, 1, 480);
    EXPECT_EQ(StreamBytes(copy), copied);
}

TEST(MemMidiFile, Dumps) {
    CMemMidiFile s;
    s.Reset(0, 1, 480);
    for (uint32_t i = 0; i < 25; ++i) s.WriteRecord(i * 10, 0x90, uint8_t(60 + i), 100);
    s.Finalise();
    std::ostringstream shortForm, longForm;
    s.Dump(shortForm);
    s.Dump(longForm, true);
    EXPECT_EQ(shortForm.str(), "CMemMidiFile:Format: 0 Ntrks: 1 ppq: 480\n");
    const std::string text = longForm.str();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // check.
    EXPECT_EQ(text.rfind("CMemMidiFile:Format: 0 Ntrks: 1 ppq: 480\n"
                         "Ticks: 0 | msg(3):0 Chan 0 NoteOn Key 60 Vel 100\n"
                         "Ticks: 10 | msg(3):10 Chan 0 NoteOn Key 61 Vel 100\n",
                         0),
              0u);
    // The long form stops after 20 records: one header line and 20 events make 21 lines. Of the
    // keys 60 to 84, key 79 is the last one shown.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    EXPECT_NE(text.find("Key 79"), std::string::npos);
    EXPECT_EQ(text.find("Key 80"), std::string::npos);
    EXPECT_EQ(s.Position(), 4u);  // dumping does not move the stream
}

// Buffers are freed into the pool they came from, whichever pool is current
// at that time; and a pool that runs out fails a growth with the box.
TEST(MemMidiFile, PoolBuffersAndFailedGrowth) {
    CVGlobal pool;
    // The free count compared at the end needs a pool with its own block, so the test is skipped
    // without one.
    if (!pool.ReserveMemoryPool(16 * 1024) || !pool.HasBlock())
        GTEST_SKIP() << "this pool has no block of its own";
    pool.messageLevel = 0;
    const uint32_t freeBefore = pool.TotalFree();
    {
        // Declared outside the inner scope but after the pool, so the stream is destroyed when its
        // pool is no longer current but still exists.
        CMemMidiFile s;
        {
            CCurrentPoolScope scope(&pool);
            s.SetGrowSize(4096);
            s.Reset(0, 1, 480);
            EXPECT_LT(pool.TotalFree(), freeBefore);
            test::CapturedBoxes boxes;
            try {
                // Each record takes four bytes, so the loop would need about 400,000 bytes and
                // must exhaust a 16 KB pool long before it ends.
                for (int i = 0; i < 100000; ++i) s.WriteRecord(0, 0x90, 1, 2);
                ADD_FAILURE() << "the pool never ran out";
            } catch (const CMemoryException&) {
            }
            // The pool reports its own failure first; the stream's box comes last.
            ASSERT_FALSE(boxes.boxes.empty());
            EXPECT_EQ(boxes.boxes.back().caption, "Korvan Error");
            EXPECT_EQ(boxes.boxes.back().text,
                      "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.");
        }
        // What was written before the failure is kept.
        s.Finalise();
        ASSERT_TRUE(s.Rewind());
        // Time 0 takes one byte, so each record has four bytes after the length word. A
        // half-written record at the point of failure would make the two counts differ.
        EXPECT_EQ(ReadAll(s).size(), (s.Size() - 4) / 4);
        // More than one 4096-byte step is in use, so at least one growth succeeded before the one
        // that failed.
        EXPECT_GT(s.Size(), 4096u);
    }
    // Destroyed while the heap pool is current, the buffer still went back here.
    EXPECT_EQ(pool.TotalFree(), freeBefore);
}

}  // namespace
}  // namespace korvan
