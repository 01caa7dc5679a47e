/*
 * Checks the reading and writing of track files against byte images built in code. Small field
 * structs hold the values of a track, its two players and its samples; the builders turn them into
 * the stored bytes, nested as the file nests them, and a test changes one field to get an older
 * layout, a lying length or a damaged file. The image goes to a directory of the test's own,
 * ReadTrackFile loads it, and the resulting track, the captured message boxes and the memory pool
 * are compared with the same structs. The write tests run the other way: the expected file comes
 * from the builders too, after the structs are adjusted for what a read and a save change.
 */
#include "Engine/track_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/trk.h"
#include "platform/level_tables.h"
#include "platform/v_global.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;

// ---- fixtures built in code -------------------------------------------------

Bytes& F64(Bytes& b, double v) {
    // A double goes out as its bit pattern, low 32-bit word first, so no rounding can come between
    // the fixture and the file.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return b.u32(uint32_t(bits)).u32(uint32_t(bits >> 32));
}

// The length is a single byte, so the text has to stay under 256 characters; a string of 256 would
// be stored with length 0 and its text would be taken for the fields after it.
Bytes& Str(Bytes& b, const std::string& s) {
    return b.u8(uint8_t(s.size())).text(s);
}

// One MIDI message with its time in ticks from the start of the pattern, not from the record
// before it.
struct Record {
    uint32_t time;
    uint8_t status, data1, data2;
};

// The bytes of a memory MIDI stream: big-endian length word, then each record
// as a variable-length absolute time and three message bytes.
std::vector<uint8_t> StreamBytes(const std::vector<Record>& records) {
    std::vector<uint8_t> body;
    for (const Record& r : records) {
        // Five groups of seven bits make 35, enough for any 32-bit time.
        uint8_t groups[5];
        int n = 0;
        uint32_t t = r.time;
        // The test comes after the first group, so time 0 still gives one byte. Groups are found
        // lowest first and written highest first, with the top bit set on all but the last: 240 is
        // 1 * 128 + 112 and becomes 81 70 in hex.
        do {
            groups[n++] = uint8_t(t & 0x7F);
            t >>= 7;
        } while (t != 0);
        while (n-- > 0) body.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
        body.insert(body.end(), {r.status, r.data1, r.data2});
    }
    // The length word counts the records only, not its own four bytes.
    const uint32_t len = uint32_t(body.size());
    std::vector<uint8_t> out = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8),
                                uint8_t(len)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The stored values of one player. Capacity is separate from the size of the records, so a test
// can make a pattern claim less room than it fills.
struct PlayerFields {
    std::vector<Record> records;
    uint32_t capacity = 1024;
    uint8_t midiChan = 3, looping = 1;
    uint32_t loopTicks = 1920;
    uint8_t forceChannel = 1;
    int16_t velocityOffset = -5;
    uint8_t longRelease = 1, ringOnStop = 0;
};

// Writes the fixed words, the stream, then the play settings. The 0, 1 and 480 are the numbers the
// stream test passes to Reset. The stored stream size includes the stream's own four-byte length
// word, so a player without records still stores 4.
Bytes& Player(Bytes& b, const PlayerFields& p) {
    const std::vector<uint8_t> stream = StreamBytes(p.records);
    b.u16(1024).u32(p.capacity).u32(uint32_t(stream.size())).u16(0).u16(1).u16(480);
    b.data.insert(b.data.end(), stream.begin(), stream.end());
    b.u8(p.midiChan).u8(p.looping).u32(p.loopTicks).u8(p.forceChannel);
    b.u16(uint16_t(p.velocityOffset)).u8(p.longRelease).u8(p.ringOnStop);
    return b;
}

// The stored values of one sample. The pan byte 96 agrees with the default wide pan, as 150 * 127
// / 198 is 96 in whole numbers, but not with a sample whose wide pan is 40, which gives 25; there
// a read that trusted the byte would show.
struct SampleFields {
    std::vector<int16_t> pcm;
    uint32_t blockLengthLie = 0;  // nonzero: the stored block length says this
    uint8_t channel = 3, volume = 90, lowKey = 21, highKey = 108;
    uint8_t panWide = 150, scrambled = 0;
    uint8_t rootKey = 60;
    std::string name = "Hat";
    uint8_t pan = 96;  // the stored pan byte; a read recomputes it
    uint32_t panPosition = 0x8000;
    uint32_t riffDataLength = 0;  // 0: the PCM's own length
};

// Builds a sample's block: 256 bytes of fixed fields, a 44-byte RIFF header, then the PCM. Those
// 300 bytes are the header size the tests add to the audio when they check block lengths.
std::vector<uint8_t> BlockBytes(const std::vector<int16_t>& pcm, uint32_t panPosition,
                                uint32_t riffDataLength) {
    const uint32_t length = uint32_t(pcm.size() * 2);
    // The RIFF header may state a shorter length than the block holds: a read lengthens the audio
    // with silence but leaves this header alone.
    const uint32_t riffLength = riffDataLength ? riffDataLength : length;
    Bytes b;
    // The PCM length lies at offset 16 and the pan position at offset 72. The zeros after it run
    // from offset 76 to 252, so a field added before them has to be taken off that run or the
    // header no longer measures 300 bytes.
    b.zeros(16).u32(length).zeros(28).u32(0x40004000).zeros(4).u32(44100).u32(16).u32(1);
    b.u32(0).u32(panPosition).zeros(252 - 76).u32(0);
    // The header of the source file, as it was.
    b.text("RIFF").u32(36 + riffLength).text("WAVEfmt ").u32(16);
    b.u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16).text("data").u32(riffLength);
    for (int16_t v : pcm) b.u16(uint16_t(v));
    return b.data;
}

Bytes& Sample(Bytes& b, const SampleFields& s, bool firstOfClass) {
    // Objects follow the MFC archive scheme: the first of a class carries the class name, and
    // later ones refer back to it with the high bit set and the class's index, here 1. CSample has
    // to stay the first class in the file for that index to hold.
    if (firstOfClass)
        b.classTag("CSample", 9);
    else
        b.u16(0x8001);
    // The block is built before the fields because its size is stored ahead of it. Scrambling
    // works in place over header and audio together and leaves the size alone.
    std::vector<uint8_t> block = BlockBytes(s.pcm, s.panPosition, s.riffDataLength);
    if (s.scrambled == 1) CSample::ScrambleBlock(block.data(), block.size());
    // A lie changes only the stored number; the block that follows keeps its real size.
    b.u32(s.blockLengthLie ? s.blockLengthLie : uint32_t(block.size()));
    b.u32(44100).u16(0xFFFF).u16(63);
    b.u8(s.channel).u8(s.pan).u8(s.volume).u8(s.lowKey).u8(s.highKey).u8(99).u8(s.panWide);
    b.u8(s.scrambled).u32(0x0A0B0C0D).u8(s.rootKey).u16(0x1111).u16(0x2222).u8(0);
    // Both names fill exactly 80 bytes, padded with zeros or cut, so the block starts at the same
    // distance whatever the name.
    std::string name = s.name;
    name.resize(80, '\0');
    b.text(name);
    std::string source = "/loops/" + s.name + ".wav";
    source.resize(80, '\0');
    b.text(source);
    b.data.insert(b.data.end(), block.begin(), block.end());
    return b;
}

// The last value, start + step * (frames - 1), has to fit 16 bits or the cast changes it: 50000
// frames from -20000 in steps of 1 end at 29999.
std::vector<int16_t> Ramp(int frames, int start, int step) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) out.push_back(int16_t(start + step * i));
    return out;
}

// A decaying sine that stays within 9000 and so within 16 bits; it falls to about 37 percent after
// 60 frames.
std::vector<int16_t> Burst(int frames) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i)
        out.push_back(int16_t(std::lround(9000 * std::sin(i * 0.3) * std::exp(-i / 60.0))));
    return out;
}

// A version 8 track that reads without a message; tests change only what they are about. Several
// values are there to be dropped: syncSample 1 must read as 0, and the ratios 0.5 and 2.0 must
// both read as 1.
struct TrackFields {
    uint16_t version = 8;
    uint32_t poolSize = 40000;
    uint16_t key = 5;
    double tempo = 97.5;
    uint16_t sampleRate = 22050;  // not the default, so a read of it shows
    uint8_t volume = 60, pan = 70;
    uint16_t convertedFromMix = 1;
    int16_t pitch = -3;
    uint16_t swing = 66;
    int32_t timeShift = -120;
    int32_t autoPitch = 0, autoTime = 1, spareInt = 0x55, syncSample = 1;
    double spareRatio1 = 0.25, spareRatio2 = 1.5, pitchRatio = 0.5, timeRatio = 2.0;
    // The two players differ in records and loop length, 960 against 1920 ticks, so a read that
    // swapped them would fail.
    PlayerFields breakPlayer{{{0, 0x99, 36, 100}, {240, 0x89, 36, 0}}, 1024, 3, 1, 960};
    PlayerFields direction{
        {{0, 0x93, 60, 110}, {100, 0x93, 64, 90}, {479, 0x83, 60, 0}, {480, 0x83, 64, 0}},
        1024,
        3,
        1,
        1920};
    std::string trackName = "Groove";
    uint16_t keyMode = 3, breakMode = 2;
    double chainValue0 = 0.75;
    uint16_t chainCode0 = 7;
    uint16_t chainMark = 2;
    // The key ranges meet without overlap, 21 to 61 and 62 to 108.
    std::vector<SampleFields> samples{{Ramp(120, -6000, 100), 0, 3, 90, 21, 61, 150, 0, 60, "Kick"},
                                      {Burst(90), 0, 3, 80, 62, 108, 40, 0, 64, "Snare"}};
    std::string comment = "made on a rainy day";
    uint32_t countLie = 0;  // nonzero: the stored sample count says this
};

// Writes the layout the version asks for. Version 5 adds the sample rate, 6 the four integers, 7
// the four ratios and the chain, and 8 and 9 a comment. Versions outside 4 to 9 get the nearest
// layout without a comment, so their version word is what a reader has to refuse.
std::vector<uint8_t> TrackBytes(const TrackFields& t) {
    Bytes b;
    b.u16(t.version).u32(t.poolSize).u16(t.key);
    F64(b, t.tempo).u16(16);
    if (t.version >= 5) b.u16(t.sampleRate);
    b.u8(t.volume).u8(t.pan).u16(t.convertedFromMix).u16(uint16_t(t.pitch)).u16(t.swing);
    b.u32(uint32_t(t.timeShift));
    if (t.version >= 6)
        b.u32(uint32_t(t.autoPitch))
            .u32(uint32_t(t.autoTime))
            .u32(uint32_t(t.spareInt))
            .u32(uint32_t(t.syncSample));
    if (t.version >= 7) {
        F64(b, t.spareRatio1);
        F64(b, t.spareRatio2);
        F64(b, t.pitchRatio);
        F64(b, t.timeRatio);
    }
    Player(b, t.breakPlayer);
    Player(b, t.direction);
    Str(b, t.trackName).u16(2).u16(t.keyMode).u16(0).u16(0).u16(t.breakMode);
    b.u32(30).u32(240).u32(120).u32(960);
    // Only entry 4 is set, so a table read one word off puts the 1 in the wrong place.
    for (int i = 0; i < 16; ++i) b.u16(uint16_t(i == 4 ? 1 : 0));
    // The chain is 256 doubles, 24 words and the mark, 2098 bytes in all. Just the first double
    // and the first word carry a value.
    if (t.version >= 7) {
        F64(b, t.chainValue0);
        for (int i = 1; i < 256; ++i) F64(b, 0.0);
        b.u16(t.chainCode0);
        for (int i = 1; i < 24; ++i) b.u16(0);
        b.u16(t.chainMark);
        // Version 9 has its comment here, before the sample count, whatever the mark says; version
        // 8 has it after the samples, and only when the mark is not zero.
        if (t.version == 9) Str(b, t.comment);
    }
    // A count too large for 16 bits is stored as FFFF followed by a 32-bit count; the lie takes
    // this form and the real samples still follow.
    if (t.countLie)
        b.u16(0xFFFF).u32(t.countLie);
    else
        b.u16(uint16_t(t.samples.size()));
    for (size_t i = 0; i < t.samples.size(); ++i) Sample(b, t.samples[i], i == 0);
    if (t.version == 8 && t.chainMark != 0) Str(b, t.comment);
    return b.data;
}

// Gives a test a directory named after the process and the test, so tests running side by side do
// not share files.
class TrackFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("korvan-trk-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so an earlier run may have left a directory of this name;
        // its files would upset a test that counts what is there.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The owner's rights come back first, since a directory that cannot be written cannot be
        // emptied.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir_);
    }
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& leaf = "loop.trk") {
        const std::string path = (dir_ / leaf).string();
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when the path is returned. Writing to the same leaf again replaces the
        // contents.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // A file that does not open gives an empty vector, not an error.
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir_;
};

// The copy keeps the host's byte order, so it matches the stored little-endian samples on a
// little-endian machine.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out(pcm.size() * 2);
    std::memcpy(out.data(), pcm.data(), out.size());
    return out;
}

// Takes everything the sample holds, including the silence a read appends.
std::vector<uint8_t> PcmOf(const CSample& s) {
    return {s.Data(), s.Data() + s.DataLength()};
}

// Rewinds first because reading moves the pattern's own position, which is also why the pattern is
// not const. A pattern that cannot rewind gives an empty list.
std::vector<Record> RecordsOf(CMemMidiFile& pattern) {
    std::vector<Record> out;
    uint32_t time;
    uint8_t msg[3];
    if (!pattern.Rewind()) return out;
    while (pattern.ReadRecord(time, msg)) out.push_back({time, msg[0], msg[1], msg[2]});
    return out;
}

// The sizes are compared first so that one index is valid in both lists.
bool SameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].status != b[i].status || a[i].data1 != b[i].data1 ||
            a[i].data2 != b[i].data2)
            return false;
    return true;
}

// ---- reading every layout version ------------------------------------------

TEST(TrackFixtureBytes, StreamBuilderMatchesTheMemoryStream) {
    // Every fixture depends on StreamBytes, so it is checked against the program's own writer
    // before it is used to judge reads.
    CMemMidiFile stream;
    stream.Reset(0, 1, 480);
    // The times need one, two and three bytes: 70000 is 4 * 16384 + 34 * 128 + 112 and is stored
    // as 84 A2 70 in hex.
    const std::vector<Record> records = {
        {0, 0x90, 60, 100}, {200, 0x80, 60, 0}, {70000, 0x90, 1, 2}};
    for (const Record& r : records) stream.WriteRecord(r.time, r.status, r.data1, r.data2);
    stream.Finalise();
    EXPECT_EQ(std::vector<uint8_t>(stream.Bytes(), stream.Bytes() + stream.Size()),
              StreamBytes(records));
}

TEST_F(TrackFiles, EveryLayoutVersionReads) {
    struct Case {
        uint16_t version;
        uint16_t sampleRate;
        int32_t autoPitch, autoTime;
        double spareRatio1;
        double chainValue0;
        uint16_t chainCode0;
        std::string comment;
    };
    // Key 5 is set, so the old layouts take autoPitch 0 and autoTime 1.
    const Case cases[] = {
        {4, 44100, 0, 1, 0.0, 0.0, 0, ""},
        {5, 22050, 0, 1, 0.0, 0.0, 0, ""},
        {6, 22050, 0, 1, 0.0, 0.0, 0, ""},
        {7, 22050, 0, 1, 0.25, 0.75, 7, ""},
        {8, 22050, 0, 1, 0.25, 0.75, 7, "made on a rainy day"},
        {9, 22050, 0, 1, 0.25, 0.75, 7, "made on a rainy day"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version);
        TrackFields fields;
        fields.version = c.version;
        CapturedBoxes boxes;
        // The read makes a pool for the track; whichever pool was current before has to be current
        // again afterwards.
        CVGlobal* before = GetCurrentPool();
        std::unique_ptr<CTrk> t = ReadTrackFile(Write(TrackBytes(fields)));
        ASSERT_TRUE(t);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(GetCurrentPool(), before);
        EXPECT_EQ(t->fileVersion, c.version);
        EXPECT_EQ(t->key, 5);
        EXPECT_FLOAT_EQ(t->tempo, 97.5f);
        EXPECT_FLOAT_EQ(t->savedTempo, 97.5f);
        EXPECT_FLOAT_EQ(t->fileTempo, 97.5f);
        EXPECT_EQ(t->sampleRate, c.sampleRate);
        EXPECT_EQ(t->volume, 60);
        EXPECT_EQ(t->pan, 70);
        EXPECT_EQ(t->convertedFromMix, 1);
        EXPECT_EQ(t->pitch, -3);
        EXPECT_EQ(t->swing, 66);
        EXPECT_EQ(t->timeShift, -120);
        EXPECT_EQ(t->autoPitch, c.autoPitch);
        EXPECT_EQ(t->autoTime, c.autoTime);
        EXPECT_EQ(t->syncSample, 0);  // never taken from the file
        EXPECT_DOUBLE_EQ(t->spareRatio1, c.spareRatio1);
        EXPECT_DOUBLE_EQ(t->pitchRatio, 1.0);
        EXPECT_DOUBLE_EQ(t->timeRatio, 1.0);
        EXPECT_DOUBLE_EQ(t->chainValues[0], c.chainValue0);
        EXPECT_EQ(t->chainCodes[0], c.chainCode0);
        EXPECT_EQ(t->comment, c.comment);
        EXPECT_EQ(t->loaded, 1);
        EXPECT_EQ(t->IsLoaded(), 1);
        // Pool: the stored estimate with the version's allowance.
        ASSERT_TRUE(t->trackPool);
        EXPECT_TRUE(t->trackPool->HasBlock());

        ASSERT_TRUE(t->player && t->direction);
        EXPECT_TRUE(SameRecords(RecordsOf(t->direction->pattern), fields.direction.records));
        EXPECT_TRUE(SameRecords(RecordsOf(t->player->pattern), fields.breakPlayer.records));
        EXPECT_EQ(t->direction->trackName, "Groove");
        EXPECT_EQ(t->direction->keyMode, 3);
        EXPECT_EQ(t->direction->breakMode, 2);
        EXPECT_EQ(t->direction->attackHold, 30u);
        EXPECT_EQ(t->direction->muteTable[4], 1);
        EXPECT_EQ(t->player->loopTicks, 960u);
        EXPECT_EQ(t->direction->velocityOffset, -5);
        EXPECT_DOUBLE_EQ(t->direction->velocityFactor, 0.6);

        ASSERT_EQ(t->samples.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const CSample& s = *t->samples[i];
            const std::vector<uint8_t> pcm = PcmBytes(fields.samples[i].pcm);
            // A read appends 192 zero bytes to the audio. The first sample has 120 frames, 240
            // bytes, so its block is 300 + 240 + 192 = 732.
            EXPECT_EQ(s.blockLength, 300 + pcm.size() + 192);
            EXPECT_EQ(s.DataLength(), pcm.size() + 192);
            std::vector<uint8_t> expected = pcm;
            expected.resize(pcm.size() + 192, 0);
            EXPECT_EQ(PcmOf(s), expected);
            EXPECT_EQ(s.hasData, 1);
            EXPECT_EQ(s.BlockPool(), t->trackPool.get());
            // Pan from the wide pan, moved by the track pan 70.
            const int own = fields.samples[i].panWide * 127 / 198;
            // The track pan moves a sample by its distance from 63, here 70 - 63 = 7. The wide
            // pans 150 and 40 give 96 and 25, so the samples end at 103 and 32.
            EXPECT_EQ(s.pan, std::clamp(own + 7, 0, 127));
        }
        EXPECT_EQ(t->samples[0]->Name(), "Kick");
        EXPECT_EQ(t->samples[1]->highKey, 108);
    }
}

// Versions 4 and 5 store no automatic flags. Key 0 turns autoPitch on, where the key 5 of the test
// above leaves it off; autoTime is on either way.
TEST_F(TrackFiles, OldLayoutsTakeTheAutomaticFlagsFromTheKey) {
    for (uint16_t version : {4, 5}) {
        TrackFields fields;
        fields.version = version;
        fields.key = 0;
        std::unique_ptr<CTrk> t = ReadTrackFile(Write(TrackBytes(fields)));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->autoPitch, 1);
        EXPECT_EQ(t->autoTime, 1);
        EXPECT_EQ(t->chainMark, CTrk::kChainTerminator);
    }
}

TEST_F(TrackFiles, CommentPlacementFollowsTheVersionAndTheChainMark) {
    // Version 8 with a zero terminator word has no comment at all.
    TrackFields fields;
    fields.chainMark = 0;
    std::unique_ptr<CTrk> t = ReadTrackFile(Write(TrackBytes(fields)));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->chainMark, 0);
    EXPECT_EQ(t->comment, "");
    // The sample count also shows that the reader did not look for a comment in the wrong place,
    // which would have put it out of step with the bytes.
    ASSERT_EQ(t->samples.size(), 2u);

    // Version 9 reads it before the samples, whatever the terminator word.
    fields.version = 9;
    fields.comment = "before";
    t = ReadTrackFile(Write(TrackBytes(fields)));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->comment, "before");
    EXPECT_EQ(t->samples.size(), 2u);
}

TEST_F(TrackFiles, ScrambledSampleDataIsRestored) {
    TrackFields fields;
    fields.samples[1].scrambled = 1;
    std::unique_ptr<CTrk> t = ReadTrackFile(Write(TrackBytes(fields)));
    ASSERT_TRUE(t);
    std::vector<uint8_t> expected = PcmBytes(fields.samples[1].pcm);
    expected.resize(expected.size() + 192, 0);
    EXPECT_EQ(PcmOf(*t->samples[1]), expected);
    // The flag has to be cleared together with the data, or it would describe plain audio as
    // scrambled.
    EXPECT_EQ(t->samples[1]->scrambled, 0);
}

// With false as the second argument the track gets no pool, and its blocks come from the pool that
// is current during the read.
TEST_F(TrackFiles, TrackWithoutItsOwnPoolTakesTheCurrentOne) {
    CVGlobal song;
    ASSERT_EQ(song.ReserveMemoryPool(200000), 1);
    CCurrentPoolScope scope(&song);
    std::unique_ptr<CTrk> t = ReadTrackFile(Write(TrackBytes(TrackFields{})), false);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->trackPool);
    EXPECT_EQ(t->samples[0]->BlockPool(), &song);
    EXPECT_EQ(GetCurrentPool(), &song);
    // The track has to go before the chunks are checked, because its samples hold their blocks
    // until they are destroyed.
    t.reset();
    // Everything went back.
    for (const auto& chunk : song.Chunks()) EXPECT_EQ(chunk.used, 0);
}

// Only the last extension is removed, so a dot inside the name survives; the folder keeps its
// closing slash.
TEST_F(TrackFiles, NamesComeFromThePath) {
    const std::string path = Write(TrackBytes(TrackFields{}), "Deep Loop.v2.trk");
    std::unique_ptr<CTrk> t = ReadTrackFile(path);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->path, path);
    EXPECT_EQ(t->wavePath, path);
    EXPECT_EQ(t->fileName, "Deep Loop.v2.trk");
    EXPECT_EQ(t->name, "Deep Loop.v2");
    EXPECT_EQ(t->folder, dir_.string() + "/");
}

// ---- failures ---------------------------------------------------------------

std::string CaptionOf(int id) {
    return "Korvan Studio Error Message #" + std::to_string(id);
}

TEST_F(TrackFiles, MissingFileGivesNothingAndNoBox) {
    CapturedBoxes boxes;
    EXPECT_FALSE(ReadTrackFile((dir_ / "absent.trk").string()));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TrackFiles, TruncationAtEveryByteGivesMessage132AndFreesEverything) {
    // The audio is kept short because the whole file is written and read once for each of its
    // bytes.
    TrackFields fields;
    fields.samples[0].pcm = Ramp(40, 100, 300);
    fields.samples[1].pcm = Burst(30);
    const std::vector<uint8_t> whole = TrackBytes(fields);
    // A track in a pool of the test's own shows that nothing stays allocated.
    CVGlobal song;
    ASSERT_EQ(song.ReserveMemoryPool(200000), 1);
    CCurrentPoolScope scope(&song);
    const std::string path = (dir_ / "cut.trk").string();
    // The last cut lacks a single byte of the closing comment, and that too must count as damage.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        Write(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), "cut.trk");
        CapturedBoxes boxes;
        EXPECT_FALSE(ReadTrackFile(path, false)) << "cut at " << cut;
        ASSERT_EQ(boxes.boxes.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(boxes.boxes[0].caption, CaptionOf(132));
        EXPECT_EQ(boxes.boxes[0].text, "Invalid Track Version or Currupt Track Data.");
        EXPECT_EQ(GetCurrentPool(), &song);
        for (const auto& chunk : song.Chunks()) ASSERT_EQ(chunk.used, 0) << "cut at " << cut;
    }
    // The same cuts with pools of their own (the leak check of the sanitizer
    // build covers these), on a few spread positions.
    for (size_t cut = 0; cut < whole.size(); cut += 97) {
        Write(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), "cut.trk");
        CapturedBoxes boxes;
        EXPECT_FALSE(ReadTrackFile(path));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, CaptionOf(132));
    }
}

TEST_F(TrackFiles, UnknownVersionsGiveMessage132) {
    // 3 and 10 are the neighbours of the accepted range, 4 to 9.
    for (uint16_t version : {0, 3, 10, 30}) {
        TrackFields fields;
        fields.version = version;
        CapturedBoxes boxes;
        EXPECT_FALSE(ReadTrackFile(Write(TrackBytes(fields))));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, CaptionOf(132));
    }
}

TEST_F(TrackFiles, LyingLengthsAreRefusedBeforeAnythingLarge) {
    struct Case {
        const char* what;
        void (*damage)(TrackFields&);
    };
    // The block lengths probe just below the signed 32-bit limit, the largest unsigned value, and
    // 200, less than the 300-byte header. The capacity of 4 is set against a stream of 22 bytes.
    // The lambdas capture nothing, so they convert to plain function pointers.
    const Case cases[] = {
        {"sample block of 2 GB", [](TrackFields& f) { f.samples[1].blockLengthLie = 0x7FFFFFF0; }},
        {"sample block of 4 GB", [](TrackFields& f) { f.samples[0].blockLengthLie = 0xFFFFFFFF; }},
        {"block shorter than its header",
         [](TrackFields& f) { f.samples[0].blockLengthLie = 200; }},
        {"four billion samples", [](TrackFields& f) { f.countLie = 0xFFFFFFF0; }},
        {"pattern larger than its capacity", [](TrackFields& f) { f.direction.capacity = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackFields fields;
        c.damage(fields);
        CVGlobal song;
        ASSERT_EQ(song.ReserveMemoryPool(100000), 1);
        CCurrentPoolScope scope(&song);
        CapturedBoxes boxes;
        EXPECT_FALSE(ReadTrackFile(Write(TrackBytes(fields)), false));
        ASSERT_FALSE(boxes.boxes.empty());
        // Other boxes may come before it, so only the last is checked, and either of two messages
        // will do.
        const std::string last = boxes.boxes.back().caption;
        EXPECT_TRUE(last == CaptionOf(132) || last == CaptionOf(133)) << last;
        for (const auto& chunk : song.Chunks()) EXPECT_EQ(chunk.used, 0);
    }
}

TEST_F(TrackFiles, HugeStoredEstimateReservesOnlyWhatTheFileCanNeed) {
    TrackFields fields;
    fields.poolSize = 0xFFFFFFF0;
    const std::vector<uint8_t> bytes = TrackBytes(fields);
    std::unique_ptr<CTrk> t = ReadTrackFile(Write(bytes));
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->trackPool);
    // The stored estimate asks for almost 4 GB. The bound, twice the file size plus 4 MB, ties the
    // reservation to the real file instead.
    EXPECT_LT(t->trackPool->poolBytes, 2 * bytes.size() + (4u << 20));
    EXPECT_EQ(t->samples.size(), 2u);
}

TEST_F(TrackFiles, EstimateTooSmallForItsAudioIsDamage) {
    // The stored estimate sizes the track's pool; audio that does not fit in
    // it shows that field is damaged: one box saying so, none of the pool's.
    for (uint32_t estimate : {0u, 1000u}) {
        SCOPED_TRACE(estimate);
        TrackFields fields;
        fields.poolSize = estimate;
        // 50000 frames are 100000 bytes of audio, far beyond either estimate.
        fields.samples[0].pcm = Ramp(50000, -20000, 1);
        CapturedBoxes boxes;
        EXPECT_FALSE(ReadTrackFile(Write(TrackBytes(fields))));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, CaptionOf(132));
        EXPECT_EQ(boxes.boxes[0].text, "Invalid Track Version or Currupt Track Data.");
    }
}

TEST_F(TrackFiles, UnreadableFileGivesMessage20) {
    // A folder opens for reading but cannot be read.
    CapturedBoxes boxes;
    EXPECT_FALSE(ReadTrackFile(dir_.string()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, CaptionOf(20));
    EXPECT_EQ(boxes.boxes[0].text, "An unknown problem occurred while reading this file.");
}

// ---- writing ----------------------------------------------------------------

TEST_F(TrackFiles, WritesVersion8ByteForByte) {
    TrackFields fields;
    // The input is version 9, so the save has to change the version and also move the comment from
    // before the samples to the end.
    fields.version = 9;
    std::unique_ptr<CTrk> t = ReadTrackFile(Write(TrackBytes(fields), "in.trk"));
    ASSERT_TRUE(t);
    t->SetChannel(11);  // any slot: the file says channel 0
    const std::string out = (dir_ / "out.trk").string();
    WriteTrackFile(*t, out);

    // What the file must hold: version 8, the fresh estimate, channel 0, the
    // ratios of the read, an empty chain, the blocks with their silent tails,
    // and the comment at the end.
    TrackFields expected = fields;
    expected.version = 8;
    expected.syncSample = 0;
    expected.pitchRatio = expected.timeRatio = 1.0;
    expected.chainValue0 = 0.0;
    expected.chainCode0 = 0;
    expected.chainMark = 2;
    expected.breakPlayer.midiChan = 0;
    expected.direction.midiChan = 0;
    // Each pattern counts 16 bytes, its stream and a fixed allowance. The streams are 22 and 13
    // bytes, which gives 1042 + 385 = 1427.
    const uint32_t patterns = (16 + uint32_t(StreamBytes(fields.direction.records).size()) + 1004) +
                              (16 + uint32_t(StreamBytes(fields.breakPlayer.records).size()) + 356);
    uint32_t samplesBytes = 0;
    for (SampleFields& s : expected.samples) {
        s.channel = 0;
        // The pan the track gave the sample: its wide pan moved by 70 - 63.
        s.pan = uint8_t(s.panWide * 127 / 198 + 7);
        s.panPosition = GetLevelTables().levelLinear16[s.pan];
        // This has to come before the resize below, since the RIFF header keeps the length from
        // before the silence: 240 for the first sample, whose audio grows to 432 bytes.
        s.riffDataLength = uint32_t(s.pcm.size() * 2);
        s.pcm.resize(s.pcm.size() + 96, 0);  // 192 bytes of silence
        // For the first sample this is 300 + 432 + 292 = 1024 and for the second 300 + 372 + 292 =
        // 964; with the patterns the estimate comes to 3415.
        samplesBytes += 300 + uint32_t(s.pcm.size() * 2) + 292;
    }
    expected.poolSize = patterns + samplesBytes;
    const std::vector<uint8_t> got = Read(out), want = TrackBytes(expected);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(int(got[i]), int(want[i])) << "at byte " << i;
    // Saving also updates the track in memory, which takes on the new estimate and version.
    EXPECT_EQ(t->poolSize, expected.poolSize);
    EXPECT_EQ(t->fileVersion, 8);
}

TEST_F(TrackFiles, WrittenTrackReadsBackTheSame) {
    std::unique_ptr<CTrk> first = ReadTrackFile(Write(TrackBytes(TrackFields{}), "in.trk"));
    ASSERT_TRUE(first);
    const std::string out = (dir_ / "again.trk").string();
    WriteTrackFile(*first, out);
    std::unique_ptr<CTrk> second = ReadTrackFile(out);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->key, first->key);
    EXPECT_FLOAT_EQ(second->tempo, first->tempo);
    EXPECT_EQ(second->volume, first->volume);
    EXPECT_EQ(second->pan, first->pan);
    EXPECT_EQ(second->pitch, first->pitch);
    EXPECT_EQ(second->swing, first->swing);
    EXPECT_EQ(second->timeShift, first->timeShift);
    EXPECT_EQ(second->comment, first->comment);
    EXPECT_EQ(second->direction->keyMode, first->direction->keyMode);
    EXPECT_TRUE(
        SameRecords(RecordsOf(second->direction->pattern), RecordsOf(first->direction->pattern)));
    ASSERT_EQ(second->samples.size(), first->samples.size());
    for (size_t i = 0; i < first->samples.size(); ++i) {
        // Each read adds its silent tail once more; the audio before it stays.
        const std::vector<uint8_t> a = PcmOf(*first->samples[i]);
        std::vector<uint8_t> b = PcmOf(*second->samples[i]);
        // The saved block already holds one silent tail, so the second read makes it longer again:
        // 732 becomes 924 for the first sample.
        EXPECT_EQ(second->samples[i]->blockLength, first->samples[i]->blockLength + 192);
        // Cut back to the first track's length so that only the audio both tracks share is
        // compared.
        b.resize(a.size());
        EXPECT_EQ(a, b);
        EXPECT_EQ(second->samples[i]->channel, 0);
    }
    // A second write of the same track gives the same bytes.
    const std::string out2 = (dir_ / "again2.trk").string();
    // Saving must leave the audio in memory unlengthened, or the second file would differ from the
    // first.
    WriteTrackFile(*first, out2);
    EXPECT_EQ(Read(out), Read(out2));
}

TEST_F(TrackFiles, FailedSaveLeavesTheOldFileAsItWas) {
    std::unique_ptr<CTrk> t = ReadTrackFile(Write(TrackBytes(TrackFields{}), "in.trk"));
    ASSERT_TRUE(t);
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};
    const std::string target = Write(old, "keep.trk");

    // The disk fills up in the middle of the file: a file-size limit below
    // the track's size makes every write past it fail.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the save can report.
    auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The fixed fields and the chain take 2334 bytes and the first sample over 900 more, so
    // writing stops inside that sample. Only the soft limit is lowered, which lets the process
    // raise it again.
    small.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        WriteTrackFile(*t, target);
    } catch (const CFileException&) {
        threw = true;
    }
    // The limit has to be lifted before the last save below, which needs the full size.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw);
    // The old bytes can only survive if the target is left alone until the new contents are
    // complete.
    EXPECT_EQ(Read(target), old);

    // A folder that does not exist: nothing is created anywhere.
    EXPECT_THROW(WriteTrackFile(*t, (dir_ / "none" / "x.trk").string()), CFileException);
    // No temporary file is left beside the target.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);  // in.trk and keep.trk

    // A save that works replaces the old file.
    WriteTrackFile(*t, target);
    // The last save goes to the same target, so the earlier failures must not have left anything
    // that blocks it.
    EXPECT_NE(Read(target), old);
    EXPECT_TRUE(ReadTrackFile(target));
}

}  // namespace
}  // namespace korvan
