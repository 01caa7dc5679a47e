/*
 * Tests for audio objects, run against real files in a temporary folder. Fixtures are written
 * through libsox or built byte by byte, opened as inputs, and then checked for format, value
 * count, samples or error code. Output tests go the other way: they write values, close the
 * object, and open or read the file it left behind. Samples pass between the two sides as
 * left-justified 32-bit values, so a 16-bit sample sits in the upper half. An output has to be
 * closed before its file is examined.
 */
#include "Engine/audio/audio_object.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "Engine/audio/resampler.h"
#include "sound_test_files.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;
using test::TempDir;

// Lets a unique_ptr own an audio object. For an output the close is part of the test: calling
// reset() ends the file, so tests do that before they read the path back.
struct Closer {
    void operator()(CAudioObject* object) const { AudioObjectClose(object); }
};
using Object = std::unique_ptr<CAudioObject, Closer>;

// Everything a file input holds, as 16-bit samples in -1..1.
std::vector<double> ReadAll16(CAudioObject* in) {
    std::vector<double> out;
    // The loop stops at the first code other than success, so an error in mid-file looks like the
    // end; check the length where that matters. Only the upper 16 bits are used: 0x40000000
    // becomes 16384 / 32768 = 0.5.
    int32_t value;
    while (AudioObjectRead(in, &value) == soundSuccess) out.push_back((value >> 16) / 32768.0);
    return out;
}

std::vector<int32_t> ReadAllValues(CAudioObject* in) {
    // Asks for 16 values more than the object claims to hold. With a count of 400 the request is
    // 416, so surplus values would show in the returned size, and a short read must still report
    // success.
    std::vector<int32_t> out(size_t(in->valueCount) + 16);
    size_t got = 0;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(AudioObjectReadBlock(in, out.data(), out.size(), &got), soundSuccess);
    out.resize(got);
    return out;
}

// Must stay below half of the lowest rate in kFileCases, 8000 Hz, or the tone could not be
// represented there.
constexpr double kToneHz = 1000;

// One row of the format table. The fields from handler to channels describe the fixture to write;
// those from type to style are what the object must report after opening it.
struct FileCase {
    const char* name;
    const char* handler;  // libsox handler that writes the fixture
    sox_encoding_t encoding;
    unsigned bits;
    double rate;
    unsigned channels;
    int type;
    const char* typeName;
    int size;   // bytes per sample the object reports
    // In the table, signed linear data has style 2, while unsigned and companded data has -1.
    int style;  // style the object reports
    // Least signal-to-residue ratio after conversion: 16-bit and wider data
    // is limited by the resampler's alias floor, 8-bit and companded data by
    // quantisation (about 6 dB per bit at 40 % of full scale).
    double minSnrDb;
};

// Row 3 is picked by index in ConvertedWaveHasTheCanonicalHeader, so add new rows at the end. Rows
// may have one or two channels only, since WriteFixture has levels for just those.
const FileCase kFileCases[] = {
    {"wav 8-bit mono", "wav", SOX_ENCODING_UNSIGNED, 8, 44100, 1, fileTypeWav, "wav", 1, -1, 35},
    {"wav 16-bit stereo", "wav", SOX_ENCODING_SIGN2, 16, 44100, 2, fileTypeWav, "wav", 2, 2, 60},
    {"wav 16-bit 22.05 kHz", "wav", SOX_ENCODING_SIGN2, 16, 22050, 1, fileTypeWav, "wav", 2, 2, 60},
    {"wav 8-bit stereo 22.05 kHz", "wav", SOX_ENCODING_UNSIGNED, 8, 22050, 2, fileTypeWav, "wav", 1,
     -1, 35},
    {"wav a-law 8 kHz", "wav", SOX_ENCODING_ALAW, 8, 8000, 1, fileTypeWav, "wav", 1, -1, 30},
    {"wav mu-law 11.025 kHz", "wav", SOX_ENCODING_ULAW, 8, 11025, 2, fileTypeWav, "wav", 1, -1, 30},
    {"wav 24-bit 96 kHz", "wav", SOX_ENCODING_SIGN2, 24, 96000, 1, fileTypeWav, "wav", 3, 2, 60},
    {"aiff 16-bit 48 kHz", "aiff", SOX_ENCODING_SIGN2, 16, 48000, 1, fileTypeAiff, "aiff", 2, 2,
     60},
    {"aiff 8-bit stereo", "aiff", SOX_ENCODING_SIGN2, 8, 44100, 2, fileTypeAiff, "aiff", 1, 2, 35},
    {"aifc 16-bit stereo", "aifc", SOX_ENCODING_SIGN2, 16, 44100, 2, fileTypeAifc,
     "aifc (uncompressed)", 2, 2, 60},
    {"sun 16-bit 8 kHz", "au", SOX_ENCODING_SIGN2, 16, 8000, 1, fileTypeSun, "au", 2, 2, 60},
    {"sun mu-law", "au", SOX_ENCODING_ULAW, 8, 8000, 1, fileTypeSun, "au", 1, -1, 30},
    {"sun 8-bit linear stereo", "au", SOX_ENCODING_SIGN2, 8, 22050, 2, fileTypeSun, "au", 1, 2, 35},
    {"ircam 16-bit", "sf", SOX_ENCODING_SIGN2, 16, 44100, 1, fileTypeIrcam, "sf", 2, 2, 60},
    {"ircam 16-bit 32 kHz stereo", "sf", SOX_ENCODING_SIGN2, 16, 32000, 2, fileTypeIrcam, "sf", 2,
     2, 60},
};

// Left at 60 %, right at 20 % of full scale: the mono fold gives 40 %, and
// taking one channel alone would give 60 or 20.
const std::vector<double> kStereoLevels = {0.6, 0.2};
// Equal to the average of the stereo levels, (0.6 + 0.2) / 2, so that mono and stereo rows can
// share one expected amplitude after conversion.
const std::vector<double> kMonoLevel = {0.4};
constexpr double kFoldedLevel = 0.4;
constexpr double kSeconds = 0.25;

// The name depends on the handler alone, so the next row with the same handler overwrites the
// file. That works because the callers' input object goes out of scope at the end of each loop
// pass.
std::string WriteFixture(const TempDir& dir, const FileCase& c) {
    const std::string path = dir.File(std::string("in.") + c.handler);
    // Truncates: 22050 * 0.25 = 5512.5 gives 5512 frames. The tests repeat this expression for
    // their expected counts, so change them together.
    const uint64_t frames = uint64_t(c.rate * kSeconds);
    EXPECT_TRUE(test::WriteSoxFile(
        path, c.handler, c.rate, c.channels, c.encoding, c.bits, frames,
        test::Sine(kToneHz, c.rate, c.channels == 2 ? kStereoLevels : kMonoLevel)))
        << c.name;
    return path;
}

TEST(AudioObjectFileIn, DetectsTypeAndFormat) {
    TempDir dir;
    for (const FileCase& c : kFileCases) {
        Object in(AudioObjectCreateFileIn(WriteFixture(dir, c)));
        // A failed open also yields an object, with the reason held in its error code; null is
        // therefore a separate failure and would crash the checks that follow.
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(AudioObjectError(in.get()), soundSuccess) << c.name;
        EXPECT_EQ(in->kind, kindFileIn);
        EXPECT_EQ(in->fileType, c.type) << c.name;
        EXPECT_STREQ(in->typeName, c.typeName) << c.name;
        // Exact comparison works because the rates in the table are whole numbers small enough for
        // a float to hold exactly.
        EXPECT_EQ(AudioObjectRate(in.get()), float(c.rate)) << c.name;
        EXPECT_EQ(AudioObjectChannels(in.get()), int(c.channels)) << c.name;
        EXPECT_EQ(AudioObjectBytesPerSample(in.get()), c.size) << c.name;
        EXPECT_EQ(in->format.style, c.style) << c.name;
        // The count is of single values, not frames: 5512 stereo frames make 11024.
        EXPECT_EQ(in->valueCount, uint64_t(c.rate * kSeconds) * c.channels) << c.name;
    }
}

// The path the sample loader takes for every file it cannot use directly.
TEST(AudioObjectCopy, ConvertsEveryFormatToSixteenBitMono44k) {
    TempDir dir;
    for (const FileCase& c : kFileCases) {
        Object in(AudioObjectCreateFileIn(WriteFixture(dir, c)));
        ASSERT_EQ(AudioObjectError(in.get()), soundSuccess) << c.name;
        CSoundInfo* info = SoundInfoCreate();
        // The target format is two bytes per sample and one channel at 44100 Hz, with the style
        // left for the output to settle.
        SoundInfoSet(info, 44100, 2, kSoundUnknown, 1);
        const std::string outPath = dir.File("out.wav");
        Object out(AudioObjectCreateFileOut(*info, outPath, fileTypeWav));
        // Released while the output is still open, so the copy below has to work without the
        // caller's hold on the description.
        SoundInfoRelease(info);
        ASSERT_EQ(AudioObjectError(out.get()), soundSuccess) << c.name;
        EXPECT_EQ(AudioObjectCopy(in.get(), out.get()), soundSuccess) << c.name;
        // Closes the output before the same path is opened for reading; otherwise the header and
        // the last samples might not be in the file yet.
        out.reset();

        Object back(AudioObjectCreateFileIn(outPath));
        ASSERT_EQ(AudioObjectError(back.get()), soundSuccess) << c.name;
        EXPECT_EQ(AudioObjectRate(back.get()), 44100.0f);
        EXPECT_EQ(AudioObjectBytesPerSample(back.get()), 2);
        EXPECT_EQ(AudioObjectChannels(back.get()), 1);
        const uint64_t frames = uint64_t(c.rate * kSeconds);
        // At 44100 Hz no resampling is needed and the frame count must not change. Other rates
        // take the resampler's own count for the ratio, which is 2 for a 22050 Hz source.
        const uint64_t want =
            c.rate == 44100 ? frames : CResampler::OutputFrames(frames, 44100 / c.rate);
        EXPECT_EQ(back->valueCount, want) << c.name;
        const std::vector<double> x = ReadAll16(back.get());
        // Stops here on a wrong length, since the sine fit below would then be judging the wrong
        // stretch of samples.
        ASSERT_EQ(x.size(), want) << c.name;
        // The filter's edges see silence beyond the ends; judge the middle.
        const test::SineFit fit = test::FitSine(x, kToneHz, 44100, 400);
        // 0.5 %: a wrong rate moves the tone by 9 % or more.
        EXPECT_NEAR(fit.frequency, kToneHz, kToneHz * 0.005) << c.name;
        // 1 % of the level: pass-band ripple and companding bias are far
        // smaller; a channel taken alone or a gain slip shows as 50 % or more.
        EXPECT_NEAR(fit.amplitude, kFoldedLevel, kFoldedLevel * 0.01) << c.name;
        EXPECT_GT(fit.snrDb, c.minSnrDb) << c.name;
    }
}

// The sample loader reads the converted file's header at fixed offsets.
TEST(AudioObjectCopy, ConvertedWaveHasTheCanonicalHeader) {
    TempDir dir;
    // This row needs every conversion step at once: wider samples, a fold to mono and a doubled
    // rate.
    const FileCase& c = kFileCases[3];  // 8-bit stereo 22.05 kHz
    Object in(AudioObjectCreateFileIn(WriteFixture(dir, c)));
    const std::string outPath = dir.File("out.wav");
    Object out(AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, -1, 1), outPath, fileTypeWav));
    ASSERT_EQ(AudioObjectCopy(in.get(), out.get()), soundSuccess);
    out.reset();
    const uint32_t frames = uint32_t(c.rate * kSeconds) * 2;  // twice as many frames
    const std::vector<uint8_t> bytes = test::ReadBytes(outPath);
    // 5512 source frames become 11024, each of 2 bytes, so the file is 44 + 22048 = 22092 bytes.
    // An extra chunk before or after the data would break this.
    ASSERT_EQ(bytes.size(), 44 + frames * 2);
    Bytes header;
    // The RIFF size leaves out its own eight-byte chunk header: 36 + 22048 = 22084, which is the
    // file length less 8.
    header.text("RIFF").u32(36 + frames * 2).text("WAVE");
    // In order: chunk size 16, PCM tag, one channel, rate, bytes per second (44100 * 2), bytes per
    // frame, and bits per sample.
    header.text("fmt ").u32(16).u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16);
    header.text("data").u32(frames * 2);
    // Compares the header only; the samples have been through the resampler and are judged by the
    // tone fit in the test above.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), header.data);
}

TEST(AudioObjectFileIn, DurationCountsAllChannels) {
    TempDir dir;
    const std::string path = dir.File("one.wav");
    ASSERT_TRUE(test::WriteSoxFile(path, "wav", 44100, 2, SOX_ENCODING_SIGN2, 16, 44100,
                                   test::Sine(440, 44100, {0.5, 0.5})));
    Object in(AudioObjectCreateFileIn(path));
    // One second of stereo holds 88200 values. Dividing that by the rate alone would give two
    // seconds, so the duration must also divide by the channels.
    EXPECT_EQ(in->valueCount, 88200u);
    EXPECT_DOUBLE_EQ(AudioObjectDuration(in.get()), 1.0);
}

// The same 16-bit ramp in a Sun/NeXT file in each byte order.
Bytes SunRamp(const char* magic, bool bigEndian) {
    Bytes b;
    auto be32 = [&](uint32_t v) {
        b.raw({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    // Copied by index because one of the magics begins with a zero byte, which would end it as a C
    // string.
    b.raw({uint8_t(magic[0]), uint8_t(magic[1]), uint8_t(magic[2]), uint8_t(magic[3])});
    // Data offset, data size, encoding, rate and channels. The offset of 28 covers the magic,
    // these five fields and the four-byte note; 200 bytes are 100 samples of 16 bits. The void
    // cast gives both arms of the conditional the same type.
    for (uint32_t v : {28u, 200u, 3u, 8000u, 1u}) bigEndian ? be32(v) : void(b.u32(v));
    b.text("note");
    for (int i = 0; i < 100; ++i) {
        // Runs from -30000 to 99 * 611 - 30000 = 30489, so it stays within 16 bits and crosses
        // zero. The reading test repeats the formula.
        const uint16_t v = uint16_t(i * 611 - 30000);
        bigEndian ? void(b.raw({uint8_t(v >> 8), uint8_t(v)})) : void(b.u16(v));
    }
    return b;
}

TEST(AudioObjectFileIn, SunAudioInEitherByteOrder) {
    TempDir dir;
    std::vector<int32_t> want;
    // The expected values are the same for both byte orders: the 16-bit sample moved to the upper
    // half, so the first is -30000 * 65536.
    for (int i = 0; i < 100; ++i) want.push_back(int32_t(int16_t(uint16_t(i * 611 - 30000))) << 16);
    struct Case {
        const char* magic;
        bool bigEndian;
    };
    // The last literal is a zero byte followed by "ds."; the escape ends at the d, which is not an
    // octal digit.
    for (const Case& c : {Case{".snd", true}, Case{"dns.", false}, Case{"\0ds.", false}}) {
        const std::string path = dir.File("ramp.au");
        test::WriteBytes(path, SunRamp(c.magic, c.bigEndian).data);
        Object in(AudioObjectCreateFileIn(path));
        ASSERT_EQ(AudioObjectError(in.get()), soundSuccess) << c.bigEndian;
        EXPECT_EQ(in->fileType, fileTypeSun);
        EXPECT_EQ(ReadAllValues(in.get()), want) << c.bigEndian;
    }
}

TEST(AudioObjectFileIn, ErrorCodes) {
    TempDir dir;
    // Builds a 44-byte mono 16-bit header that claims dataBytes of samples; the caller appends the
    // samples itself.
    auto wavHeader = [](uint16_t tag, uint32_t dataBytes) {
        Bytes b;
        b.text("RIFF").u32(36 + dataBytes).text("WAVE");
        b.text("fmt ").u32(16).u16(tag).u16(1).u32(8000).u32(16000).u16(2).u16(16);
        b.text("data").u32(dataBytes);
        return b;
    };
    // Well formed in itself, 44 + 80 bytes, so that its length is the only ground for refusing it.
    Bytes tiny = wavHeader(1, 80);
    for (int i = 0; i < 40; ++i) tiny.u16(uint16_t(i * 1000));  // 124 bytes in all
    Bytes raw;
    for (int i = 0; i < 4000; ++i) raw.u16(uint16_t(i * 377));
    // The fmt chunk claims almost 2 GB in a file of 236 bytes. A reader that adds this size to its
    // position without a check could overflow or seek far away.
    Bytes hugeFmt;
    hugeFmt.text("RIFF").u32(1000).text("WAVE").text("fmt ").u32(0x7FFFFFF0).u16(1).u16(1);
    hugeFmt.u32(8000).u32(16000).u16(2).u16(16).zeros(200);
    Bytes sunOffset = SunRamp(".snd", true);
    // Byte 4 is the high byte of the big-endian data offset, so 28 turns into 0x7F00001C.
    sunOffset.data[4] = 0x7F;  // data offset far past the end
    Bytes noData;
    // The size adds up: 4 for WAVE, 24 for the fmt chunk and 108 for JUNK with their headers. The
    // chunk walk therefore reaches a proper end without meeting any data.
    noData.text("RIFF").u32(4 + 24 + 108).text("WAVE");
    noData.text("fmt ").u32(16).u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16);
    noData.text("JUNK").u32(100).zeros(100);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    };
    const Case cases[] = {
        {"shorter than the detection", tiny.data, soundFileError},
        {"empty", {}, soundFileError},
        {"headerless pcm", raw.data, soundUnsupported},
        {"fmt chunk past the end", hugeFmt.data, soundMalformed},
        {"sun offset past the end", sunOffset.data, soundMalformed},
        {"no data chunk", noData.data, soundNoData},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("bad");
        test::WriteBytes(path, c.bytes);
        Object in(AudioObjectCreateFileIn(path));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(AudioObjectError(in.get()), c.code) << c.name;
        int32_t value;
        // An object that failed to open must refuse reads too, so a caller that ignores the error
        // does not take in stray values.
        EXPECT_NE(AudioObjectRead(in.get(), &value), soundSuccess) << c.name;
    }
    Object missing(AudioObjectCreateFileIn(dir.File("missing.wav")));
    EXPECT_EQ(AudioObjectError(missing.get()), soundFileError);
}

// Compressed and floating-point wave data is decoded by libsox, and the
// values are counted by decoding them, not from the header.
TEST(AudioObjectFileIn, CompressedWaveIsDecoded) {
    TempDir dir;
    struct Case {
        const char* name;
        sox_encoding_t encoding;
        // Bits per coded sample as given to libsox; GSM has no such figure and passes 0.
        unsigned bits;
        // Least ratio of the tone to what is left after decoding: lossless
        // float, 4-bit ADPCM, then the speech codec.
        double minSnrDb;
    };
    const Case cases[] = {{"float", SOX_ENCODING_FLOAT, 32, 80},
                          {"double", SOX_ENCODING_FLOAT, 64, 80},
                          {"ms adpcm", SOX_ENCODING_MS_ADPCM, 4, 15},
                          {"ima adpcm", SOX_ENCODING_IMA_ADPCM, 4, 15},
                          {"gsm", SOX_ENCODING_GSM, 0, 3}};
    for (const Case& c : cases) {
        const std::string path = dir.File("packed.wav");
        // 4000 frames: whole GSM frames of 160 and whole ADPCM blocks.
        ASSERT_TRUE(test::WriteSoxFile(path, "wav", 8000, 1, c.encoding, c.bits, 4000,
                                       test::Sine(440, 8000, {0.5})))
            << c.name;
        Object in(AudioObjectCreateFileIn(path));
        ASSERT_EQ(AudioObjectError(in.get()), soundSuccess) << c.name << ": " << in->problem;
        // Block codecs may decode to more than was written because the last block is filled up,
        // hence a range and not an exact count.
        EXPECT_GE(in->valueCount, 4000u) << c.name;
        EXPECT_LE(in->valueCount, 4000u + 1024) << c.name;  // an ADPCM block's padding at most
        const test::SineFit fit = test::FitSine(ReadAll16(in.get()), 440, 8000, 400);
        EXPECT_GT(fit.snrDb, c.minSnrDb) << c.name;
        // The bound follows the codec: rows above 60 dB are lossless and only lose what ReadAll16
        // cuts off, about 1 / 32768, while the lossy ones may be off by 0.1.
        EXPECT_NEAR(fit.amplitude, 0.5, c.minSnrDb > 60 ? 1e-4 : 0.1) << c.name;
    }
}

// A recording cut short: the values that are there, and no more.
TEST(AudioObjectFileIn, TruncatedDataReadsWhatIsThere) {
    TempDir dir;
    const std::string path = dir.File("cut.wav");
    ASSERT_TRUE(test::WriteSoxFile(path, "wav", 44100, 2, SOX_ENCODING_SIGN2, 16, 1000,
                                   test::Sine(440, 44100, {0.5, 0.25})));
    std::vector<uint8_t> bytes = test::ReadBytes(path);
    const std::vector<uint8_t> whole = bytes;
    // The header still promises 2000 values. Of the 401 left, the last is a left sample without
    // its right one, so 200 stereo frames, or 400 values, remain.
    bytes.resize(44 + 401 * 2 + 1);  // 401 values and half of the next
    test::WriteBytes(path, bytes);
    Object in(AudioObjectCreateFileIn(path));
    ASSERT_EQ(AudioObjectError(in.get()), soundSuccess);
    EXPECT_EQ(in->valueCount, 400u);  // whole frames only
    const std::vector<int32_t> values = ReadAllValues(in.get());
    ASSERT_EQ(values.size(), 400u);
    // The expected values come from the bytes of the uncut file, each low byte first, and are
    // moved to the upper half.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], int32_t(int16_t(whole[44 + 2 * i] | whole[45 + 2 * i] << 8)) << 16);
    int32_t value;
    EXPECT_EQ(AudioObjectRead(in.get(), &value), soundNoData);
}

// A stored path names a file, never a pipe, a download or standard input.
TEST(AudioObjectFileIn, PathIsAlwaysAFile) {
    TempDir dir;
    const std::filesystem::path home = std::filesystem::current_path();
    // The name has to be relative for this test: libsox takes a leading | as a command to run, and
    // a full path would hide that character behind the folder.
    std::filesystem::current_path(dir.path);
    const std::string name = "|touch ran";
    ASSERT_TRUE(test::WriteSoxFile(dir.File(name), "wav", 8000, 1, SOX_ENCODING_SIGN2, 16, 800,
                                   test::Sine(440, 8000, {0.5})));
    Object in(AudioObjectCreateFileIn(name));
    EXPECT_EQ(AudioObjectError(in.get()), soundSuccess);
    EXPECT_EQ(in->valueCount, 800u);
    Object out(AudioObjectCreateFileOut(MakeSoundInfo(8000, 2, 2, 1), "|touch ran2", fileTypeWav));
    EXPECT_EQ(AudioObjectError(out.get()), soundSuccess);
    out.reset();
    // The working directory belongs to the whole process, so it goes back before the temporary
    // folder is removed and other tests run.
    std::filesystem::current_path(home);
    // These two files would exist only if the names had been run as commands.
    EXPECT_FALSE(std::filesystem::exists(dir.File("ran")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("ran2")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("|touch ran2")));
}

TEST(AudioObjectFileOut, TypesWithoutHandlerLeaveTheFileAlone) {
    TempDir dir;
    const std::string path = dir.File("keep.snd");
    test::WriteBytes(path, {1, 2, 3, 4});
    // Types that cannot be written are told apart from bad arguments: these give soundUnsupported,
    // while the memory type, a zero rate and three channels below give soundCallerError.
    for (int type : {int(fileTypeSd2), int(fileTypeRealAudio), 3, 0}) {
        Object out(AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 1), path, type));
        EXPECT_EQ(AudioObjectError(out.get()), soundUnsupported) << type;
        EXPECT_EQ(AudioObjectWrite(out.get(), 5), soundCallerError);
    }
    Object memoryType(
        AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 1), path, fileTypeMemory));
    EXPECT_EQ(AudioObjectError(memoryType.get()), soundCallerError);
    Object noRate(AudioObjectCreateFileOut(MakeSoundInfo(0, 2, 2, 1), path, fileTypeWav));
    EXPECT_EQ(AudioObjectError(noRate.get()), soundCallerError);
    Object noChannels(AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 3), path, fileTypeWav));
    EXPECT_EQ(AudioObjectError(noChannels.get()), soundCallerError);
    // The old four bytes are intact after every refusal above, so type and format must be checked
    // before the path is opened for writing.
    EXPECT_EQ(test::ReadBytes(path), (std::vector<uint8_t>{1, 2, 3, 4}));

    // With a valid format the failure comes from the file system instead, and is reported as
    // soundFileError.
    Object noFolder(AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 1),
                                             dir.File("none/out.wav"), fileTypeWav));
    EXPECT_EQ(AudioObjectError(noFolder.get()), soundFileError);
    Object folder(AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 1), dir.path, fileTypeWav));
    EXPECT_EQ(AudioObjectError(folder.get()), soundFileError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path));
}

// Output in each type, read back: the values and format survive.
TEST(AudioObjectFileOut, WritesEachTypeAndReplacesAnOldFile) {
    TempDir dir;
    struct Case {
        int type;
        int size, style;
        // An unknown style (-1) is settled when the output opens: two-byte WAV and Sun become
        // signed linear (2), while one-byte WAV stays at -1.
        int wantStyle;
    };
    const Case cases[] = {
        {fileTypeWav, 2, -1, 2},  {fileTypeWav, 1, -1, -1}, {fileTypeAiff, 2, 2, 2},
        {fileTypeAifc, 2, 2, 2},  {fileTypeSun, 2, -1, 2},  {fileTypeSun, 1, 2, 2},
        {fileTypeIrcam, 2, 2, 2}, {fileTypeWav, 3, 2, 2},
    };
    // The shifts keep only the low byte of i * 97 - 14000 and put it in the top eight bits. For i
    // = 0, -14000 ends in 0x50 and gives 0x50000000. Even one-byte formats can hold such values
    // without loss.
    std::vector<int32_t> values;
    for (int i = 0; i < 300; ++i)
        values.push_back(int32_t(uint32_t(i * 97 - 14000) << 24 >> 8) << 8);
    for (const Case& c : cases) {
        const std::string path = dir.File("out");
        // Longer than any output here, which has at most 900 bytes of samples and a header, so old
        // bytes would be left at the end if the file were not cut.
        test::WriteBytes(path, std::vector<uint8_t>(5000, 0xAA));
        Object out(
            AudioObjectCreateFileOut(MakeSoundInfo(22050, c.size, c.style, 2), path, c.type));
        ASSERT_EQ(AudioObjectError(out.get()), soundSuccess) << c.type;
        EXPECT_EQ(out->format.style, c.wantStyle) << c.type << " " << c.size;
        EXPECT_EQ(AudioObjectWriteBlock(out.get(), values.data(), values.size()), soundSuccess);
        EXPECT_EQ(out->valueCount, values.size());
        out.reset();
        Object in(AudioObjectCreateFileIn(path));
        ASSERT_EQ(AudioObjectError(in.get()), soundSuccess) << c.type;
        EXPECT_EQ(in->fileType, c.type);
        EXPECT_EQ(AudioObjectChannels(in.get()), 2);
        EXPECT_EQ(AudioObjectBytesPerSample(in.get()), c.size);
        const std::vector<int32_t> back = ReadAllValues(in.get());
        ASSERT_EQ(back.size(), values.size()) << c.type;
        // Compares only the bits the format stores: a shift of 24 for one byte, 16 for two and 8
        // for three.
        const int shift = 32 - 8 * c.size;
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(back[i] >> shift, values[i] >> shift) << c.type << " value " << i;
    }
}

TEST(AudioObjectFileOut, UnknownStyleWritesUnsignedBytesInWave) {
    TempDir dir;
    const std::string path = dir.File("u8.wav");
    Object out(AudioObjectCreateFileOut(MakeSoundInfo(8000, 1, -1, 1), path, fileTypeWav));
    // Lowest value, one step either side of zero, zero, and the highest byte. Unsigned bytes are
    // the top eight bits plus 128, so -(1 << 24) gives -1 + 128 = 0x7F.
    const int32_t values[] = {INT32_MIN, -(1 << 24), 0, 1 << 24, 0x7F000000};
    ASSERT_EQ(AudioObjectWriteBlock(out.get(), values, 5), soundSuccess);
    out.reset();
    const std::vector<uint8_t> bytes = test::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 6);  // the data chunk is padded to an even length
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 49),
              (std::vector<uint8_t>{0x00, 0x7F, 0x80, 0x81, 0xFF}));
}

TEST(AudioObjectFileOut, ShortWriteIsReportedOnce) {
    TempDir dir;
    CapturedBoxes boxes;
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the file size limit raises SIGXFSZ, which by default kills the process. When it
    // is ignored, the write fails with an error instead, much as on a full disk.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit only, so the saved value can be put back later without privileges.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    Object out(
        AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 1), dir.File("big.wav"), fileTypeWav));
    // 65536 values of two bytes are 128 KiB, twice the limit, so the first block already fails.
    std::vector<int32_t> block(65536, 1 << 20);
    int first = AudioObjectWriteBlock(out.get(), block.data(), block.size());
    int second = AudioObjectWriteBlock(out.get(), block.data(), block.size());
    // Closed while the limit still holds, so the single box expected below covers both failed
    // writes and the close.
    out.reset();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(first, soundFileError);
    EXPECT_EQ(second, soundFileError);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Error writing sample file.  You are probably out of disk space.");
}

TEST(AudioObjectKinds, ReadOnlyInputsWriteOnlyOutputs) {
    TempDir dir;
    int16_t pcm[4] = {1, 2, 3, 4};
    Object memIn(AudioObjectCreateMemIn(MakeSoundInfo(44100, 2, 2, 1), pcm, 4));
    Object memOut(AudioObjectCreateMemOut(MakeSoundInfo(44100, 2, 2, 1), nullptr, 0));
    Object fileOut(
        AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 1), dir.File("o.wav"), fileTypeWav));
    int32_t value = 0;
    // Starts at a value other than zero to show that a refused block read still sets the count.
    size_t got = 9;
    EXPECT_EQ(AudioObjectWrite(memIn.get(), 1), soundCallerError);
    // The refused call also leaves its code on the object, so a caller can ask for it afterwards.
    EXPECT_EQ(AudioObjectError(memIn.get()), soundCallerError);
    EXPECT_EQ(AudioObjectRead(memOut.get(), &value), soundCallerError);
    EXPECT_EQ(AudioObjectReadBlock(fileOut.get(), &value, 1, &got), soundCallerError);
    EXPECT_EQ(got, 0u);
    // Both ends are the wrong way round here: an output as the source and an input as the
    // destination.
    EXPECT_EQ(AudioObjectCopy(memOut.get(), memIn.get()), soundCallerError);
    EXPECT_EQ(AudioObjectRead(nullptr, &value), soundCallerError);
    EXPECT_EQ(AudioObjectError(nullptr), soundCallerError);
    EXPECT_EQ(AudioObjectCopy(memIn.get(), nullptr), soundCallerError);
    EXPECT_EQ(memIn->kind, kindMemoryIn);
    EXPECT_EQ(memOut->kind, kindMemoryOut);
    EXPECT_EQ(fileOut->kind, kindFileOut);
    EXPECT_STREQ(memOut->typeName, "mem");
}

TEST(AudioObjectFileOut, FinishedOutputTakesNoMoreValues) {
    TempDir dir;
    Object out(
        AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, 2, 1), dir.File("o.wav"), fileTypeWav));
    EXPECT_EQ(AudioObjectWrite(out.get(), 1 << 16), soundSuccess);
    // Ends the output but keeps the object alive, so that a late write can be shown to be refused.
    EXPECT_EQ(AudioObjectFinish(out.get()), soundSuccess);
    EXPECT_EQ(AudioObjectWrite(out.get(), 1 << 16), soundCallerError);
    // release() gives up ownership so that Closer does not close the object a second time, and the
    // result of the close can be checked. The refused write does not spoil it.
    EXPECT_EQ(AudioObjectClose(out.release()), soundSuccess);
    Object in(AudioObjectCreateFileIn(dir.File("o.wav")));
    // A file of one value is shorter than the detection needs.
    EXPECT_EQ(AudioObjectError(in.get()), soundFileError);
    // The 44-byte header and one two-byte sample: the write after the finish added nothing.
    EXPECT_EQ(test::ReadBytes(dir.File("o.wav")).size(), 46u);
}

}  // namespace
}  // namespace korvan
