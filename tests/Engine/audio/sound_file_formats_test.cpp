// The sound files made by other programs: folding many channels to stereo,
// and the reasons given for the files the studio refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/channel_mixdown.h"
#include "sound_test_files.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::TempDir;

struct Closer {
    void operator()(CAudioObject* object) const { AudioObjectClose(object); }
};
using Object = std::unique_ptr<CAudioObject, Closer>;

// A copy of `in` as 16-bit stereo at 44,100 Hz, each side in -1..1.
void ReadStereo(const std::string& path, std::vector<double>& left, std::vector<double>& right) {
    Object in(AudioObjectCreateFileIn(path));
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(AudioObjectError(in.get()), soundSuccess) << path << ": " << in->problem;
    Object out(AudioObjectCreateMemOut(MakeSoundInfo(44100, 2, kStyleSignedLinear, 2), nullptr, 0));
    ASSERT_EQ(AudioObjectCopy(in.get(), out.get()), soundSuccess) << path;
    const auto* pcm = reinterpret_cast<const int16_t*>(AudioObjectMemData(out.get()));
    const size_t frames = AudioObjectMemBytes(out.get()) / 4;
    for (size_t f = 0; f < frames; ++f) {
        left.push_back(pcm[2 * f] / 32768.0);
        right.push_back(pcm[2 * f + 1] / 32768.0);
    }
}

// A 5.1 file with a tone of its own in each channel, in the wave order
// (L R C LFE back-L back-R): each tone must reach the sides the layout
// puts it on, centre and surrounds 3 dB down, the LFE not at all. The
// Vorbis file holds the same channels in its own order (L C R back-L
// back-R LFE), which its encoder and the reader must both keep.
TEST(SoundFileMixdown, FiveOneReachesTheSidesOfItsLayout) {
    if (!test::HaveTool("flac") || !test::HaveTool("ffmpeg"))
        GTEST_SKIP() << "needs flac and ffmpeg";
    TempDir dir;
    // Whole cycles in the measured second, so the tones do not leak into
    // one another's fits.
    const double hz[6] = {200, 300, 500, 80, 1100, 1300};
    constexpr double kLevel = 0.2;
    const std::string wav = dir.File("six.wav");
    ASSERT_TRUE(test::WriteSoxFile(wav, "wav", 44100, 6, SOX_ENCODING_SIGN2, 16, 3 * 44100,
                                   [&](uint64_t frame, unsigned channel) {
                                       return kLevel * std::sin(2 * std::numbers::pi * hz[channel] *
                                                                double(frame) / 44100);
                                   }));
    const std::string flac = dir.File("six.flac"), ogg = dir.File("six.ogg");
    ASSERT_TRUE(test::RunTool("flac -s -f '" + wav + "' -o '" + flac + "'"));
    ASSERT_TRUE(
        test::RunTool("ffmpeg -nostdin -y -i '" + wav + "' -c:a libvorbis -q:a 8 '" + ogg + "'"));
    struct Case {
        std::string path;
        double tolerance;  // of each fitted level: 16-bit rounding, or Vorbis's own error
    };
    for (const Case& c : {Case{wav, 0.001}, Case{flac, 0.001}, Case{ogg, 0.006}}) {
        std::vector<double> left, right;
        ReadStereo(c.path, left, right);
        ASSERT_GE(left.size(), 2u * 44100) << c.path;
        // One second from the middle.
        left.assign(left.begin() + 44100, left.begin() + 2 * 44100);
        right.assign(right.begin() + 44100, right.begin() + 2 * 44100);
        for (int channel = 0; channel < 6; ++channel) {
            double toLeft, toRight;
            MixdownGains(6, ChannelOrder::wave, channel, toLeft, toRight);
            EXPECT_NEAR(test::FitSine(left, hz[channel], 44100).amplitude, kLevel * toLeft,
                        c.tolerance)
                << c.path << " channel " << channel;
            EXPECT_NEAR(test::FitSine(right, hz[channel], 44100).amplitude, kLevel * toRight,
                        c.tolerance)
                << c.path << " channel " << channel;
        }
    }
}

TEST(SoundFileMixdown, GainsOfTheStandardLayouts) {
    constexpr double g = kMixdownSideGain;
    struct Case {
        int channels;
        ChannelOrder order;
        std::vector<std::pair<double, double>> gains;
    };
    const Case cases[] = {
        {3, ChannelOrder::wave, {{1, 0}, {0, 1}, {g, g}}},
        {3, ChannelOrder::vorbis, {{1, 0}, {g, g}, {0, 1}}},
        {4, ChannelOrder::wave, {{1, 0}, {0, 1}, {g, 0}, {0, g}}},
        {5, ChannelOrder::wave, {{1, 0}, {0, 1}, {g, g}, {g, 0}, {0, g}}},
        {6, ChannelOrder::wave, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, 0}, {0, g}}},
        {6, ChannelOrder::vorbis, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}, {0, 0}}},
        {7, ChannelOrder::wave, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, g}, {g, 0}, {0, g}}},
        {8, ChannelOrder::wave, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, 0}, {0, g}, {g, 0}, {0, g}}},
        {8, ChannelOrder::vorbis, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}, {g, 0}, {0, g}, {0, 0}}},
    };
    for (const Case& c : cases) {
        for (int channel = 0; channel < c.channels; ++channel) {
            double left, right;
            MixdownGains(c.channels, c.order, channel, left, right);
            EXPECT_EQ(left, c.gains[size_t(channel)].first) << c.channels << " " << channel;
            EXPECT_EQ(right, c.gains[size_t(channel)].second) << c.channels << " " << channel;
        }
    }
    // Full-scale channels that add up past full scale clip instead of wrapping.
    const int32_t loud[6] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN};
    int32_t stereo[2];
    MixDownToStereo(loud, 1, 6, ChannelOrder::wave, stereo);
    EXPECT_EQ(stereo[0], INT32_MAX);
    EXPECT_EQ(stereo[1], INT32_MIN);
}

// A 44,100 Hz wave of the given values: 32-bit floats (tag 3) or 24-bit
// integers (tag 1), interleaved over `channels`.
Bytes WideWave(uint16_t tag, uint16_t channels, const std::vector<double>& values) {
    const uint16_t bytes = tag == 3 ? 4 : 3;
    const uint32_t data = uint32_t(values.size()) * bytes;
    Bytes b;
    b.text("RIFF").u32(36 + data).text("WAVE");
    b.text("fmt ").u32(16).u16(tag).u16(channels).u32(44100).u32(44100 * channels * bytes);
    b.u16(uint16_t(channels * bytes)).u16(uint16_t(bytes * 8));
    b.text("data").u32(data);
    for (double v : values) {
        if (tag == 3) {
            const float f = float(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            b.u32(bits);
        } else {
            const uint32_t i = uint32_t(int32_t(v));
            b.raw({uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)});
        }
    }
    while (b.data.size() < kSoundDetectBytes) b.u8(0);  // never read: past the data chunk
    return b;
}

// The track's form, 16-bit mono, as the sample loader makes it: wider data
// rounds to nearest (no dither, so a 16-bit source stays exact and a load
// always gives the same samples), floating point beyond full scale clips.
TEST(SoundFileConversion, WideDataRoundsAndFloatClipsToSixteenBits) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int16_t> want;
    };
    const Case cases[] = {
        {"float mono",
         WideWave(3, 1, {1.5, -1.5, 0.5, -0.25, 1.0, -1.0, 4e9}),
         {32767, -32768, 16384, -8192, 32767, -32768, 32767}},
        // 1.5 and 0.5 of the 16-bit step go up, -1.5 goes to -1, and full
        // scale does not wrap.
        {"24-bit mono",
         WideWave(1, 1, {384, -384, 128, 127, 8388607, -8388608}),
         {2, -1, 1, 0, 32767, -32768}},
        // Averaged whole before rounding: (0.5 - 0.25) / 2.
        {"float stereo", WideWave(3, 2, {1.5, 1.5, 0.5, -0.25, -2, -2}), {32767, 4096, -32768}},
    };
    for (const Case& c : cases) {
        const std::string in = dir.File("wide.wav"), out = dir.File("narrow.wav");
        test::WriteBytes(in, c.file.data);
        Object input(AudioObjectCreateFileIn(in));
        ASSERT_EQ(AudioObjectError(input.get()), soundSuccess) << c.name << ": " << input->problem;
        Object output(AudioObjectCreateFileOut(MakeSoundInfo(44100, 2, kStyleSignedLinear, 1), out,
                                               fileTypeWav));
        ASSERT_EQ(AudioObjectCopy(input.get(), output.get()), soundSuccess) << c.name;
        output.reset();
        // Too short a file to open again: its data chunk is read as it stands.
        const std::vector<uint8_t> bytes = test::ReadBytes(out);
        const std::string text(bytes.begin(), bytes.end());
        const size_t data = text.find("data");
        ASSERT_NE(data, std::string::npos) << c.name;
        std::vector<int16_t> got;
        for (size_t i = data + 8; i + 1 < bytes.size(); i += 2)
            got.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// A wave file of `channels` 16-bit channels holding `frames` frames.
Bytes WaveOf(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t frames) {
    // A header without channels still comes with data after it.
    const uint32_t values = frames * std::max<uint32_t>(channels, 1);
    const uint32_t data = values * 2;
    Bytes b;
    b.text("RIFF").u32(36 + data).text("WAVE");
    b.text("fmt ").u32(16).u16(tag).u16(channels).u32(44100).u32(44100 * channels * 2);
    b.u16(uint16_t(channels * 2)).u16(bits);
    b.text("data").u32(data);
    for (uint32_t i = 0; i < values; ++i) b.u16(uint16_t(i * 977));
    return b;
}

TEST(SoundFileRefusal, SaysWhy) {
    TempDir dir;
    Bytes fmtPastTheEnd;
    fmtPastTheEnd.text("RIFF").u32(1000).text("WAVE").text("fmt ").u32(0x7FFFFFF0).zeros(200);
    Bytes flacCut;
    flacCut.text("fLaC").raw({0x00, 0x00, 0x00, 0x22}).zeros(10);
    while (flacCut.data.size() < 200) flacCut.u8(0x5A);
    flacCut.data[8 + 12] = 0x02;  // two channels of 16 bits
    flacCut.data[8 + 13] = 0xF0;
    // A second metadata block that claims more bytes than the file holds.
    Bytes mpegJunk;
    mpegJunk.raw({0xFF, 0xFB, 0x90, 0x64});                 // a 417-byte layer III frame ...
    while (mpegJunk.data.size() < 2000) mpegJunk.u8(0x11);  // ... that nothing follows
    Bytes aifcAlaw;
    aifcAlaw.text("FORM").raw({0, 0, 0, 200}).text("AIFC").text("COMM").raw({0, 0, 0, 24});
    aifcAlaw.raw({0, 1, 0, 0, 0, 10, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
    aifcAlaw.text("alaw").u16(0).text("SSND").raw({0, 0, 0, 108}).zeros(108);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
        const char* why;  // the start of what the object says
    };
    const Case cases[] = {
        {"shorter than any header", Bytes().text("RIFF").u32(4).data, soundFileError,
         "damaged header: the file is too short"},
        {"fmt chunk past the end", fmtPastTheEnd.data, soundMalformed,
         "damaged header: a fmt  chunk runs past the end"},
        {"no channels", WaveOf(1, 0, 16, 100).data, soundMalformed,
         "damaged header: 0 channels at 44100 Hz"},
        {"twelve channels", WaveOf(1, 12, 16, 100).data, soundUnsupported,
         "channels: 12 channels; the studio mixes down files of up to 8"},
        {"mp3 inside a wave", WaveOf(0x55, 2, 16, 100).data, soundUnsupported,
         "codec: MP3, which the sound library cannot decode"},
        {"aifc a-law", aifcAlaw.data, soundUnsupported, "codec: AIFF-C compression `alaw'"},
        {"flac metadata past the end", flacCut.data, soundMalformed,
         "damaged header: a FLAC metadata block runs past the end"},
        {"mpeg frames that do not follow", mpegJunk.data, soundMalformed,
         "damaged header: MPEG audio frames that do not follow"},
        {"text", std::vector<uint8_t>(300, 'x'), soundUnsupported, "no wave, AIFF"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("refused");
        test::WriteBytes(path, c.bytes);
        Object in(AudioObjectCreateFileIn(path));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(AudioObjectError(in.get()), c.code) << c.name;
        const std::string why = AudioObjectProblem(in.get());
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.name << ": " << why;
        EXPECT_EQ(SoundFileRefusalText(path), std::string(kNotAReadableWaveText) + ": " + why)
            << c.name;
    }
}

// Ogg Opus is refused with the reason where the installed libsox has no
// reader for it, and read where it has one.
TEST(SoundFileRefusal, OpusOnlyWhereTheSoundLibraryReadsIt) {
    if (!test::HaveTool("opusenc")) GTEST_SKIP() << "needs opusenc";
    TempDir dir;
    const std::string wav = dir.File("tone.wav"), opus = dir.File("tone.opus");
    ASSERT_TRUE(test::WriteSoxFile(wav, "wav", 48000, 2, SOX_ENCODING_SIGN2, 16, 48000,
                                   test::Sine(1000, 48000, {0.5, 0.5})));
    ASSERT_TRUE(test::RunTool("opusenc --quiet '" + wav + "' '" + opus + "'"));
    Object in(AudioObjectCreateFileIn(opus));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->fileType, fileTypeOpus);
    ASSERT_TRUE(SoundLibraryReady());
    if (sox_find_format("opus", sox_false)) {
        EXPECT_EQ(AudioObjectError(in.get()), soundSuccess) << in->problem;
    } else {
        EXPECT_EQ(AudioObjectError(in.get()), soundUnsupported);
        EXPECT_EQ(AudioObjectProblem(in.get()),
                  "codec: ogg opus, which the installed sound library (libsox) has no reader for");
    }
}

// Files of every kind read through libsox's other readers, cut short at
// many points and with bytes changed through their headers and audio: each is refused or read to
// its end, and what is read stays within the count the object gave (the sanitizers catch any read
// out of bounds).
TEST(SoundFileRefusal, DamagedFilesOfEveryKindNeverCrash) {
    TempDir dir;
    struct Kind {
        const char* name;
        const char* handler;
        sox_encoding_t encoding;
        unsigned bits, channels;
    };
    const Kind kinds[] = {
        {"pcm.wav", "wav", SOX_ENCODING_SIGN2, 16, 1},
        {"float.wav", "wav", SOX_ENCODING_FLOAT, 32, 1},
        {"msadpcm.wav", "wav", SOX_ENCODING_MS_ADPCM, 4, 2},
        {"imaadpcm.wav", "wav", SOX_ENCODING_IMA_ADPCM, 4, 1},
        {"gsm.wav", "wav", SOX_ENCODING_GSM, 0, 1},
        {"six.wav", "wav", SOX_ENCODING_SIGN2, 16, 6},
        {"stereo.flac", "flac", SOX_ENCODING_FLAC, 16, 2},
        {"float.aifc", "aifc", SOX_ENCODING_FLOAT, 32, 1},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const Kind& k : kinds) {
        const std::string path = dir.File(k.name);
        ASSERT_TRUE(test::WriteSoxFile(path, k.handler, 8000, k.channels, k.encoding, k.bits, 1600,
                                       test::Sine(440, 8000, std::vector<double>(k.channels, 0.5))))
            << k.name;
        seeds.push_back(test::ReadBytes(path));
    }
    // libsox's own Wave64 and Vorbis writers lose memory: those are made
    // by the programs, with MP3.
    const std::string pcm = "'" + dir.File("pcm.wav") + "' ";
    for (const char* made : {"stereo.w64", "stereo.ogg", "tone.mp3"}) {
        const std::string command = std::string(made).ends_with(".mp3")
                                        ? "lame --quiet " + pcm + "'" + dir.File(made) + "'"
                                        : "sox " + pcm + "-c 2 '" + dir.File(made) + "'";
        if (test::HaveTool(std::string(made).ends_with(".mp3") ? "lame" : "sox") &&
            test::RunTool(command))
            seeds.push_back(test::ReadBytes(dir.File(made)));
    }
    const std::string path = dir.File("damaged");
    auto readThrough = [&](const std::vector<uint8_t>& bytes) {
        test::WriteBytes(path, bytes);
        Object in(AudioObjectCreateFileIn(path));
        ASSERT_NE(in, nullptr);
        if (AudioObjectError(in.get()) != soundSuccess) {
            EXPECT_FALSE(AudioObjectProblem(in.get()).empty());
            return;
        }
        std::vector<int32_t> values(4096);
        uint64_t total = 0;
        size_t got = 0;
        while (AudioObjectReadBlock(in.get(), values.data(), values.size(), &got) == soundSuccess &&
               got > 0)
            total += got;
        EXPECT_LE(total, in->valueCount);
    };
    for (const std::vector<uint8_t>& seed : seeds) {
        for (size_t cut = 0; cut < seed.size(); cut += 1 + cut / 8)
            readThrough(std::vector<uint8_t>(seed.begin(), seed.begin() + long(cut)));
        // Every byte of the headers, then every 29th through the audio.
        for (size_t at = 0; at < seed.size(); at += at < 160 ? 1 : 29) {
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(seed[at] ^ 0x10)}) {
                std::vector<uint8_t> changed = seed;
                changed[at] = value;
                readThrough(changed);
            }
        }
    }
}

}  // namespace
}  // namespace korvan
