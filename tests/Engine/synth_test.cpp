/*
 * Checks how a key becomes sound: the pitch tables and volume scale, the map from channel and key
 * to sample, and the voices that notes start and stop. Samples are built as stored bytes, read
 * through an archive, entered in the key map and played with NoteOn, which finds its sample there,
 * so BuildKeyMap comes first. Sound is judged by frequency and peak, measured in blocks pulled
 * straight from the mixer or, in the last test, in the file SDL's disk driver wrote. The mixer is
 * shared state behind free functions, so the fixture opens and closes it around each test.
 */
#include "Engine/synth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/archive.h"
#include "Engine/sample.h"
#include "platform/mixer.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;

// A sample of `frames` of a sine at `hz` (44100 Hz, 16-bit mono) on
// `channel` for keys `low` to `high`, made through its stored form.
std::unique_ptr<CSample> SineSample(double hz, int frames, int amplitude, uint8_t channel = 0,
                                    uint8_t low = 21, uint8_t high = 108) {
    // Two bytes a frame. At 441 Hz a period is exactly 44100 / 441 = 100 frames, and the first
    // frame is zero.
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100)));
        std::memcpy(pcm.data() + 2 * i, &v, 2);
    }
    Bytes block;
    // The header is 16 + 4 + 36 + 4 + 4 + 4 + 232 = 300 bytes, with the PCM directly after it. Its
    // length word counts the PCM alone; the record's length below counts both.
    block.zeros(16).u32(uint32_t(pcm.size())).zeros(36).u32(44100).u32(16).u32(1).zeros(232);
    block.data.insert(block.data.end(), pcm.begin(), pcm.end());
    Bytes record;
    record.classTag("CSample", 9).u32(uint32_t(block.data.size())).u32(44100).u16(0xFFFF).u16(63);
    // The 60 ending this row is the root key, at which the sample sounds at its own pitch.
    record.u8(channel).u8(63).u8(99).u8(low).u8(high).u8(99).u8(99).u8(0).u32(0).u8(60);
    record.u16(0).u16(99).u8(1).zeros(160);
    record.data.insert(record.data.end(), block.data.begin(), block.data.end());
    std::unique_ptr<CSample> s;
    test::LoadBytes(record.data, [&](CArchive& ar) { s.reset(ar.ReadObjectOf<CSample>()); });
    s->SetPan(64);
    return s;
}

struct Side {
    double frequency = 0;
    int peak = 0;
};

// Frequency (rising zero crossings) and peak of one side of interleaved stereo.
Side Measure(const std::vector<int16_t>& stereo, int side, int rate = 44100) {
    Side out;
    std::vector<double> crossings;
    for (size_t i = size_t(side); i < stereo.size(); i += 2) {
        out.peak = std::max(out.peak, std::abs(int(stereo[i])));
        if (i < 2) continue;
        const int a = stereo[i - 2], b = stereo[i];
        // The crossing is placed between the two frames by linear interpolation: -300 at frame 9
        // and 100 at frame 10 cross at 9 + 300 / 400 = 9.75.
        if (a < 0 && b >= 0) crossings.push_back(double(i / 2 - 1) + double(-a) / double(b - a));
    }
    // N crossings enclose N - 1 periods. With fewer than three the frequency stays 0.
    if (crossings.size() >= 3)
        out.frequency =
            double(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
    return out;
}

TEST(SynthTables, PitchRatiosArePowersOfTheSemitoneBase) {
    CSynth synth;
    EXPECT_EQ(synth.pitchUp[0], 1.0f);
    EXPECT_EQ(synth.pitchDown[0], 1.0f);
    for (int i = 1; i < 128; ++i) {
        double x = 1.0;
        for (int k = 0; k < i; ++k) x *= 1.059463094;
        // The tolerance is relative, about one step of a float, because the ratios run from 1 to
        // above 1000.
        EXPECT_NEAR(synth.pitchUp[i], float(x), float(x) * 1e-7f) << i;
        EXPECT_NEAR(synth.pitchDown[i], float(1 / x), float(1 / x) * 1e-7f) << i;
    }
    EXPECT_EQ(synth.pitchUp[1], 1.059463094f);
    EXPECT_NEAR(synth.pitchUp[12], 2.0f, 1e-6f);
    EXPECT_NEAR(synth.pitchDown[24], 0.25f, 1e-6f);
}

TEST(SynthTables, InitialValues) {
    CSynth synth;
    EXPECT_EQ(synth.masterVolume, 1.0f);
    EXPECT_EQ(synth.volumeScale, 256);
    EXPECT_EQ(synth.outputOpen, 0);
    EXPECT_EQ(synth.offlineRender, 0);
    EXPECT_EQ(synth.lastFillTime, -1);
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 128; ++k) ASSERT_EQ(synth.LookupSample(c, k), nullptr);
    EXPECT_EQ(synth.GetRuntimeClass()->schema, 9);
}

TEST(SynthVolume, MasterVolumeIsClampedAndScaled) {
    struct Case {
        float v, stored;
        uint16_t scale;
    } cases[] = {{1.0f, 1.0f, 256}, {0.5f, 0.5f, 128}, {0.0f, 0.0f, 0}, {1.7f, 1.0f, 256},
                 {-0.2f, 0.0f, 0},  {0.3f, 0.3f, 77},  {NAN, 0.0f, 0}};
    for (const Case& c : cases) {
        // A new synth starts at volume 1, so the cases that expect 0, NaN among them, pass only if
        // 0 was really stored.
        CSynth synth;
        synth.SetMasterVolume(c.v);
        EXPECT_EQ(synth.masterVolume, c.stored) << c.v;
        // The scale is rounded, not cut: 0.3 * 256 = 76.8 gives 77.
        EXPECT_EQ(synth.volumeScale, c.scale) << c.v;
    }
}

TEST(SynthKeyMap, EarlierSamplesKeepSharedKeys) {
    std::unique_ptr<CSample> first = SineSample(441, 400, 8000, 3, 40, 60);
    std::unique_ptr<CSample> second = SineSample(441, 400, 8000, 3, 50, 70);
    std::unique_ptr<CSample> backwards = SineSample(441, 400, 8000, 3, 70, 60);
    std::unique_ptr<CSample> otherChannel = SineSample(441, 400, 8000, 5, 0, 127);
    std::unique_ptr<CSample> badChannel = SineSample(441, 400, 8000, 16, 0, 127);
    // Covers keys 0 to 127 of channel 3 but holds no audio. It is listed before the second sample,
    // so if it were mapped it would take keys 61 to 70.
    CSample empty;
    empty.lowKey = 0;
    empty.highKey = 127;
    empty.channel = 3;
    std::vector<CSample*> samples = {nullptr,         first.get(),     &empty,
                                     second.get(),    backwards.get(), otherChannel.get(),
                                     badChannel.get()};
    CSynth synth;
    // Keys 50 to 60 are claimed by two samples and stay with the one listed first; the second gets
    // 61 to 70.
    synth.BuildKeyMap(samples);
    for (int k = 0; k < 128; ++k) {
        CSample* expected = k >= 40 && k <= 60  ? first.get()
                            : k > 60 && k <= 70 ? second.get()
                                                : nullptr;
        EXPECT_EQ(synth.LookupSample(3, k), expected) << k;
        EXPECT_EQ(synth.LookupSample(5, k), otherChannel.get()) << k;
        EXPECT_EQ(synth.LookupSample(4, k), nullptr) << k;
    }
    EXPECT_EQ(synth.LookupSample(16, 60), nullptr);
    EXPECT_EQ(synth.LookupSample(3, 128), nullptr);
    EXPECT_EQ(synth.LookupSample(-1, 60), nullptr);

    // An empty list still clears the map, so no pointer to an earlier sample remains in it.
    synth.BuildKeyMap({});
    EXPECT_EQ(synth.LookupSample(3, 50), nullptr);
}

// Runs the mixer without an audio device: the test asks for blocks itself, so results don't depend
// on timing. Successive Render calls continue the same sound.
class SynthRender : public ::testing::Test {
  protected:
    void SetUp() override {
        MixerOpen(32, 44100);
        ASSERT_LE(MixerError(), 256);
    }
    void TearDown() override {
        MixerStopSample(0, 0);
        MixerClose();
    }
    static std::vector<int16_t> Render(int blocks) {
        std::vector<int16_t> out(size_t(blocks) * kMixerBlockFrames * 2);
        for (int b = 0; b < blocks; ++b)
            MixerSynthesizeBlock(out.data() + size_t(b) * kMixerBlockFrames * 2);
        return out;
    }
};

TEST_F(SynthRender, NoteOnPlaysTheSampleAtItsFrequencyAndLevel) {
    std::unique_ptr<CSample> s = SineSample(441, 22050, 12000, 2);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    synth.NoteOn(2, 60, 127, 0, 0);
    EXPECT_EQ(synth.ActiveVoices(), 1);
    EXPECT_EQ(s->volume, 127);
    std::vector<int16_t> out = Render(100);
    for (int side : {0, 1}) {
        Side m = Measure(out, side);
        EXPECT_NEAR(m.frequency, 441.0, 0.5) << side;
        EXPECT_NEAR(m.peak, 12000, 120) << side;
    }
}

TEST_F(SynthRender, KeyTwelveUpPlaysAnOctaveHigher) {
    std::unique_ptr<CSample> s = SineSample(441, 22050, 12000);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    synth.NoteOn(0, 72, 127, 0, 0);
    std::vector<int16_t> out = Render(100);
    EXPECT_NEAR(Measure(out, 0).frequency, 882.0, 1.0);
    EXPECT_NEAR(Measure(out, 0).peak, 12000, 240);
    // This stops the sound in the mixer without going through NoteOff, so the sample's own voices
    // are reset separately before the next note.
    MixerStopSample(0, 0);
    s->ResetVoices();
    synth.NoteOn(0, 60, 127, -12, 0);  // the transpose moves it too
    // Key 60 moved by -12 is an octave under the root: 441 / 2 = 220.5 Hz.
    EXPECT_NEAR(Measure(Render(100), 0).frequency, 220.5, 0.5);
}

TEST_F(SynthRender, PanZeroSoundsOnlyOnTheLeft) {
    std::unique_ptr<CSample> s = SineSample(441, 22050, 12000);
    s->SetPan(0);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    synth.NoteOn(0, 60, 127, 0, 0);
    std::vector<int16_t> out = Render(50);
    EXPECT_NEAR(Measure(out, 0).peak, 12000, 120);
    EXPECT_EQ(Measure(out, 1).peak, 0);
}

TEST_F(SynthRender, MasterVolumeScalesTheNoteVolume) {
    std::unique_ptr<CSample> s = SineSample(441, 22050, 12000);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    struct Case {
        float master;
        int volume;
        double gain;  // of the full level
    } cases[] = {{1.0f, 127, 1.0}, {0.5f, 63, 0.5}, {0.0f, 0, 0.0}};
    // At half volume 127 * 128 / 256 = 63.5 is cut to 63. That is slightly under half of 127,
    // which the tolerance of 2 % covers. The NoteOff at the end keeps the voice count at 1 in the
    // next case.
    for (const Case& c : cases) {
        synth.SetMasterVolume(c.master);
        synth.NoteOn(0, 60, 127, 0, 0);
        EXPECT_EQ(s->volume, c.volume) << c.master;
        EXPECT_EQ(s->activeVoices, 1) << c.master;  // silenced, still a voice
        std::vector<int16_t> out = Render(20);
        EXPECT_NEAR(Measure(out, 0).peak, 12000 * c.gain, 12000 * 0.02) << c.master;
        synth.NoteOff(0, 60, 0);
    }
}

TEST_F(SynthRender, NoteOffEndsTheVoice) {
    std::unique_ptr<CSample> s = SineSample(441, 22050, 12000);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    synth.NoteOn(0, 60, 127, 0, 0);
    Render(10);
    synth.NoteOff(0, 61, 0);  // another key: nothing stops
    EXPECT_EQ(synth.ActiveVoices(), 1);
    synth.NoteOff(0, 60, 0);
    EXPECT_EQ(synth.ActiveVoices(), 0);
    EXPECT_EQ(s->activeVoices, 0);
    // The sample has audio left, so exact zeros show that the note was ended and leaves no tail.
    for (int16_t v : Render(10)) ASSERT_EQ(v, 0);
}

TEST_F(SynthRender, SeventhNoteOnOneSampleIsRefused) {
    std::unique_ptr<CSample> s = SineSample(441, 22050, 2000);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    // Seven keys, 60 to 66, for six voices: the note on 66 is the one refused.
    for (uint8_t key = 60; key < 67; ++key) synth.NoteOn(0, key, 100, 0, 0);
    EXPECT_EQ(s->activeVoices, 6);
    EXPECT_EQ(synth.ActiveVoices(), 6);
    synth.NoteOff(0, 66, 0);  // the refused key has no slot
    EXPECT_EQ(synth.ActiveVoices(), 6);
}

TEST_F(SynthRender, RebuildingForgetsVoicesButStopAllStillStopsThem) {
    std::unique_ptr<CSample> s = SineSample(441, 22050, 2000);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    synth.NoteOn(0, 60, 100, 0, 0);
    synth.NoteOn(0, 62, 100, 0, 0);
    synth.BuildKeyMap(list);
    EXPECT_EQ(s->activeVoices, 0);
    // The rebuild cleared the sample's voice slots, so NoteOff no longer finds the note and both
    // voices play on in the mixer. StopAllVoices doesn't need the slots.
    synth.NoteOff(0, 60, 0);
    EXPECT_EQ(synth.ActiveVoices(), 2);
    synth.StopAllVoices();
    EXPECT_EQ(synth.ActiveVoices(), 0);
}

// The real output path: the disk audio driver writes what it plays to a file.
TEST_F(SynthRender, DiskOutputCarriesTheNote) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("korvan_synth_disk_" + std::to_string(::getpid()) + ".raw"))
                                 .string();
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    // Copied at once, because the setenv below may invalidate the pointer from getenv.
    const std::string previousDriver = previous ? previous : "";
    // SDL reads these variables when the audio device is opened, so they must be set before
    // MixerOpenDS.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);

    // 8820 frames at double speed last 4410 frames, or 0.1 s, which leaves room for the 2048
    // measured below.
    std::unique_ptr<CSample> s = SineSample(441, 8820, 12000);
    CSynth synth;
    CSample* list[] = {s.get()};
    synth.BuildKeyMap(list);
    SetMixerType(kMixerTypeDefault);
    MixerOpenDS(nullptr);
    ASSERT_LE(MixerError(), 256);
    synth.NoteOn(0, 72, 127, 0, 0);
    const int blocks = MixerFillDS(200, 200);
    EXPECT_GT(blocks, 60);
    // The device plays in its own time, so it gets 400 ms for what was queued before it is closed
    // and the file is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    MixerCloseDS();
    if (previousDriver.empty())
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);

    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    std::filesystem::remove(path);
    std::vector<int16_t> written(bytes.size() / 2);
    std::memcpy(written.data(), bytes.data(), written.size() * 2);
    // This counts single values, not frames. Both sides carry the same level and pitch, so the
    // checks hold whichever side comes first.
    size_t first = 0;
    while (first < written.size() && written[first] == 0) ++first;
    const size_t frames = 2048;
    ASSERT_LE(first + frames * 2, written.size()) << "too little audio reached the file";
    std::vector<int16_t> part(written.begin() + long(first),
                              written.begin() + long(first + frames * 2));
    for (int side : {0, 1}) {
        Side m = Measure(part, side);
        EXPECT_NEAR(m.frequency, 882.0, 1.5) << side;
        EXPECT_NEAR(m.peak, 12000, 240) << side;
    }
}

}  // namespace
}  // namespace korvan
