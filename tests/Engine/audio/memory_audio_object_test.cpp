/*
 * Checks audio objects backed by memory: PCM bytes are decoded to 32-bit values on reading, values
 * are encoded back on writing, and whole objects are copied into one another with channel and rate
 * conversion. The first tests compare literal bytes and values in each direction, then the limits
 * of a caller's buffer and the growth of an owned one. The copy tests mostly go through Copy16,
 * which wraps 16-bit samples in an input object, copies it to a growing output and hands back the
 * samples with the result code.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/resampler.h"

namespace korvan {
namespace {

// Lets a failed ASSERT, which returns from the test at once, still close the object.
struct Closer {
    void operator()(CAudioObject* object) const { AudioObjectClose(object); }
};
using Object = std::unique_ptr<CAudioObject, Closer>;

TEST(MemoryAudioObject, ReadsEachSizeIntoTheTopBits) {
    struct Case {
        const char* name;
        int size, style;
        std::vector<uint8_t> pcm;
        std::vector<int32_t> values;
    };
    // Multi-byte samples are little-endian: bytes 34 12 form 0x1234, which moves up 16 bits to
    // 0x12340000. Unsigned 8-bit samples are centred on 0x80 first, so 0x7F becomes -1 and then
    // -(1 << 24).
    const Case cases[] = {
        {"8-bit unsigned", 1, -1, {0x00, 0x7F, 0x80, 0xFF}, {INT32_MIN, -(1 << 24), 0, 0x7F000000}},
        {"8-bit signed", 1, 2, {0x80, 0xFF, 0x00, 0x7F}, {INT32_MIN, -(1 << 24), 0, 0x7F000000}},
        {"16-bit", 2, 2, {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF}, {0x12340000, INT32_MIN, -(1 << 16)}},
        {"16-bit, style unknown", 2, -1, {0x01, 0x00, 0xFE, 0xFF}, {1 << 16, -(2 << 16)}},
        {"24-bit", 3, 2, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}, {0x12345600, INT32_MIN}},
        {"working form", -1, -1, {0x78, 0x56, 0x34, 0x12}, {0x12345678}},
    };
    for (const Case& c : cases) {
        const size_t count = c.values.size();
        Object in(
            AudioObjectCreateMemIn(MakeSoundInfo(44100, c.size, c.style, 1), c.pcm.data(), count));
        ASSERT_EQ(AudioObjectError(in.get()), soundSuccess) << c.name;
        EXPECT_EQ(in->valueCount, count);
        // Three values more than the input holds are requested: a short read still succeeds and
        // reports the true count in n. Only a read that starts at the end gives soundNoData.
        std::vector<int32_t> got(count + 3, 0x5A5A5A5A);
        size_t n = 0;
        EXPECT_EQ(AudioObjectReadBlock(in.get(), got.data(), got.size(), &n), soundSuccess);
        EXPECT_EQ(n, count) << c.name;
        got.resize(n);
        EXPECT_EQ(got, c.values) << c.name;
        int32_t value;
        EXPECT_EQ(AudioObjectRead(in.get(), &value), soundNoData) << c.name;
    }
}

TEST(MemoryAudioObject, WritesEachSizeRoundedAndClipped) {
    struct Case {
        const char* name;
        int size, style;
        std::vector<int32_t> values;
        std::vector<uint8_t> bytes;
    };
    // Half a step of the target size is added before the low bits are dropped: 0x12348000 rounds
    // up to 0x1235, and -0x8001 becomes -1. 0x7FFFFFFF would round past the top, so it clips to
    // 0x7FFF.
    const Case cases[] = {
        {"16-bit",
         2,
         2,
         {0x12340000, 0x12348000, 0x7FFFFFFF, INT32_MIN, -0x8001},
         {0x34, 0x12, 0x35, 0x12, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF}},
        {"8-bit unsigned", 1, -1, {INT32_MIN, 0, 0x7FFFFFFF, 0x00800000}, {0x00, 0x80, 0xFF, 0x81}},
        {"8-bit signed", 1, 2, {INT32_MIN, 0, 0x7FFFFFFF}, {0x80, 0x00, 0x7F}},
        {"24-bit", 3, 2, {0x12345680, INT32_MIN}, {0x57, 0x34, 0x12, 0x00, 0x00, 0x80}},
        {"working form", -1, -1, {0x12345678}, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        // The starting capacity of 2 bytes is smaller than every expected output, so each case
        // also makes the buffer grow.
        Object out(AudioObjectCreateMemOut(MakeSoundInfo(44100, c.size, c.style, 1), nullptr, 2));
        EXPECT_EQ(AudioObjectWriteBlock(out.get(), c.values.data(), c.values.size()), soundSuccess);
        const uint8_t* data = AudioObjectMemData(out.get());
        EXPECT_EQ(std::vector<uint8_t>(data, data + AudioObjectMemBytes(out.get())), c.bytes)
            << c.name;
        EXPECT_EQ(out->valueCount, c.values.size());
    }
}

TEST(MemoryAudioObject, FixedBufferStopsWhenFull) {
    // The object is told of only 6 bytes; the seventh must keep its 0xEE to show that nothing is
    // written past the end.
    uint8_t buffer[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    Object out(AudioObjectCreateMemOut(MakeSoundInfo(44100, 2, 2, 1), buffer, 6));
    const int32_t values[] = {1 << 16, 2 << 16, 3 << 16};
    EXPECT_EQ(AudioObjectWriteBlock(out.get(), values, 2), soundSuccess);
    // One value would still fit, but a block that doesn't fit whole writes nothing. That is why
    // the single write below succeeds and the third sample is 3, not 1. The recorded error doesn't
    // block that later write.
    EXPECT_EQ(AudioObjectWriteBlock(out.get(), values, 2), soundOutOfMemory);
    EXPECT_EQ(AudioObjectError(out.get()), soundOutOfMemory);
    EXPECT_EQ(AudioObjectWrite(out.get(), values[2]), soundSuccess);
    EXPECT_EQ(AudioObjectWrite(out.get(), values[2]), soundOutOfMemory);
    EXPECT_EQ(AudioObjectMemData(out.get()), buffer);
    EXPECT_EQ(AudioObjectMemBytes(out.get()), 6u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7),
              (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0xEE}));
}

TEST(MemoryAudioObject, OwnBufferGrows) {
    Object out(AudioObjectCreateMemOut(MakeSoundInfo(44100, 2, 2, 1), nullptr, 0));
    for (int i = 0; i < 50000; ++i)
        ASSERT_EQ(AudioObjectWrite(out.get(), int32_t(uint32_t(i) << 16)), soundSuccess);
    ASSERT_EQ(AudioObjectMemBytes(out.get()), 100000u);
    const uint8_t* data = AudioObjectMemData(out.get());
    // Values from 32768 up are stored as negative 16-bit samples, so the bytes are joined as
    // unsigned to get i back. The step of 4999 ends at 49990, close to the last sample.
    for (int i = 0; i < 50000; i += 4999) EXPECT_EQ(data[2 * i] | data[2 * i + 1] << 8, i & 0xFFFF);
    EXPECT_DOUBLE_EQ(AudioObjectDuration(out.get()), 50000.0 / 44100.0);
}

// The samples are copied into the returned vector before the output object closes and takes its
// buffer along. Viewing the bytes as int16_t relies on a little-endian host.
std::vector<int16_t> Copy16(const std::vector<int16_t>& pcm, int inChannels, double inRate,
                            int outChannels, double outRate, int* code) {
    Object in(
        AudioObjectCreateMemIn(MakeSoundInfo(inRate, 2, 2, inChannels), pcm.data(), pcm.size()));
    Object out(AudioObjectCreateMemOut(MakeSoundInfo(outRate, 2, 2, outChannels), nullptr, 0));
    *code = AudioObjectCopy(in.get(), out.get());
    const auto* data = reinterpret_cast<const int16_t*>(AudioObjectMemData(out.get()));
    return std::vector<int16_t>(data, data + AudioObjectMemBytes(out.get()) / 2);
}

TEST(AudioObjectCopy, ChannelRulesAtEqualRates) {
    // The pair -5, 2 averages to -1.5 and gives -2, and 7, -8 gives -1, so rounding goes down
    // rather than toward zero. The full-scale pairs would overflow if they were summed in 16 bits.
    const std::vector<int16_t> stereo = {100, 300, -32768, -32768, 32767, 32767, -5, 2, 7, -8};
    int code;
    // Pairs average in their top 16 bits, rounding down.
    EXPECT_EQ(Copy16(stereo, 2, 44100, 1, 44100, &code),
              (std::vector<int16_t>{200, -32768, 32767, -2, -1}));
    EXPECT_EQ(code, soundSuccess);
    EXPECT_EQ(Copy16({5, -6, 7}, 1, 44100, 2, 44100, &code),
              (std::vector<int16_t>{5, 5, -6, -6, 7, 7}));
    EXPECT_EQ(code, soundSuccess);
    EXPECT_EQ(Copy16(stereo, 2, 44100, 2, 44100, &code), stereo);
    EXPECT_EQ(code, soundSuccess);
    // Three to eight channels fold to stereo by their standard layout first:
    // quad's back pair joins its sides 3 dB down (1000 + 707.1).
    const std::vector<int16_t> quad(16, 1000);
    EXPECT_EQ(Copy16(quad, 4, 44100, 1, 44100, &code), std::vector<int16_t>(4, 1707));
    EXPECT_EQ(code, soundSuccess);
    // Left is 1000 + 0.7071 x 2000 = 2414 and right is -1000 + 0.7071 x 400 = -717, so the
    // channels run front left, front right, back left, back right.
    EXPECT_EQ(Copy16({1000, -1000, 2000, 400}, 4, 44100, 2, 44100, &code),
              (std::vector<int16_t>{2414, -717}));
    EXPECT_EQ(code, soundSuccess);
    EXPECT_EQ(Copy16(quad, 4, 44100, 4, 44100, &code), quad);
    EXPECT_EQ(code, soundSuccess);
    // Beyond 7.1 there is no layout to fold by.
    Copy16(std::vector<int16_t>(18, 1000), 9, 44100, 2, 44100, &code);
    EXPECT_EQ(code, soundCallerError);
}

// When the rates differ the resampler runs per channel and the fold to mono
// happens on writing.
TEST(AudioObjectCopy, ResamplesThenFolds) {
    std::vector<int16_t> stereo;
    for (int i = 0; i < 3001; ++i) {
        stereo.push_back(int16_t(12000 + (i % 50) * 10));
        stereo.push_back(int16_t(-4000));
    }
    int code;
    const std::vector<int16_t> mono = Copy16(stereo, 2, 22050, 1, 44100, &code);
    EXPECT_EQ(code, soundSuccess);
    EXPECT_EQ(mono.size(), CResampler::OutputFrames(3001, 2.0));
    EXPECT_EQ(mono.size(), 6002u);
    // Away from the ends the even outputs sit on input samples.
    for (size_t j = 200; j < 5800; j += 2) ASSERT_NEAR(mono[j], (stereo[j] - 4000) / 2, 1) << j;

    // Five frames at half the rate give three, the odd half frame counting as a whole one, and the
    // mono result is then written to both channels.
    const std::vector<int16_t> down =
        Copy16({1000, 2000, 3000, 4000, 5000}, 1, 44100, 2, 22050, &code);
    EXPECT_EQ(code, soundSuccess);
    EXPECT_EQ(down.size(), 2 * CResampler::OutputFrames(5, 0.5));
    for (size_t i = 0; i < down.size(); i += 2) EXPECT_EQ(down[i], down[i + 1]);
}

TEST(AudioObjectCopy, UnknownOutputFormatTakesTheInputs) {
    const int16_t pcm[] = {1, 2, 3, 4};
    Object in(AudioObjectCreateMemIn(MakeSoundInfo(32000, 2, 2, 2), pcm, 4));
    // Rate 0 and channel count -1 mark the format as unknown until the copy fills them in; the
    // sample size is given, so four values take 8 bytes.
    Object out(AudioObjectCreateMemOut(MakeSoundInfo(0, 2, 2, -1), nullptr, 0));
    EXPECT_EQ(AudioObjectCopy(in.get(), out.get()), soundSuccess);
    EXPECT_EQ(AudioObjectChannels(out.get()), 2);
    EXPECT_EQ(AudioObjectRate(out.get()), 32000.0f);
    EXPECT_EQ(AudioObjectMemBytes(out.get()), 8u);
}

}  // namespace
}  // namespace korvan
