/*
 * Checks that a sample keeps its settings and audio through loading, storing, copying, pitching,
 * playing and wave-file import and export. Records and blocks are built byte by byte in code, read
 * through an archive into a CSample, and the object or the bytes it writes back are compared with
 * values worked out separately. Much of the arithmetic rests on a block being a 300-byte header
 * followed by 16-bit PCM, and on loading adding 192 zero bytes after the audio. The memory tests
 * make a small pool current for a scope and compare its free total before and after. The sound
 * tests open the mixer in their fixture, render blocks by hand and measure pitch and peak in the
 * output.
 */
#include "Engine/sample.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "platform/level_tables.h"
#include "platform/mixer.h"
#include "platform/user_folders.h"
#include "platform/v_global.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;
using test::LoadBytes;
using test::StoreBytes;

// ---- fixtures built in code -------------------------------------------------

std::vector<int16_t> Sine(double hz, int frames, double amplitude, int rate = 44100) {
    // The frame count must not be negative, since it is cast to an unsigned size. A 441 Hz tone at
    // the default rate repeats every 100 frames, starting from zero at frame 0.
    std::vector<int16_t> out(static_cast<size_t>(frames));
    // Rounding to the nearest value keeps the error within half a step. The amplitude must stay
    // within 32767, or the cast to 16 bits would change the value.
    for (int i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// Takes the frames in the host's byte order, two bytes each. That equals wave-file PCM on a
// little-endian host, which the byte comparisons in these tests rely on.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& frames) {
    std::vector<uint8_t> out(frames.size() * 2);
    std::memcpy(out.data(), frames.data(), out.size());
    return out;
}

// The settings of a stored sample record, shaped so that a swapped or
// misplaced field shows.
struct RecordFields {
    uint32_t baseRate = 44100;
    uint16_t sharedData = 0xFFFF;
    uint16_t fineTune = 63;
    uint8_t channel = 3, pan = 40, volume = 90, lowKey = 30, highKey = 90, spareLevel = 77;
    // Loading derives pan from panWide: 150 * 127 / 198 is 96 after truncation. The stored pan of
    // 40 disagrees on purpose, so a loader that kept it would be caught.
    uint8_t panWide = 150, scrambled = 0;
    uint32_t spareLong = 0x01020304;
    uint8_t rootKey = 62;
    uint16_t spareWord1 = 0x1111, spareWord2 = 0x2222;
    uint8_t keyTrack = 1;
    std::string name = "Kick";
    std::string sourcePath = "/loops/kick.wav";
    uint8_t nameFill = 0;  // what the name buffer held after the terminator
};

struct BlockFields {
    uint32_t dataLength = 0;  // 0: the PCM's own length
    // Two 16-bit levels in one word. SetVolume puts the same level in both halves, so full volume
    // reads 0x7FFF7FFF and this default is about half of it.
    uint32_t levelPair = 0x40004000;
    uint32_t rate = 44100;
    uint32_t bits = 16;
    uint32_t channels = 1;
    // A 16-bit position on a scale from 0 to 65535, so 0x8000 lies in the middle.
    uint32_t panPosition = 0x8000;
};

// Builds a block as it lies in memory: the data length at offset 16, the play settings between 48
// and 75, a 4-byte address field at 252, the 44-byte RIFF header at 256 and the audio at 300. The
// literal offsets in the tests depend on this layout.
std::vector<uint8_t> Block(const std::vector<uint8_t>& pcm, const BlockFields& f = {}) {
    Bytes b;
    // A nonzero dataLength is written as given, even when it disagrees with the audio. The test of
    // inconsistent lengths uses this to claim two bytes more than the block holds.
    b.zeros(16).u32(f.dataLength ? f.dataLength : uint32_t(pcm.size())).zeros(28);
    // These land at fixed offsets: the level pair at 48, rate at 56, bits at 60, channels at 64
    // and pan position at 72.
    b.u32(f.levelPair).zeros(4).u32(f.rate).u32(f.bits).u32(f.channels).u32(0).u32(f.panPosition);
    // The writes so far add up to 76 bytes. Padding to 252 and one more 4-byte word brings the
    // RIFF header to offset 256.
    b.zeros(252 - 76).u32(0);  // block base
    // The RIFF size leaves out its own 8 leading bytes, so a 44-byte header counts as 36 plus the
    // audio.
    b.text("RIFF").u32(36 + uint32_t(pcm.size())).text("WAVEfmt ").u32(16);
    // The format values here stay at 16-bit mono and 44100 Hz whatever the fields say, so the rate
    // in the block settings can differ from the one in this header.
    b.u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16).text("data").u32(uint32_t(pcm.size()));
    b.data.insert(b.data.end(), pcm.begin(), pcm.end());
    return b.data;
}

// Writes a text field of exactly 80 bytes: the text, a zero, then the fill byte. The text must be
// at most 79 characters, as a longer one would push the following items out of place.
Bytes& Text80(Bytes& b, const std::string& s, uint8_t fill) {
    b.text(s).u8(0);
    // Counting starts after the terminator. "Kick" takes 5 bytes with its zero, so 75 fill bytes
    // follow.
    for (size_t i = s.size() + 1; i < 80; ++i) b.u8(fill);
    return b;
}

// A tagged sample record: class tag, items 1 to 18, then the raw block.
std::vector<uint8_t> Record(const RecordFields& f, const std::vector<uint8_t>& block) {
    Bytes b;
    b.classTag("CSample", 9);
    // The length item comes from the real size of the block, so it agrees with the bytes that
    // follow even when the block itself is malformed or empty.
    b.u32(uint32_t(block.size())).u32(f.baseRate).u16(f.sharedData).u16(f.fineTune);
    b.u8(f.channel).u8(f.pan).u8(f.volume).u8(f.lowKey).u8(f.highKey).u8(f.spareLevel);
    b.u8(f.panWide).u8(f.scrambled).u32(f.spareLong).u8(f.rootKey);
    b.u16(f.spareWord1).u16(f.spareWord2).u8(f.keyTrack);
    // Only the name gets a chosen fill, which lets a test see whether the bytes after the
    // terminator survive a round trip.
    Text80(b, f.name, f.nameFill);
    Text80(b, f.sourcePath, 0);
    b.data.insert(b.data.end(), block.begin(), block.end());
    return b.data;
}

// The caller owns the sample. An exception from the archive passes through to the caller, which
// the tests of refused lengths and of a full pool depend on.
std::unique_ptr<CSample> LoadRecord(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<CSample> sample;
    LoadBytes(bytes, [&](CArchive& ar) { sample.reset(ar.ReadObjectOf<CSample>()); });
    return sample;
}

// Goes through WriteObject, so the bytes begin with the class tag and can be compared directly
// with the output of Record.
std::vector<uint8_t> StoreSample(const CSample& sample) {
    return StoreBytes([&](CArchive& ar) { ar.WriteObject(&sample); });
}

// Covers the whole data length, so for a loaded sample the result includes the silent tail.
std::vector<uint8_t> PcmOf(const CSample& s) {
    return std::vector<uint8_t>(s.Data(), s.Data() + s.DataLength());
}

// ---- stored form ------------------------------------------------------------

TEST(SampleStoredForm, LoadsEveryFieldAndGainsTheSilentTail) {
    const std::vector<uint8_t> pcm = PcmBytes(Sine(441, 500, 12000));
    const std::vector<uint8_t> block = Block(pcm);
    RecordFields fields;
    // A nonzero fill after the terminator shows that Name() stops at the zero and does not pick up
    // the rest of the buffer.
    fields.nameFill = 0xAA;
    std::unique_ptr<CSample> s = LoadRecord(Record(fields, block));
    ASSERT_TRUE(s);

    EXPECT_EQ(s->hasData, 1);
    // The tail counts in both the block length and the data length. With 500 frames the audio
    // grows from 1000 to 1192 bytes and the block from 1300 to 1492.
    EXPECT_EQ(s->blockLength, block.size() + 192);
    EXPECT_EQ(s->DataLength(), pcm.size() + 192);
    EXPECT_EQ(s->baseRate, 44100u);
    EXPECT_EQ(s->sharedData, 0xFFFF);
    EXPECT_EQ(s->fineTune, 63);
    EXPECT_EQ(s->channel, 3);
    EXPECT_EQ(s->pan, 150 * 127 / 198);  // from panWide, not the stored 40
    EXPECT_EQ(s->volume, 90);
    EXPECT_EQ(s->lowKey, 30);
    EXPECT_EQ(s->highKey, 90);
    EXPECT_EQ(s->spareLevel, 77);
    EXPECT_EQ(s->panWide, 150);
    EXPECT_EQ(s->spareLong, 0x01020304u);
    EXPECT_EQ(s->rootKey, 62);
    EXPECT_EQ(s->spareWord1, 0x1111);
    EXPECT_EQ(s->spareWord2, 0x2222);
    EXPECT_EQ(s->keyTrack, 1);
    EXPECT_EQ(s->Name(), "Kick");
    EXPECT_EQ(s->SourcePath(), "/loops/kick.wav");
    EXPECT_EQ(s->LevelPair(), 0x40004000u);
    EXPECT_EQ(s->Rate(), 44100u);
    EXPECT_EQ(s->Bits(), 16u);
    EXPECT_EQ(s->Channels(), 1u);
    EXPECT_EQ(s->PanPosition(), 0x8000u);
    // The audio pointer must be the block start plus the header size, because the 300 is also used
    // when a ready-made block is handed to Copy.
    EXPECT_EQ(s->Data(), s->soundBlock + 300);
    // The RIFF header is kept as stored, so its sizes still describe the audio without the tail.
    EXPECT_EQ(0, std::memcmp(s->RiffHeader(), block.data() + 256, 44));

    std::vector<uint8_t> audio = PcmOf(*s);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), audio.begin()));
    // Stops at the first nonzero byte and prints its index, since a wrong tail could otherwise
    // report 192 failures.
    for (size_t i = pcm.size(); i < audio.size(); ++i) ASSERT_EQ(audio[i], 0) << i;
    EXPECT_TRUE(s->AssertValid());
}

// Storing writes the record byte for byte; a stored sample read back and
// stored again differs only by the 192 bytes of silence it gained.
TEST(SampleStoredForm, RoundTripGrowsBySilenceOnly) {
    const std::vector<uint8_t> pcm = PcmBytes(Sine(300, 333, 9000));
    RecordFields fields;
    // These bytes lie behind the name's terminator. The comparison below fails if storing clears
    // them or writes something else there.
    fields.nameFill = 0x5C;
    fields.pan = 96;  // what trunc(150 * 127 / 198) gives, as the writer stores it
    const std::vector<uint8_t> original = Record(fields, Block(pcm));
    std::unique_ptr<CSample> first = LoadRecord(original);
    ASSERT_TRUE(first);

    BlockFields grown;
    // The length field in the block must follow the added silence: 333 frames are 666 bytes,
    // stored again as 858.
    grown.dataLength = uint32_t(pcm.size() + 192);
    std::vector<uint8_t> grownPcm = pcm;
    grownPcm.resize(pcm.size() + 192, 0);
    std::vector<uint8_t> grownBlock = Block(grownPcm, grown);
    // The RIFF header inside the block stays as it was stored.
    std::vector<uint8_t> storedBlock = Block(pcm);
    // Block() computed the sizes in this header for the longer audio, so bytes 256 to 299 are put
    // back from the shorter one.
    std::copy(storedBlock.begin() + 256, storedBlock.begin() + 300, grownBlock.begin() + 256);
    EXPECT_EQ(StoreSample(*first), Record(fields, grownBlock));

    std::unique_ptr<CSample> second = LoadRecord(StoreSample(*first));
    // The tail is added on each load without checking for an earlier one, so a second load makes
    // the sample another 192 bytes longer.
    EXPECT_EQ(second->blockLength, first->blockLength + 192);
    EXPECT_EQ(second->DataLength(), first->DataLength() + 192);
}

// Address fields never reach the stored bytes, whatever the header held.
TEST(SampleStoredForm, AddressFieldsAreStoredAsZero) {
    std::vector<uint8_t> block = Block(PcmBytes(Sine(500, 100, 5000)));
    // Puts 0x11, 0x22, 0x33, 0x44 into both address fields, at offsets 0 and 252, so a byte that
    // leaks into the stored form can be recognised.
    for (int i = 0; i < 4; ++i) block[size_t(i)] = block[252 + size_t(i)] = uint8_t(0x11 * (i + 1));
    std::unique_ptr<CSample> s = LoadRecord(Record({}, block));
    std::vector<uint8_t> stored = StoreSample(*s);
    // The block is the last item of the record, so its start is found by counting back from the
    // end, whatever the size of the items before it.
    const size_t blockStart = stored.size() - s->blockLength;
    for (size_t offset : {size_t(0), size_t(252)})
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(stored[blockStart + offset + i], 0) << offset + i;
}

// Loading must undo the scrambling before it reads the length inside the block, and must clear the
// flag. If the flag stayed set, the next load would scramble plain audio.
TEST(SampleStoredForm, ScrambledBlockIsRestoredAndStoredPlain) {
    const std::vector<uint8_t> pcm = PcmBytes(Sine(700, 200, 20000));
    const std::vector<uint8_t> plain = Block(pcm);
    std::vector<uint8_t> scrambled = plain;
    CSample::ScrambleBlock(scrambled.data(), scrambled.size());
    // Guards the test itself: if scrambling changed nothing, the checks below would pass without
    // proving anything.
    ASSERT_NE(scrambled, plain);
    RecordFields fields;
    fields.scrambled = 1;
    std::unique_ptr<CSample> s = LoadRecord(Record(fields, scrambled));
    EXPECT_EQ(s->scrambled, 0);
    EXPECT_EQ(s->DataLength(), pcm.size() + 192);
    EXPECT_EQ(0, std::memcmp(s->Data(), pcm.data(), pcm.size()));
    std::vector<uint8_t> stored = StoreSample(*s);
    // This comes to offset 32: 13 bytes of tag, 4 of block length, 4 of base rate, two 16-bit
    // items and seven single-byte settings.
    const size_t scrambledByte = 6 + 7 + 4 + 4 + 2 + 2 + 7;  // tag, then items 1 to 11
    EXPECT_EQ(stored[scrambledByte], 0);
}

// An empty sample writes its settings with a block length of zero and no block bytes. Reading that
// back must leave the block pointer null.
TEST(SampleStoredForm, EmptySampleStoresNoBlock) {
    CSample empty;
    std::vector<uint8_t> stored = StoreSample(empty);
    // The values follow the declaration order of RecordFields and spell out a new sample's
    // defaults, such as key range 21 to 108 and root key 60. The wide pan of 99 agrees with the
    // pan of 63, as 99 * 127 / 198 truncates to 63.
    RecordFields defaults{44100 * 0, 0, 63, 0, 63, 99, 21, 108, 99, 99,
                          0,         0, 60, 0, 99, 0,  "", "",  0};
    defaults.baseRate = 0;
    EXPECT_EQ(stored, Record(defaults, {}));
    std::unique_ptr<CSample> back = LoadRecord(stored);
    EXPECT_EQ(back->hasData, 0);
    EXPECT_EQ(back->soundBlock, nullptr);
}

// Cuts the record at successive points and expects the end-of-file error from each. A partly read
// sample has to release both itself and its block, or the pool's free total would drop.
TEST(SampleStoredForm, TruncatedAnywhereFailsWithEndOfFileAndFreesItsMemory) {
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(256 * 1024), 1);
    // Declared after the pool, so it is destroyed first and the pool stops being current before it
    // goes away.
    CCurrentPoolScope scope(&pool);
    const uint32_t freeBefore = pool.TotalFree();
    const std::vector<uint8_t> bytes = Record({}, Block(PcmBytes(Sine(441, 60, 8000))));
    test::ExpectEndOfFileAtEveryCut(
        bytes, [](CArchive& ar) { std::unique_ptr<CSample> s(ar.ReadObjectOf<CSample>()); });
    EXPECT_EQ(pool.TotalFree(), freeBefore);
}

// Lengths that do not hold together are refused before any audio can be
// played past its block.
TEST(SampleStoredForm, InconsistentLengthsAreRefused) {
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(256 * 1024), 1);
    CCurrentPoolScope scope(&pool);
    const uint32_t freeBefore = pool.TotalFree();
    const std::vector<uint8_t> pcm = PcmBytes(Sine(441, 60, 8000));
    BlockFields lying;
    // The audio is 120 bytes and the field claims 122, one frame past the end of the block.
    lying.dataLength = uint32_t(pcm.size() + 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    } cases[] = {
        {"block shorter than its header", std::vector<uint8_t>(299, 7)},
        {"data length past the block", Block(pcm, lying)},
    };
    for (const Case& c : cases) {
        try {
            LoadRecord(Record({}, c.block));
            // Reached only when no exception was thrown, so a block that is wrongly accepted is
            // reported by name.
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, CArchiveException::badSchema) << c.what;
        }
    }
    // Checked after both refusals, so memory kept by either failed load would show here.
    EXPECT_EQ(pool.TotalFree(), freeBefore);
}

// The sample remembers the pool it was loaded from. Its memory must go back there even if another
// pool is current when it is destroyed.
TEST(SampleStoredForm, SampleAndBlockComeFromTheCurrentPoolAndGoBack) {
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(256 * 1024), 1);
    const uint32_t freeBefore = pool.TotalFree();
    const std::vector<uint8_t> bytes = Record({}, Block(PcmBytes(Sine(441, 600, 8000))));
    // Declared outside the scope so that it outlives it, and after the pool so that it is
    // destroyed before the pool if a check ends the test early.
    std::unique_ptr<CSample> s;
    {
        CCurrentPoolScope scope(&pool);
        s = LoadRecord(bytes);
    }
    EXPECT_EQ(s->BlockPool(), &pool);
    // Strictly less, because the sample object takes pool memory besides its block. A block alone
    // from the pool would not be enough to pass.
    EXPECT_LT(pool.TotalFree(), freeBefore - s->blockLength);
    s.reset();  // with the heap pool current again
    EXPECT_EQ(pool.TotalFree(), freeBefore);
}

TEST(SampleStoredForm, ExhaustedPoolRaisesOutOfMemory) {
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
    pool.messageLevel = 0;
    CCurrentPoolScope scope(&pool);
    // The audio alone is 8000 bytes, more than the whole pool of 4096, so the load cannot succeed
    // however the pool is laid out.
    const std::vector<uint8_t> bytes = Record({}, Block(PcmBytes(Sine(441, 4000, 8000))));
    EXPECT_THROW(LoadRecord(bytes), CMemoryException);
}

// ---- levels, pitch, lengths ---------------------------------------------------

int ExpectedLogLevel(int x) {
    // Recomputes a level table entry: 2048 units per doubling, with 32768 as the zero point
    // because 15 * 2048 is 30720. For example 16384 gives -2048 and 1 gives -30720.
    x &= 0xFFFF;
    // Zero has no logarithm, so it takes the lowest 16-bit value instead.
    if (x == 0) return -32768;
    if (x >= 32767) return 0;
    return int(std::trunc(std::log2(double(x)) * 2048 - 30720));
}

TEST(SampleLevels, VolumeAndPanTakeTheLevelTables) {
    std::unique_ptr<CSample> loaded = LoadRecord(Record({}, Block(PcmBytes(Sine(441, 60, 8000)))));
    struct Case {
        uint32_t v;
        uint32_t clamped;
    } cases[] = {{0, 0}, {1, 1}, {64, 64}, {100, 100}, {127, 127}, {128, 127}, {255, 127}};
    // Values above 127 are clamped before any conversion, so 128 and 255 must give the same levels
    // as 127.
    for (const Case& c : cases) {
        // Scales 0 to 127 onto 0 to 32767 and drops the fraction: 64 gives 16512. The same number
        // goes into both halves of the level pair and into the log table.
        const int linear15 = int(std::trunc(c.clamped / 127.0 * 32767));
        loaded->SetVolume(c.v);
        EXPECT_EQ(loaded->volume, c.clamped);
        EXPECT_EQ(loaded->LevelPair(), uint32_t(linear15) << 16 | uint32_t(linear15)) << c.v;
        EXPECT_EQ(loaded->volumeLevel, ExpectedLogLevel(linear15)) << c.v;

        // Pan uses the full 16-bit range, so 64 gives 33025 and 127 gives 65535.
        const uint32_t linear16 = uint32_t(std::trunc(c.clamped / 127.0 * 65535));
        loaded->SetPan(c.v);
        EXPECT_EQ(loaded->pan, c.clamped);
        EXPECT_EQ(loaded->PanPosition(), linear16) << c.v;
        // The distance from the centre selects the table entry, and the side gives the sign. For
        // pan 1 the position is 516, d is -32251, the entry for 517 is -12259, and the result is
        // +12259.
        int d = int(linear16) - 32767;
        int law = ExpectedLogLevel(32768 - std::abs(d));
        if (d < 0) law = -law;
        // The two ends and the centre are fixed values and not table results. For pan 64 the
        // position 33025 is slightly off centre, yet the level must be exactly 0.
        if (c.clamped == 0) law = 32767;
        if (c.clamped == 64) law = 0;
        if (c.clamped == 127) law = -32767;
        EXPECT_EQ(loaded->panLevel, law) << c.v;
    }
}

// The table of semitone ratios, upward or inverted. Entry 0 is 1 and entry 12 is 2 or a half, kept
// as float like the tables handed to SetPitch.
std::vector<float> Ratios(bool up) {
    std::vector<float> r(128);
    for (int i = 0; i < 128; ++i) {
        const double x = std::pow(1.059463094, i);
        r[size_t(i)] = float(up ? x : 1 / x);
    }
    return r;
}

// SetPitch turns a note and a transpose into an index and a direction. Rate and length use
// opposite tables, so a faster sample gets shorter: an octave up gives 88200 Hz and 480 ticks from
// 44100 and 960.
TEST(SamplePitch, RateAndLengthFollowNoteAndTranspose) {
    const std::vector<float> up = Ratios(true), down = Ratios(false);
    struct Case {
        const char* what;
        uint8_t keyTrack;
        uint8_t note;
        int16_t transpose;
        bool rateUp;  // rate from U (length from D), else the other way
        int index;
    } cases[] = {
        {"root key plays at its own pitch", 1, 60, 0, true, 0},
        {"an octave up", 1, 72, 0, true, 12},
        {"five below with a transpose of two", 1, 53, 2, false, 5},
        {"below the range plays as lowKey", 1, 10, 0, false, 60 - 30},
        {"above the range plays as highKey", 1, 120, 0, true, 90 - 60},
        {"far beyond the tables holds the last ratio", 1, 90, 200, true, 127},
        {"no tracking: transpose down", 0, 99, -7, false, 7},
        {"no tracking: transpose up", 0, 10, 3, true, 3},
        {"no tracking: -32768 holds the last ratio", 0, 10, -32768, false, 127},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CSample> b = LoadRecord(Record({}, Block(PcmBytes(Sine(441, 60, 8000)))));
        b->baseRate = 44100;
        b->baseLengthTicks = 960;
        b->keyTrack = c.keyTrack;
        b->rootKey = 60;
        b->lowKey = 30;
        b->highKey = 90;
        b->SetPitch(c.note, c.transpose, up.data(), down.data());
        const double rateRatio = c.rateUp ? up[size_t(c.index)] : down[size_t(c.index)];
        const double lengthRatio = c.rateUp ? down[size_t(c.index)] : up[size_t(c.index)];
        // The product is truncated to whole hertz, and the ticks in the next check likewise.
        EXPECT_EQ(b->Rate(), uint32_t(44100 * rateRatio)) << c.what;
        EXPECT_EQ(b->lengthTicks, uint32_t(960 * lengthRatio)) << c.what;
    }
    std::unique_ptr<CSample> plain = LoadRecord(Record({}, Block(PcmBytes(Sine(441, 60, 8000)))));
    // With no tracking and no transpose the base values must come through unchanged, since index 0
    // holds the ratio 1.
    plain->keyTrack = 0;
    plain->baseRate = 32000;
    plain->baseLengthTicks = 77;
    plain->SetPitch(80, 0, up.data(), down.data());
    EXPECT_EQ(plain->Rate(), 32000u);
    EXPECT_EQ(plain->lengthTicks, 77u);
}

// The expected steps equal rate / 44100 * 65535 with the fraction dropped, so 22050 gives 32767. A
// base rate of 0 gives 0 and must not divide.
TEST(SamplePitch, StepKeepsRatesAboveTheReference) {
    struct Case {
        uint32_t rate, baseRate, step;
    } cases[] = {
        {44100, 44100, 65535},  // own speed
        {88200, 44100, 131070}, {22050, 44100, 32767},
        {48000, 48000, 71330},  // would wrap to 5794 in 16 bits
        {96000, 96000, 142661}, {44100, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSample::PitchStep(c.rate, c.baseRate), c.step) << c.rate << "/" << c.baseRate;
}

TEST(SampleLength, TempoLengthAndDuration) {
    // One second of 16-bit audio at 44100 Hz: 88200 bytes, the tail included.
    std::vector<uint8_t> pcm = PcmBytes(Sine(441, 44100 - 96, 8000));
    BlockFields f;
    f.dataLength = uint32_t(pcm.size());
    std::unique_ptr<CSample> s = LoadRecord(Record({}, Block(pcm, f)));
    ASSERT_EQ(s->DataLength(), 88200u);
    EXPECT_DOUBLE_EQ(s->DurationSeconds(), 1.0);
    // One second at 120 beats per minute is 2 beats, and 480 ticks per beat make 960.
    s->SetLengthFromTempo(120.0, 480, 1);
    EXPECT_EQ(s->lengthTicks, 960u);
    EXPECT_EQ(s->baseLengthTicks, 960u);
    s->SetLengthFromTempo(90.0, 480, 0);
    EXPECT_EQ(s->lengthTicks, 1440u);

    // Without audio both the tick length and the duration must be zero.
    CSample empty;
    empty.SetLengthFromTempo(120.0, 480, 1);
    EXPECT_EQ(empty.lengthTicks, 0u);
    EXPECT_EQ(empty.DurationSeconds(), 0.0);
}

// ---- copies -------------------------------------------------------------------

TEST(SampleCopy, TakesEverySettingAndTheGivenAudio) {
    RecordFields fields;
    std::unique_ptr<CSample> source =
        LoadRecord(Record(fields, Block(PcmBytes(Sine(441, 300, 8000)))));
    source->lengthTicks = 1234;
    source->baseLengthTicks = 4321;
    source->syncStart = 1;
    const std::vector<uint8_t> processed = PcmBytes(Sine(200, 123, 3000));

    struct Case {
        const char* what;
        bool newData;
        int adopt;
    } cases[] = {
        {"own audio", false, 0}, {"new audio copied", true, 0}, {"new block adopted", true, 1}};
    for (const Case& c : cases) {
        // A null pointer with length 0 asks for the source's own audio. That already includes its
        // silent tail, and the copy must not add another.
        uint8_t* data = nullptr;
        uint32_t length = 0;
        std::vector<uint8_t> expected = PcmOf(*source);
        if (c.newData) {
            length = uint32_t(processed.size());
            expected = processed;
            if (c.adopt) {
                // A block to be adopted needs 300 bytes of header room in front of the audio,
                // while the length passed on counts the audio alone. Copy fills in the header.
                data = static_cast<uint8_t*>(VAllocCurrent(length + 300));
                std::memcpy(data + 300, processed.data(), length);
            } else {
                // Copy takes a non-const pointer because it may adopt the memory. With adopt at 0
                // the vector keeps ownership.
                data = const_cast<uint8_t*>(processed.data());
            }
        }
        std::unique_ptr<CSample> copy(source->Copy(data, length, c.adopt));
        ASSERT_TRUE(copy) << c.what;
        EXPECT_EQ(copy->hasData, 1);
        EXPECT_EQ(copy->DataLength(), expected.size()) << c.what;
        EXPECT_EQ(copy->blockLength, expected.size() + 300) << c.what;
        EXPECT_EQ(PcmOf(*copy), expected) << c.what;
        if (c.adopt) {
            // The pointer itself is taken over with no second allocation, so from here the copy
            // owns the block.
            EXPECT_EQ(copy->soundBlock, data);
        }
        // Compares offsets 20 to 251, the settings between the data length and the second address
        // field. The length before them may differ, as the audio can be new.
        EXPECT_EQ(0, std::memcmp(copy->soundBlock + 20, source->soundBlock + 20, 232)) << c.what;
        EXPECT_EQ(copy->baseRate, source->baseRate);
        EXPECT_EQ(copy->sharedData, source->sharedData);
        EXPECT_EQ(copy->fineTune, source->fineTune);
        // Compares eight bytes in one go, starting at channel, and so relies on the single-byte
        // settings lying next to each other in the class.
        EXPECT_EQ(0, std::memcmp(&copy->channel, &source->channel, 8));
        EXPECT_EQ(copy->rootKey, source->rootKey);
        EXPECT_EQ(copy->spareWord1, source->spareWord1);
        EXPECT_EQ(copy->spareWord2, source->spareWord2);
        EXPECT_EQ(copy->keyTrack, source->keyTrack);
        EXPECT_EQ(copy->lengthTicks, 1234u);
        EXPECT_EQ(copy->baseLengthTicks, 4321u);
        EXPECT_EQ(copy->Name(), "Kick");
        EXPECT_EQ(copy->SourcePath(), "/loops/kick.wav");
        // Not among the copied settings.
        EXPECT_EQ(copy->spareLong, 0u);
        EXPECT_EQ(copy->syncStart, 0);
    }
}

// A copy that does not fit is reported by a null result and not by an exception, unlike loading
// from an archive. Whatever was taken before the failure has to be given back.
TEST(SampleCopy, NothingWhenThePoolIsFull) {
    std::unique_ptr<CSample> source =
        LoadRecord(Record({}, Block(PcmBytes(Sine(441, 3000, 8000)))));
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
    pool.messageLevel = 0;
    CCurrentPoolScope scope(&pool);
    const uint32_t freeBefore = pool.TotalFree();
    EXPECT_EQ(source->Copy(nullptr, 0, 0), nullptr);
    EXPECT_EQ(pool.TotalFree(), freeBefore);
}

// ---- voices -------------------------------------------------------------------

class SampleVoices : public ::testing::Test {
  protected:
    void SetUp() override {
        MixerOpen(32, 44100);
        ASSERT_LE(MixerError(), 256);
    }
    void TearDown() override {
        // Voices are stopped before the mixer closes, so one test's sound does not carry over into
        // the next.
        MixerStopSample(0, 0);
        MixerClose();
    }
    static std::unique_ptr<CSample> SineSample(double hz, int frames, int amplitude,
                                               uint32_t rate = 44100) {
        // The rate goes into both the block settings and the record's base rate, and also into the
        // generated sine, so the tone keeps its pitch at other rates.
        BlockFields f;
        f.rate = rate;
        RecordFields r;
        r.baseRate = rate;
        std::unique_ptr<CSample> s =
            LoadRecord(Record(r, Block(PcmBytes(Sine(hz, frames, amplitude, int(rate))), f)));
        // Volume 127 and pan 64 both have a log level of 0, so the rendered peak can be compared
        // directly with the amplitude.
        s->SetVolume(127);
        s->SetPan(64);
        return s;
    }
    static std::vector<int16_t> Render(int blocks) {
        // One block is kMixerBlockFrames stereo frames, so it fills twice that many 16-bit values.
        // Blocks continue where the previous one stopped.
        std::vector<int16_t> out(size_t(blocks) * kMixerBlockFrames * 2);
        for (int b = 0; b < blocks; ++b)
            MixerSynthesizeBlock(out.data() + size_t(b) * kMixerBlockFrames * 2);
        return out;
    }
};

// Frequency of one side of interleaved stereo from its rising zero crossings.
double Frequency(const std::vector<int16_t>& stereo, int side, int rate, size_t skip = 0) {
    std::vector<double> crossings;
    // Starts one frame in, because each step compares a value with the one two places back, the
    // previous frame on the same side. The skip counts frames, not values.
    for (size_t i = skip * 2 + 2 + size_t(side); i < stereo.size(); i += 2) {
        const int a = stereo[i - 2], b = stereo[i];
        // Interpolates between the two frames for a position finer than one frame: -100 followed
        // by 300 crosses a quarter of the way along. The condition makes b - a positive, so the
        // division is defined.
        if (a < 0 && b >= 0) crossings.push_back(double(i / 2 - 1) + double(-a) / double(b - a));
    }
    // Too few crossings give 0, which fails the comparisons with an expected pitch, so silence
    // cannot pass.
    if (crossings.size() < 3) return 0;
    // n crossings span n - 1 periods, so the average over the whole stretch evens out errors at
    // single crossings.
    return double(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

TEST_F(SampleVoices, SixVoicesAtMostAndStopFreesTheirSlots) {
    std::unique_ptr<CSample> s = SineSample(441, 4410, 8000);
    for (uint8_t key = 60; key < 66; ++key) EXPECT_EQ(s->Play(key, 0), 0);
    EXPECT_EQ(s->activeVoices, 6);
    EXPECT_EQ(MixerActiveVoices(), 6);
    // The sample has six voice slots. A seventh key is refused with -1 before a mixer voice is
    // started, as the unchanged count shows.
    EXPECT_EQ(s->Play(66, 0), -1);
    EXPECT_EQ(MixerActiveVoices(), 6);

    EXPECT_EQ(s->Stop(40, 0), 0);  // no slot: nothing changes
    EXPECT_EQ(s->activeVoices, 6);
    EXPECT_EQ(s->Stop(61, 0), 0);
    EXPECT_EQ(s->activeVoices, 5);
    EXPECT_EQ(MixerActiveVoices(), 5);
    // The sample's count and the mixer's count part here: the slot can be used again while the
    // mixer still plays the voice.
    EXPECT_EQ(s->Stop(62, CSample::kStopKeepVoice), 0);  // slot freed, voice left running
    EXPECT_EQ(s->activeVoices, 4);
    EXPECT_EQ(MixerActiveVoices(), 5);

    s->ResetVoices();
    EXPECT_EQ(s->activeVoices, 0);
    // With no active voices Stop returns -1, whereas an unknown key among active ones returned 0
    // above.
    EXPECT_EQ(s->Stop(60, 0), -1);
    for (const auto& slot : s->voiceSlots) EXPECT_EQ(slot.key, CSample::kFreeSlot);
}

// Playing a sample without audio counts as success, so a caller does not have to treat it as an
// error, but no mixer voice may start.
TEST_F(SampleVoices, EmptySampleNeverSounds) {
    CSample empty;
    EXPECT_EQ(empty.Play(60, 0), 0);
    EXPECT_EQ(MixerActiveVoices(), 0);
}

TEST_F(SampleVoices, PlaysAtItsOwnPitchAndLevel) {
    std::unique_ptr<CSample> s = SineSample(441, 8820, 12000);
    ASSERT_EQ(s->Play(60, 0), 0);
    std::vector<int16_t> out = Render(100);
    EXPECT_NEAR(Frequency(out, 0, 44100), 441.0, 0.5);
    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
    // Allows one percent for the mixer's arithmetic. Volume and pan add no attenuation here.
    EXPECT_NEAR(peak, 12000, 120);
}

// With syncStart set, the second argument of Play is a position in ticks. Its remainder within the
// loop length decides how far into the audio the voice starts.
TEST_F(SampleVoices, SynchronisedStartsAtTheMatchingPoint) {
    std::unique_ptr<CSample> s = SineSample(441, 8820, 12000);
    s->syncStart = 1;
    s->syncLoopTicks = 1920;
    s->syncTempo = 120.0f;                // 960 ticks per second
    ASSERT_EQ(s->Play(60, 3 * 1920), 0);  // whole loops: from the start
    std::vector<int16_t> synced = Render(4);
    // The old voice must be gone from the mixer and its slot cleared, or it would be mixed into
    // the next render and the two outputs could not be equal.
    MixerStopSample(0, 0);
    s->ResetVoices();
    s->syncStart = 0;
    ASSERT_EQ(s->Play(60, 0), 0);
    EXPECT_EQ(Render(4), synced);
    MixerStopSample(0, 0);
    s->ResetVoices();

    // 96 ticks in is 0.1 s: 4410 frames into the audio.
    s->syncStart = 1;
    // 2016 modulo 1920 leaves 96 ticks. At 960 ticks per second that is a tenth of a second.
    ASSERT_EQ(s->Play(60, 1920 + 96), 0);
    std::vector<int16_t> mid = Render(1);
    std::vector<int16_t> sine = Sine(441, 8820, 12000);
    // Index 20 is frame 10 on the first side, compared with the source frame 4410 places further
    // on.
    EXPECT_NEAR(mid[2 * 10], sine[4410 + 10], 2);
    MixerStopSample(0, 0);
    s->ResetVoices();

    // Past the audio: nothing plays.
    ASSERT_EQ(s->Play(60, 1900), 0);
    EXPECT_EQ(s->activeVoices, 0);
    EXPECT_EQ(MixerActiveVoices(), 0);
}

// The mixer counts steps against 44100 Hz, so a half-rate output keeps the
// pitch of every voice.
TEST_F(SampleVoices, HalfRateMixerKeepsThePitch) {
    // Opens the mixer again at the lower rate over the fixture's 44100 Hz. The measurement below
    // must then use 22050 as well.
    MixerOpen(32, 22050);
    std::unique_ptr<CSample> s = SineSample(441, 8820, 12000);
    ASSERT_EQ(s->Play(60, 0), 0);
    EXPECT_NEAR(Frequency(Render(50), 0, 22050), 441.0, 1.0);
}

// ---- wave files ---------------------------------------------------------------

class WaveFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique name into the template, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/korvan-sample-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        MixerOpen(32, 44100);
    }
    void TearDown() override {
        MixerStopSample(0, 0);
        MixerClose();
        std::filesystem::remove_all(dir);
    }
    // The command returns 0 only if the program could be run, so tests that need it are skipped
    // where it is not installed.
    static bool HaveSox() { return std::system("sox --version > /dev/null 2>&1") == 0; }
    // A 0.1 s, 1000 Hz sine at half scale, written by the sox program.
    std::string Sox(const std::string& file, const std::string& format) {
        // The format options stand just before the output path and so apply to that file. -D turns
        // dithering off, which keeps the result repeatable, and -n means there is no input file.
        std::string path = dir + "/" + file;
        std::string command =
            "sox -D -n " + format + " '" + path + "' synth 0.1 sine 1000 vol 0.5 > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    std::string Write(const std::string& file, const std::vector<uint8_t>& bytes) {
        std::string path = dir + "/" + file;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Copies the bytes out instead of casting the pointer, so the alignment of the audio does not
    // matter. The silent tail is included.
    static std::vector<int16_t> Frames(const CSample& s) {
        std::vector<int16_t> out(s.DataLength() / 2);
        std::memcpy(out.data(), s.Data(), out.size() * 2);
        return out;
    }
    std::string dir;
};

TEST_F(WaveFiles, FullRateMonoLoadsAsItIsWithSilenceAdded) {
    if (!HaveSox()) GTEST_SKIP() << "sox not installed";
    std::string path = Sox("plain.wav", "-r 44100 -b 16 -c 1 -e signed-integer");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    // Collects message boxes, so the test can tell that a successful load shows none.
    CapturedBoxes boxes;
    CSample s;
    ASSERT_EQ(s.LoadWave(path), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(s.hasData, 1);
    ASSERT_EQ(file.size(), 44u + 8820u);  // sox's canonical header
    // A tenth of a second is 4410 frames or 8820 bytes, followed by the 192 of silence.
    EXPECT_EQ(s.DataLength(), 8820u + 192);
    EXPECT_EQ(s.blockLength, 300u + 8820 + 192);
    EXPECT_EQ(0, std::memcmp(s.Data(), file.data() + 44, 8820));
    for (uint32_t i = 8820; i < s.DataLength(); ++i) ASSERT_EQ(s.Data()[i], 0);
    EXPECT_EQ(0, std::memcmp(s.RiffHeader(), file.data(), 44));
    EXPECT_EQ(s.Rate(), 44100u);
    EXPECT_EQ(s.baseRate, 44100u);
    EXPECT_EQ(s.Bits(), 16u);
    EXPECT_EQ(s.Channels(), 1u);
    EXPECT_EQ(s.SignFlag(), 0u);
    // The block starts at full level although the volume setting is 99, which SetVolume would turn
    // into 25542. The setting takes effect once SetVolume is called.
    EXPECT_EQ(s.LevelPair(), 0x7FFF7FFFu);
    EXPECT_EQ(s.PanPosition(), 0x7FFFu);
    EXPECT_EQ(s.SourcePath(), path);
    EXPECT_EQ(s.Name(), "");
    EXPECT_EQ(s.sharedData, 0xFFFF);
    EXPECT_EQ(s.pan, 63);
    EXPECT_EQ(s.volume, 99);
    EXPECT_EQ(s.lowKey, 21);
    EXPECT_EQ(s.highKey, 108);
    EXPECT_EQ(s.rootKey, 60);
    EXPECT_EQ(s.spareWord2, 99);
}

// Every other kind of file goes through the sound-file layer into 16-bit
// mono at 44100 Hz and keeps its tone.
TEST_F(WaveFiles, OtherFormatsAreConverted) {
    if (!HaveSox()) GTEST_SKIP() << "sox not installed";
    struct Case {
        const char* file;
        const char* format;
        double levelTolerance;  // of the half-scale peak: coarse encodings lose more
    } cases[] = {
        {"eight.wav", "-r 44100 -b 8 -c 1 -e unsigned-integer", 0.02},
        {"stereo.wav", "-r 44100 -b 16 -c 2 -e signed-integer", 0.01},
        {"half.wav", "-r 22050 -b 16 -c 1 -e signed-integer", 0.02},
        {"plain.aiff", "-r 44100 -b 16 -c 1 -t aiff", 0.01},
        {"plain.aifc", "-r 44100 -b 16 -c 1 -t aifc", 0.01},
        {"big.au", "-r 44100 -b 16 -c 1 -t au -B", 0.01},
        {"little.au", "-r 44100 -b 16 -c 1 -t au -L", 0.01},
        {"plain.sf", "-r 44100 -b 16 -c 1 -t ircam", 0.01},
        {"alaw.wav", "-r 44100 -c 1 -e a-law -t wav", 0.04},
        {"ulaw.wav", "-r 44100 -c 1 -e u-law -t wav", 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = Sox(c.file, c.format);
        CapturedBoxes boxes;
        CSample s;
        ASSERT_EQ(s.LoadWave(path), 0);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(s.Bits(), 16u);
        EXPECT_EQ(s.Channels(), 1u);
        EXPECT_EQ(s.baseRate, 44100u);
        EXPECT_EQ(s.SourcePath(), path);  // the source, not the converted copy
        std::vector<int16_t> frames = Frames(s);
        // Allows 8 frames either way, since resampling need not give exactly 4410 frames.
        EXPECT_NEAR(double(frames.size()), 4410.0 + 96, 8);
        for (size_t i = frames.size() - 96; i < frames.size(); ++i) ASSERT_EQ(frames[i], 0);
        std::vector<int16_t> stereo;
        // Frequency expects interleaved stereo, so the mono frames are doubled. The measurement
        // skips the first 50 frames.
        for (int16_t v : frames) stereo.insert(stereo.end(), {v, v});
        EXPECT_NEAR(Frequency(stereo, 0, 44100, 50), 1000.0, 1.0);
        int peak = 0;
        for (int16_t v : frames) peak = std::max(peak, std::abs(int(v)));
        // Half of full scale is 16384. The coarser encodings have a wider limit: 0.04 allows about
        // 655 either way.
        EXPECT_NEAR(peak, 16384, 16384 * c.levelTolerance);
    }
    // No converted copy is left behind in the runtime folder, where they go.
    for (const auto& entry : std::filesystem::directory_iterator(UserRuntimeFolder()))
        EXPECT_EQ(entry.path().filename().string().rfind("korvan-convert-", 0), std::string::npos);
}

// Failures are told apart by code, -2 for a missing file and -3 for one that cannot be read, and
// each shows exactly one box. The sample must stay without data and without a block.
TEST_F(WaveFiles, UnreadableFilesGiveTheirCodesAndLeaveTheSampleEmpty) {
    if (!HaveSox()) GTEST_SKIP() << "sox not installed";
    std::vector<uint8_t> junk(400);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    // The header is well formed but announces 100000 bytes of audio where only 64 follow, so
    // trusting the size would read past the end of the file.
    std::vector<uint8_t> lying = Bytes()
                                     .text("RIFF")
                                     .u32(36 + 100000)
                                     .text("WAVEfmt ")
                                     .u32(16)
                                     .u16(1)
                                     .u16(1)
                                     .u32(44100)
                                     .u32(88200)
                                     .u16(2)
                                     .u16(16)
                                     .text("data")
                                     .u32(100000)
                                     .zeros(64)
                                     .data;
    // 30 bytes end inside the format chunk, whose 16 bytes start at offset 20.
    std::vector<uint8_t> cutHeader(lying.begin(), lying.begin() + 30);
    // A codec libsox has no decoder for.
    std::vector<uint8_t> mp3InWave = Bytes()
                                         .text("RIFF")
                                         .u32(36 + 256)
                                         .text("WAVEfmt ")
                                         .u32(16)
                                         .u16(0x55)
                                         .u16(1)
                                         .u32(44100)
                                         .u32(16000)
                                         .u16(1)
                                         .u16(0)
                                         .text("data")
                                         .u32(256)
                                         .zeros(256)
                                         .data;
    struct Case {
        const char* what;
        std::string path;
        int code;
        std::string box;
    } cases[] = {
        {"missing file", dir + "/none.wav", -2, dir + "/none.wav not found.\n"},
        {"unknown type", Write("junk.bin", junk), -3, "AudioObjectCreateFileIn had an error."},
        {"short file", Write("short.bin", std::vector<uint8_t>(junk.begin(), junk.begin() + 40)),
         -3, "AudioObjectCreateFileIn had an error."},
        {"MP3 inside a wave", Write("mp3.wav", mp3InWave), -3,
         "AudioObjectCreateFileIn had an error."},
        {"data chunk longer than the file", Write("lying.wav", lying), -3, "SOSLoadSample failed."},
        {"header cut short", Write("cut.wav", cutHeader), -3, "SOSLoadSample failed."},
    };
    for (const Case& c : cases) {
        CapturedBoxes boxes;
        CSample s;
        EXPECT_EQ(s.LoadWave(c.path), c.code) << c.what;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes.boxes[0].text, c.box) << c.what;
        EXPECT_EQ(boxes.boxes[0].caption, "Korvan Zeduzu RI");
        EXPECT_EQ(s.hasData, 0) << c.what;
        EXPECT_EQ(s.soundBlock, nullptr) << c.what;
    }
}

// Header chunks before the audio (an 18-byte format chunk, a LIST chunk, an
// odd-sized chunk with its pad byte) are not played.
TEST_F(WaveFiles, ChunksAroundTheAudioAreSkipped) {
    std::vector<int16_t> ramp(500);
    // A ramp from -15000 to 14940 in which no value repeats, so audio taken from even one frame
    // too early or late would not match.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int(i) * 60 - 15000);
    std::vector<uint8_t> pcm = PcmBytes(ramp);
    Bytes fmt18, extensible, listAndOdd;
    fmt18.text("fmt ").u32(18).u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16).u16(0);
    // The chunk is 40 bytes: the 16 common ones, a 2-byte extension size and the 22 bytes of
    // extension it announces.
    extensible.text("fmt ").u32(40).u16(0xFFFE).u16(1).u32(44100).u32(88200).u16(2).u16(16);
    extensible.u16(22).u16(16).u32(4).u16(1).raw(
        {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    // The size of 16 covers INFO, the ICMT header and "hey" with its zero.
    listAndOdd.text("LIST").u32(16).text("INFOICMT").u32(4).text("hey").u8(0);
    // The size says 3 but the chunk takes 4 bytes, as the pad byte is not counted. A reader that
    // forgets the padding would look for the data chunk one byte too early.
    listAndOdd.text("odd ").u32(3).raw({1, 2, 3}).u8(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> beforeData;
    } cases[] = {
        {"18-byte format, LIST and odd-sized chunks",
         [&] {
             std::vector<uint8_t> v = fmt18.data;
             v.insert(v.end(), listAndOdd.data.begin(), listAndOdd.data.end());
             return v;
         }()},
        {"extensible format of linear PCM", extensible.data},
    };
    for (const Case& c : cases) {
        Bytes b;
        b.text("RIFF").u32(0).text("WAVE");
        b.data.insert(b.data.end(), c.beforeData.begin(), c.beforeData.end());
        b.text("data").u32(uint32_t(pcm.size()));
        b.data.insert(b.data.end(), pcm.begin(), pcm.end());
        // A chunk after the audio must not be played either, which the check of the data length
        // proves.
        b.text("junk").u32(4).raw({9, 9, 9, 9});
        // The RIFF size is known only when all chunks are in place, so it was written as 0 and is
        // patched here at offset 4.
        uint32_t riffSize = uint32_t(b.data.size() - 8);
        std::memcpy(b.data.data() + 4, &riffSize, 4);
        std::string path = Write("chunks.wav", b.data);

        CapturedBoxes boxes;
        CSample s;
        ASSERT_EQ(s.LoadWave(path), 0) << c.what;
        EXPECT_TRUE(boxes.boxes.empty()) << c.what;
        EXPECT_EQ(s.DataLength(), pcm.size() + 192) << c.what;
        std::vector<int16_t> frames = Frames(s);
        EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), frames.begin())) << c.what;
        // The kept header is simply the first 44 bytes of the file. With these chunks the audio
        // starts later, so it must not be used to locate the data.
        EXPECT_EQ(0, std::memcmp(s.RiffHeader(), b.data.data(), 44)) << c.what;
    }
}

TEST_F(WaveFiles, FortyEightKilohertzPlaysAtItsTruePitch) {
    if (!HaveSox()) GTEST_SKIP() << "sox not installed";
    std::string path = Sox("high.wav", "-r 48000 -b 16 -c 1 -e signed-integer");
    CSample s;
    ASSERT_EQ(s.LoadWave(path), 0);
    EXPECT_EQ(s.baseRate, 48000u);  // loaded as it is: 16-bit mono above 44100 Hz
    EXPECT_EQ(s.Bits(), 16u);
    // 48000 / 44100 * 65535 is 71330 after truncation, more than 16 bits can hold. Cut to 16 bits,
    // the tone would play far too low.
    EXPECT_EQ(CSample::PitchStep(s.Rate(), s.baseRate), 71330u);
    s.SetVolume(127);
    s.SetPan(64);
    // The mixer runs at 44100 Hz, so the 48000 Hz audio is stepped through faster to keep its 1000
    // Hz.
    ASSERT_EQ(s.Play(60, 0), 0);
    std::vector<int16_t> out(60 * kMixerBlockFrames * 2);
    for (int i = 0; i < 60; ++i) MixerSynthesizeBlock(out.data() + i * kMixerBlockFrames * 2);
    EXPECT_NEAR(Frequency(out, 0, 44100), 1000.0, 1.0);
}

TEST_F(WaveFiles, FullPoolGivesMinusOneAndAnEmptySample) {
    std::vector<uint8_t> pcm = PcmBytes(Sine(441, 4000, 9000));
    Bytes b;
    // The file is valid, so the one thing that can fail is finding room for 8000 bytes of audio in
    // a pool of 4096.
    b.text("RIFF").u32(36 + uint32_t(pcm.size())).text("WAVEfmt ").u32(16);
    b.u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16).text("data").u32(uint32_t(pcm.size()));
    b.data.insert(b.data.end(), pcm.begin(), pcm.end());
    std::string path = Write("big.wav", b.data);
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
    pool.messageLevel = 0;
    CCurrentPoolScope scope(&pool);
    CSample s;
    // Wave loading reports a full pool by its return value, where loading from an archive throws.
    EXPECT_EQ(s.LoadWave(path), -1);
    EXPECT_EQ(s.hasData, 0);
}

// Saving writes the audio with its silent tail, and loading adds another, so the result is 192
// bytes longer than what was saved.
TEST_F(WaveFiles, SavedWaveLoadsBackTheSameAudio) {
    std::unique_ptr<CSample> s = LoadRecord(Record({}, Block(PcmBytes(Sine(441, 700, 11000)))));
    std::string path = dir + "/saved.wav";
    ASSERT_EQ(s->SaveWave(path), 1);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    // The saved format chunk has 18 bytes, two more than the short form, so the header is 46 bytes
    // long and the RIFF size is 38 plus the audio.
    std::vector<uint8_t> header = Bytes()
                                      .text("RIFF")
                                      .u32(38 + s->DataLength())
                                      .text("WAVEfmt ")
                                      .u32(18)
                                      .u16(1)
                                      .u16(1)
                                      .u32(44100)
                                      .u32(88200)
                                      .u16(2)
                                      .u16(16)
                                      .u16(0)
                                      .text("data")
                                      .u32(s->DataLength())
                                      .data;
    ASSERT_EQ(file.size(), header.size() + s->DataLength());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    EXPECT_EQ(0, std::memcmp(file.data() + header.size(), s->Data(), s->DataLength()));

    CSample back;
    ASSERT_EQ(back.LoadWave(path), 0);
    EXPECT_EQ(back.DataLength(), s->DataLength() + 192);
    EXPECT_EQ(0, std::memcmp(back.Data(), s->Data(), s->DataLength()));
}

TEST_F(WaveFiles, FailedSaveLeavesTheOldFile) {
    std::unique_ptr<CSample> s = LoadRecord(Record({}, Block(PcmBytes(Sine(441, 70, 11000)))));
    CapturedBoxes boxes;
    // Saving returns 0 on failure and 1 on success, the reverse of LoadWave, where 0 means
    // success.
    EXPECT_EQ(s->SaveWave(dir + "/no/such/folder/x.wav"), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Wav File Error: Cannot create output file!");
    // Renaming onto a folder fails after the data was written: the folder stays.
    std::filesystem::create_directory(dir + "/taken.wav");
    // The folder inside makes it possible to check that the target and its contents were left
    // alone.
    std::filesystem::create_directory(dir + "/taken.wav/inside");
    EXPECT_EQ(s->SaveWave(dir + "/taken.wav"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken.wav/inside"));
    // The data is written under another name before the rename. No entry with ".wav." in its name
    // may remain after the failure.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".wav."), std::string::npos);
}

}  // namespace
}  // namespace korvan
