#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/mixer_voices.h"
#include "support/jack_server.h"

namespace korvan {
namespace {

constexpr uint32_t kOwnSpeed = 65535;

// A sine of `frequency` Hz at 44100 Hz, `seconds` long.
std::vector<int16_t> Sine(double frequency, double seconds, int amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * 44100));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * frequency * i / 44100)));
    return out;
}

MixerPlayRequest Request(const std::vector<int16_t>& audio, uint32_t step, int16_t volume = 0,
                         int16_t pan = 0) {
    MixerPlayRequest r;
    r.start = audio.data();
    r.frameCount = static_cast<uint32_t>(audio.size());
    r.frameCountAgain = r.frameCount;
    r.pitchStep = step;
    r.volumeLevel = volume;
    r.panLevel = pan;
    return r;
}

uint16_t Play(const MixerPlayRequest& request) {
    return MixerPlaySample(&request, 1);
}

// Interleaved left/right frames of `blocks` mixed blocks.
std::vector<int16_t> Render(int blocks) {
    std::vector<int16_t> out(static_cast<size_t>(blocks) * kMixerBlockFrames * 2);
    for (int b = 0; b < blocks; ++b) MixerSynthesizeBlock(out.data() + b * kMixerBlockFrames * 2);
    return out;
}

int Peak(const std::vector<int16_t>& frames, int side, size_t from = 0) {
    int peak = 0;
    for (size_t i = from * 2 + side; i < frames.size(); i += 2)
        peak = std::max(peak, std::abs(int{frames[i]}));
    return peak;
}

double Rms(const std::vector<int16_t>& frames, int side) {
    double sum = 0;
    for (size_t i = side; i < frames.size(); i += 2)
        sum += static_cast<double>(frames[i]) * frames[i];
    return std::sqrt(sum / (frames.size() / 2));
}

// Frequency of one side in cycles per output frame, from the first to the
// last upward zero crossing, each placed between its two frames.
double CyclesPerFrame(const std::vector<int16_t>& frames, int side) {
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = side + 2; i < frames.size(); i += 2) {
        int a = frames[i - 2], b = frames[i];
        if (a < 0 && b >= 0) {
            double at = (i - 2) / 2 + static_cast<double>(-a) / (b - a);
            if (first < 0) first = at;
            last = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles / (last - first) : 0;
}

class MixerTest : public ::testing::Test {
  protected:
    void SetUp() override { Open(32, 44100); }
    void TearDown() override {
        MixerDestroyAll();
        MixerClose();
    }
    static void Open(int voices, int rate) {
        MixerClose();
        MixerOpen(voices, rate);
        ASSERT_EQ(MixerError(), kMixerOk);
        MixerEnableMMX();
    }
};

struct PitchCase {
    const char* name;
    uint32_t step;
    int rate;
};

class MixerPitchTest : public MixerTest, public ::testing::WithParamInterface<PitchCase> {};

// One second of output of a 441 Hz sine: its frequency follows the step
// (65535 is its own speed) and its level stays, whatever the output rate.
TEST_P(MixerPitchTest, StepSetsFrequencyAndKeepsLevel) {
    const PitchCase& c = GetParam();
    Open(32, c.rate);
    std::vector<int16_t> sine = Sine(441, 2.5, 16000);
    ASSERT_NE(Play(Request(sine, c.step)), 0);
    std::vector<int16_t> out = Render(c.rate / kMixerBlockFrames);
    const double expectedHz = 441.0 * c.step / kOwnSpeed;
    for (int side : {0, 1}) {
        // A step is exact to 1/65535; the estimate is far closer than that.
        EXPECT_NEAR(CyclesPerFrame(out, side) * c.rate, expectedHz, expectedHz * 2e-6);
        // Linear interpolation of a slow sine keeps its level within 0.1%.
        EXPECT_NEAR(Rms(out, side), 16000 / std::sqrt(2.0), 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, MixerPitchTest,
                         ::testing::Values(PitchCase{"own_speed", kOwnSpeed, 44100},
                                           PitchCase{"octave_up", 2 * kOwnSpeed, 44100},
                                           PitchCase{"fifth_up", 98302, 44100},
                                           PitchCase{"octave_down", 32767, 44100},
                                           PitchCase{"odd_step", 71234, 44100},
                                           PitchCase{"low_rate_own_speed", kOwnSpeed, 22050},
                                           PitchCase{"low_rate_octave_up", 2 * kOwnSpeed, 22050}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LevelCase {
    const char* name;
    int16_t volume;
    int16_t pan;
    int left;
    int right;
};

class MixerLevelTest : public MixerTest, public ::testing::WithParamInterface<LevelCase> {};

// At the sample's own speed no interpolation happens and the gains are exact
// powers of two, so the peaks are exact.
TEST_P(MixerLevelTest, VolumeAndPanLevelsGiveSideGains) {
    const LevelCase& c = GetParam();
    std::vector<int16_t> sine = Sine(441, 0.5, 16000);
    ASSERT_NE(Play(Request(sine, kOwnSpeed, c.volume, c.pan)), 0);
    std::vector<int16_t> out = Render(100);
    EXPECT_EQ(Peak(out, 0), c.left);
    EXPECT_EQ(Peak(out, 1), c.right);
}

INSTANTIATE_TEST_SUITE_P(Levels, MixerLevelTest,
                         ::testing::Values(LevelCase{"full", 0, 0, 16000, 16000},
                                           LevelCase{"half", -2048, 0, 8000, 8000},
                                           LevelCase{"quarter", -4096, 0, 4000, 4000},
                                           LevelCase{"silent_volume", -32768, 0, 0, 0},
                                           LevelCase{"hard_left", 0, 32767, 16000, 0},
                                           LevelCase{"hard_right", 0, -32767, 0, 16000},
                                           LevelCase{"left_of_centre", 0, 2048, 16000, 8000},
                                           LevelCase{"right_of_centre", -2048, -2048, 4000, 8000},
                                           LevelCase{"above_full_is_full", 1000, 0, 16000, 16000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MixerTest, OverloadSaturatesInsteadOfWrapping) {
    for (bool vectorised : {true, false}) {
        SCOPED_TRACE(vectorised ? "vectorised" : "plain");
        Open(32, 44100);
        if (!vectorised) MixerDisableMMX();
        std::vector<int16_t> sine = Sine(441, 0.5, 30000);
        for (int i = 0; i < 4; ++i) ASSERT_NE(Play(Request(sine, kOwnSpeed)), 0);
        std::vector<int16_t> out = Render(50);
        int highest = 0, lowest = 0;
        for (size_t f = 0; f < out.size() / 2; ++f) {
            highest = std::max(highest, int{out[2 * f]});
            lowest = std::min(lowest, int{out[2 * f]});
            // A wrapped sum would flip sign against the source.
            if (sine[f] > 100) {
                ASSERT_GT(out[2 * f], 0) << "frame " << f;
            }
            if (sine[f] < -100) {
                ASSERT_LT(out[2 * f], 0) << "frame " << f;
            }
        }
        EXPECT_EQ(highest, 32767);
        EXPECT_EQ(lowest, -32768);
        EXPECT_EQ(MixerLeftPeak(), 32767);
        EXPECT_EQ(MixerRightPeak(), 32767);
        // Reading a peak starts the next measurement.
        EXPECT_EQ(MixerLeftPeak(), 0);
    }
}

// A shaped source with no two equal neighbours: a sweep plus a little noise.
std::vector<int16_t> ShapedSource(size_t frames) {
    std::vector<int16_t> out(frames);
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        double sweep = 12000 * std::sin(2 * M_PI * (50 + i * 0.01) * i / 44100);
        out[i] = static_cast<int16_t>(sweep + static_cast<int>(noise >> 20) - 2048);
    }
    return out;
}

std::vector<int16_t> RenderThirtyTwoVoices(MixKernel kernel, const std::vector<int16_t>& source) {
    MixerClose();
    MixerOpen(32, 44100);
    EXPECT_EQ(MixerUseKernel(kernel), kernel);
    for (int v = 0; v < 32; ++v) {
        MixerPlayRequest r = Request(source, 0);
        r.start = source.data() + v * 997;
        // Lengths that end inside blocks; steps that are not whole.
        r.frameCount = static_cast<uint32_t>(3000 + v * 1777 + v % 5);
        r.pitchStep = static_cast<uint32_t>(20011 + v * 9973);
        r.volumeLevel = static_cast<int16_t>(-(v * 211 % 5000));
        r.panLevel = static_cast<int16_t>((v % 7 - 3) * 3001);
        EXPECT_NE(MixerPlaySample(&r, 1), 0);
    }
    return Render(700);
}

// Every kernel this processor runs, and the default vectorised path, against
// the plain loop: lengths that end inside blocks and inside a kernel's width.
TEST_F(MixerTest, EveryKernelIsBitIdenticalToThePlainPath) {
    std::vector<int16_t> source = ShapedSource(200000);
    std::vector<int16_t> plain = RenderThirtyTwoVoices(MixKernel::plain, source);
    EXPECT_GT(Peak(plain, 0), 10000);
    EXPECT_EQ(MixerActiveVoices(), 0) << "every voice should have run out";
    for (MixKernel kernel : {MixKernel::sse2, MixKernel::sse41, MixKernel::avx2}) {
        if (!MixKernelRuns(kernel)) {
            std::printf("the %s kernel does not run here\n", MixKernelName(kernel));
            continue;
        }
        SCOPED_TRACE(MixKernelName(kernel));
        std::vector<int16_t> mixed = RenderThirtyTwoVoices(kernel, source);
        ASSERT_EQ(plain.size(), mixed.size());
        for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], mixed[i]) << "sample " << i;
    }
    MixerEnableMMX();
}

TEST_F(MixerTest, StoppingOneVoiceLeavesTheOthers) {
    std::vector<int16_t> sine = Sine(441, 1, 16000);
    uint16_t left = Play(Request(sine, kOwnSpeed, 0, 32767));
    uint16_t right = Play(Request(sine, kOwnSpeed, 0, -32767));
    ASSERT_NE(left, 0);
    ASSERT_NE(right, 0);
    ASSERT_NE(left, right);
    EXPECT_EQ(MixerActiveVoices(), 2);
    Render(4);

    MixerStopSample(left, 1);
    EXPECT_EQ(MixerActiveVoices(), 1);
    std::vector<int16_t> out = Render(10);
    EXPECT_EQ(Peak(out, 0), 0);
    EXPECT_EQ(Peak(out, 1), 16000);

    // The freed place goes to a new voice; the old handle must not stop it.
    uint16_t next = Play(Request(sine, kOwnSpeed, 0, 32767));
    ASSERT_NE(next, 0);
    EXPECT_NE(next, left);
    MixerStopSample(left, 1);
    // A refused play hands out 0; stopping it must not stop anything.
    MixerStopSample(0, 1);
    EXPECT_EQ(MixerActiveVoices(), 2);

    MixerStopSample(0, 0);
    EXPECT_EQ(MixerActiveVoices(), 0);
    out = Render(4);
    EXPECT_EQ(Peak(out, 0), 0);
    EXPECT_EQ(Peak(out, 1), 0);
}

// A fade takes every sounding voice down block by block and ends it at the
// fade's length; a new voice after it is not faded.
TEST_F(MixerTest, FadeAllEndsEveryVoiceAfterItsRelease) {
    std::vector<int16_t> sine = Sine(441, 2, 16000);
    Play(Request(sine, kOwnSpeed, 0, 32767));
    Play(Request(sine, kOwnSpeed, 0, -32767));
    Render(4);
    MixerFadeAllSamples(100);  // 69 blocks at 44100 Hz
    const int blocks = (4410 + kMixerBlockFrames - 1) / kMixerBlockFrames;
    std::vector<int> peaks;
    for (int b = 0; b < blocks; ++b) peaks.push_back(Peak(Render(1), 0));
    EXPECT_EQ(MixerActiveVoices(), 2);
    EXPECT_GT(peaks.front(), 15000);
    EXPECT_LT(peaks[size_t(blocks) / 2], 9000);
    EXPECT_GT(peaks[size_t(blocks) / 2], 7000);
    EXPECT_LT(peaks.back(), 600);
    for (size_t b = 1; b < peaks.size(); ++b) EXPECT_LE(peaks[b], peaks[b - 1] + 500) << b;
    std::vector<int16_t> after = Render(2);
    EXPECT_EQ(MixerActiveVoices(), 0);
    EXPECT_EQ(Peak(after, 0), 0);
    EXPECT_EQ(Peak(after, 1), 0);
    Play(Request(sine, kOwnSpeed, 0, 32767));
    EXPECT_EQ(Peak(Render(100), 0), 16000);
}

TEST_F(MixerTest, PlaysBeyondMaxVoicesAreRefused) {
    // Only the low byte counts.
    Open(0x103, 44100);
    std::vector<int16_t> sine = Sine(441, 1, 16000);
    MixerPlayRequest r = Request(sine, kOwnSpeed);
    std::vector<uint16_t> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(MixerPlaySample(&r, 1));
    for (uint16_t h : handles) EXPECT_NE(h, 0);
    EXPECT_EQ(MixerPlaySample(&r, 1), 0);
    EXPECT_EQ(MixerActiveVoices(), 3);
    MixerStopSample(handles[1], 1);
    EXPECT_NE(MixerPlaySample(&r, 1), 0);
}

TEST_F(MixerTest, UnplayableRequestsAreRefused) {
    std::vector<int16_t> sine = Sine(441, 0.1, 16000);
    MixerPlayRequest noAudio = Request(sine, kOwnSpeed);
    noAudio.start = nullptr;
    MixerPlayRequest noFrames = Request(sine, kOwnSpeed);
    noFrames.frameCount = 0;
    MixerPlayRequest noStep = Request(sine, 0);
    for (const MixerPlayRequest* r :
         {&noAudio, &noFrames, &noStep, static_cast<MixerPlayRequest*>(nullptr)})
        EXPECT_EQ(MixerPlaySample(r, 1), 0);
    EXPECT_EQ(MixerActiveVoices(), 0);
}

TEST_F(MixerTest, ClosedMixerRefusesVoicesAndMixesSilence) {
    MixerClose();
    std::vector<int16_t> sine = Sine(441, 0.1, 16000);
    EXPECT_EQ(Play(Request(sine, kOwnSpeed)), 0);
    std::vector<int16_t> out(kMixerBlockFrames * 2, 99);
    MixerSynthesizeBlock(out.data());
    EXPECT_EQ(Peak(out, 0) + Peak(out, 1), 0);
}

TEST_F(MixerTest, OpenWithABadRateFails) {
    for (int rate : {0, 48000, 11025}) {
        MixerOpen(32, rate);
        EXPECT_GT(MixerError(), 256) << rate;
    }
    MixerOpen(0x100, 44100);  // low byte 0: no voices
    EXPECT_GT(MixerError(), 256);
    MixerOpen(32, 44100);
    EXPECT_EQ(MixerError(), kMixerOk);
}

struct EndCase {
    const char* name;
    uint32_t step;
    int rate;
    uint32_t frameCount;
    int soundingFrames;
};

class MixerEndTest : public MixerTest, public ::testing::WithParamInterface<EndCase> {};

// A constant source sounds on exactly the frames that lie inside its frame
// count, then the voice ends by itself. The audio is exactly the frame count
// long, so a read past it shows under the address sanitizer.
TEST_P(MixerEndTest, VoiceEndsAfterItsFrameCount) {
    const EndCase& c = GetParam();
    Open(32, c.rate);
    std::vector<int16_t> level(c.frameCount, 10000);
    ASSERT_NE(Play(Request(level, c.step)), 0);
    int blocks = c.soundingFrames / kMixerBlockFrames + 3;
    std::vector<int16_t> out = Render(blocks);
    for (int f = 0; f < blocks * kMixerBlockFrames; ++f) {
        if (f < c.soundingFrames)
            ASSERT_EQ(out[2 * f], 10000) << "frame " << f;
        else
            ASSERT_EQ(out[2 * f], 0) << "frame " << f;
    }
    EXPECT_EQ(MixerActiveVoices(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, MixerEndTest,
                         ::testing::Values(EndCase{"own_speed", kOwnSpeed, 44100, 1000, 1000},
                                           EndCase{"whole_blocks", kOwnSpeed, 44100, 640, 640},
                                           EndCase{"one_frame", kOwnSpeed, 44100, 1, 1},
                                           EndCase{"octave_up", 2 * kOwnSpeed, 44100, 1001, 501},
                                           EndCase{"just_below_half", 32767, 44100, 300, 601},
                                           EndCase{"just_above_half", 32768, 44100, 300, 600},
                                           EndCase{"low_rate", kOwnSpeed, 22050, 1000, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MixerVoiceLevels, LevelsMapToGains) {
    EXPECT_EQ(CMixerVoices::GainForLevel(0), CMixerVoices::kUnityGain);
    EXPECT_EQ(CMixerVoices::GainForLevel(-2048), CMixerVoices::kUnityGain / 2);
    EXPECT_EQ(CMixerVoices::GainForLevel(-2048 * 14), 1);
    EXPECT_EQ(CMixerVoices::GainForLevel(-32767), 0);
    EXPECT_EQ(CMixerVoices::GainForLevel(-32768), 0);
    int left = 0, right = 0;
    CMixerVoices::SideLevels(-100, 3000, left, right);
    EXPECT_EQ(left, -100);
    EXPECT_EQ(right, -3100);
    CMixerVoices::SideLevels(-100, -3000, left, right);
    EXPECT_EQ(left, -3100);
    EXPECT_EQ(right, -100);
}

TEST(MixerVoicePool, SynchronisedStartWordsStayWithTheVoice) {
    CMixerVoices voices;
    voices.Reset(2, 44100);
    std::vector<int16_t> audio(500, 1);
    MixerPlayRequest r = Request(audio, kOwnSpeed);
    r.syncWords[0] = 0xC000;
    r.syncWords[1] = 0x4000;
    uint16_t handle = voices.Play(r);
    const CMixerVoices::Voice* voice = voices.Find(handle);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->syncWords[0], 0xC000);
    EXPECT_EQ(voice->syncWords[1], 0x4000);
    EXPECT_EQ(voice->syncWords[2], 0);
}

// The output stream, on SDL's dummy driver whatever the environment says.
class MixerOutputTest : public MixerTest {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        MixerTest::SetUp();
    }
    void TearDown() override {
        MixerCloseDS();
        SetMixerType(kMixerTypeDefault);
        MixerTest::TearDown();
    }
};

TEST_F(MixerOutputTest, FillQueuesBlocksUpToTheTarget) {
    SetMixerType(kMixerTypeDefault);
    MixerOpenDS(nullptr);
    ASSERT_LE(MixerError(), 256);
    // 100 ms at 44100 Hz is 4410 frames: 69 blocks into an empty queue.
    EXPECT_EQ(MixerFillDS(100, 100), 69);
    EXPECT_EQ(MixerError(), kMixerOk);
    // A full queue takes nothing (the device may have played a little).
    EXPECT_LE(MixerFillDS(100, 50), 0);
}

TEST_F(MixerOutputTest, FillMixesNoMoreThanTheAmount) {
    MixerOpenDS(nullptr);
    ASSERT_LE(MixerError(), 256);
    // 10 ms is 441 frames: 7 blocks, however far the target.
    EXPECT_EQ(MixerFillDS(10, 1000), 7);
    // Below one block still mixes one while the queue is short.
    EXPECT_GE(MixerFillDS(0, 1000), 1);
}

TEST_F(MixerOutputTest, FillWithoutAStreamFails) {
    EXPECT_EQ(MixerFillDS(10, 10), 0);
    EXPECT_GT(MixerError(), 256);
}

TEST_F(MixerOutputTest, DeviceNumberBeyondTheListFails) {
    SetMixerType(kMixerTypeNumbered);
    WAVE_SetMixerParams(999, 12, 12, 0);
    MixerOpenDS(nullptr);
    EXPECT_GT(MixerError(), 256);
    EXPECT_EQ(GetMixerType(), kMixerTypeNumbered);
    // JACK has one server, whatever the position; without it the open fails.
    test::CJackServerName missing(test::UniqueJackServerName("none"));
    ASIO_SetMixerParams(999, 16, 0, 0);
    SetMixerType(kMixerTypeLowLatency);
    MixerOpenDS(nullptr);
    EXPECT_EQ(MixerError(), kMixerErrorNoServer);
}

// With the numbered device the mixer fills itself: a short voice runs out
// with nobody calling the fill.
TEST_F(MixerOutputTest, NumberedDeviceFillsOnItsOwn) {
    SetMixerType(kMixerTypeNumbered);
    WAVE_SetMixerParams(-1, 20, 20, 0);
    std::vector<int16_t> sine = Sine(441, 0.05, 16000);
    ASSERT_NE(Play(Request(sine, kOwnSpeed)), 0);
    MixerOpenDS(nullptr);
    ASSERT_LE(MixerError(), 256);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MixerActiveVoices() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(MixerActiveVoices(), 0);
}

// The disk driver writes what it plays to a file: the queued blocks must
// arrive there in order and unchanged.
TEST_F(MixerOutputTest, DiskDriverWritesTheMixedBlocks) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("korvan_mixer_disk_" + std::to_string(::getpid()) + ".raw"))
                           .string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);

    // A burst that starts loud, so its first frame is easy to find.
    std::vector<int16_t> burst(44100 / 5);
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<int16_t>(9000 * std::cos(2 * M_PI * 300 * i / 44100.0) + 1000);
    ASSERT_NE(Play(Request(burst, kOwnSpeed, -1024, 1500)), 0);
    MixerOpenDS(nullptr);
    ASSERT_LE(MixerError(), 256);
    int blocks = MixerFillDS(200, 200);
    EXPECT_EQ(blocks, 138);  // ceil(8820 / 64)
    // Once the queue runs short a fill with a 1 ms target takes a block of
    // silence: by then the burst has been handed to the device.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MixerFillDS(1, 1) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MixerCloseDS();
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    std::vector<int16_t> written(bytes.size() / 2);
    std::memcpy(written.data(), bytes.data(), written.size() * 2);

    // The same voice mixed again gives the expected stream.
    MixerStopSample(0, 0);
    ASSERT_NE(Play(Request(burst, kOwnSpeed, -1024, 1500)), 0);
    std::vector<int16_t> expected = Render(blocks);
    size_t first = 0;
    while (first < written.size() && written[first] == 0) ++first;
    ASSERT_LE(first + expected.size(), written.size()) << "too little audio reached the file";
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(written[first + i], expected[i]) << "sample " << i;
}

// A loop that stays well above zero (an offset under two tones), laid end to
// end: a voice playing it never gives a silent frame, so one in the played
// audio is the device padding an empty queue.
std::vector<int16_t> AboveZero(double seconds) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * 44100));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(9000 + 4000 * std::sin(2 * M_PI * 110 * i / 44100.0) +
                                      2500 * std::sin(2 * M_PI * 347 * i / 44100.0));
    return out;
}

struct Gap {
    size_t frames = 0;  // longest run of silent frames
    size_t at = 0;      // where it starts, in frames after the first sounding one
};

// The longest run of silent frames between the first and the last sounding
// one.
Gap LongestGap(const std::vector<int16_t>& stereo) {
    const size_t frames = stereo.size() / 2;
    auto silent = [&](size_t f) { return stereo[2 * f] == 0 && stereo[2 * f + 1] == 0; };
    size_t first = 0;
    while (first < frames && silent(first)) ++first;
    size_t last = frames;
    while (last > first && silent(last - 1)) --last;
    Gap gap;
    size_t run = 0;
    for (size_t f = first; f < last; ++f) {
        run = silent(f) ? run + 1 : 0;
        if (run > gap.frames) gap = {run, f + 1 - run - first};
    }
    return gap;
}

// The underrun guard of the default stream (JACK's cycles mix by themselves).
class MixerGuardTest : public MixerOutputTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        MixerOutputTest::SetUp();
        SetMixerType(GetParam());
        ASIO_SetMixerParams(0, 16, 0, 0);
    }
    void TearDown() override {
        MixerOutputTest::TearDown();
        if (!playedPath.empty()) std::filesystem::remove(playedPath);
    }
    // Plays the stream into a file through the disk driver.
    void UseDiskDriver() {
        playedPath = (std::filesystem::temp_directory_path() /
                      ("korvan_mixer_guard_" + std::to_string(::getpid()) + ".raw"))
                         .string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", playedPath.c_str(), 1);
    }
    std::vector<int16_t> Played() {
        std::ifstream file(playedPath, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        std::vector<int16_t> stereo(bytes.size() / 2);
        std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        return stereo;
    }
    // The song update's fills: twice the normal fill, then the display
    // refresh's largest one, by default at the High set. Returns the blocks
    // queued.
    static int UpdateFills(uint16_t mostMs = 12) {
        return MixerFillDS(4, 12) + MixerFillDS(4, 12) + MixerFillDS(mostMs, mostMs);
    }

    std::string playedPath;
};

// The calling thread stalls for 40 ms between fills (at the Med. set), much
// longer than the 24 ms it queues: the guard fills the gaps, the device plays
// without a silent frame, and the guard never queues more than the fills ask
// for.
TEST_P(MixerGuardTest, StalledFillsPlayWithoutAGap) {
    UseDiskDriver();
    const std::vector<int16_t> loop = AboveZero(3);
    ASSERT_NE(Play(Request(loop, kOwnSpeed, -4096)), 0);
    MixerOpenDS(nullptr);
    ASSERT_LE(MixerError(), 256);
    const uint32_t mostQueued = 24 * 44100 / 1000 + kMixerBlockFrames;
    for (int round = 0; round < 10; ++round) {
        ASSERT_GT(UpdateFills(24) + round, 0);
        ASSERT_EQ(MixerError(), kMixerOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_LE(MixerQueuedFrames(), mostQueued) << "round " << round;
    }
    UpdateFills(24);
    EXPECT_EQ(MixerActiveVoices(), 1) << "the loop must outlast the test";
    const int64_t guarded = MixerGuardBlocks();
    // Let the device take what is queued before the stream closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    MixerCloseDS();
    EXPECT_GT(guarded, 0);

    const std::vector<int16_t> played = Played();
    // Most of the ten rounds of about 41 ms each reached the file.
    ASSERT_GT(played.size() / 2, 5u * 40 * 44100 / 1000);
    const Gap gap = LongestGap(played);
    EXPECT_EQ(gap.frames, 0u) << "at frame " << gap.at << " of " << played.size() / 2;
}

// Fills every millisecond are on time: the guard leaves the queue to them
// (a step the system holds up may leave it a block or two), so the fills
// alone decide how late a note is. On a busy machine some steps come late
// however the loop is written; the guard may cover those, and only those.
TEST_P(MixerGuardTest, TimelyFillsLeaveTheGuardIdle) {
    const std::vector<int16_t> loop = AboveZero(2);
    ASSERT_NE(Play(Request(loop, kOwnSpeed, -4096)), 0);
    MixerOpenDS(nullptr);
    ASSERT_LE(MixerError(), 256);
    int64_t filled = 0;
    // Blocks the guard may mix for the steps that came later than its 3 ms
    // rule: the whole late span, and one block more.
    int64_t lateAllowance = 0;
    auto last = std::chrono::steady_clock::now();
    for (int step = 0; step < 300; ++step) {
        filled += UpdateFills();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = std::chrono::steady_clock::now();
        const double gapMs = std::chrono::duration<double, std::milli>(now - last).count();
        if (gapMs > 3.0) lateAllowance += int64_t(std::ceil(gapMs / 1.4512471655328798)) + 1;
        last = now;
    }
    ASSERT_EQ(MixerError(), kMixerOk);
    EXPECT_GT(filled, 100);
    EXPECT_LE(MixerGuardBlocks() * 20, filled + 20 * lateAllowance);
}

// Until the stream's first fill the guard leaves the voices alone, and once
// the stream is closed it is gone: what is mixed then is the same every
// time. Repeated opening and closing with the guard at work leaves nothing
// running behind.
TEST_P(MixerGuardTest, GuardRunsOnlyWhileTheStreamIsFilled) {
    const std::vector<int16_t> shaped = ShapedSource(kMixerBlockFrames * 20);
    const std::vector<int16_t> loop = AboveZero(1);
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        MixerStopSample(0, 0);
        ASSERT_NE(Play(Request(shaped, kOwnSpeed)), 0);
        MixerOpenDS(nullptr);
        ASSERT_LE(MixerError(), 256);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        EXPECT_EQ(MixerGuardBlocks(), 0);
        EXPECT_EQ(MixerQueuedFrames(), 0u);
        EXPECT_EQ(MixerActiveVoices(), 1) << "nothing may mix before the first fill";
        ASSERT_NE(Play(Request(loop, kOwnSpeed)), 0);
        UpdateFills();
        // The guard acts 3 ms after the late fill; a loaded machine may run
        // its thread much later, so wait for it with a generous deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (MixerGuardBlocks() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(MixerGuardBlocks(), 0);
        MixerCloseDS();
        EXPECT_EQ(MixerQueuedFrames(), 0u);
    }
    // A render after the stream has closed: no other thread takes blocks
    // from it, so it comes out the same each time.
    std::vector<std::vector<int16_t>> renders;
    for (int run = 0; run < 2; ++run) {
        MixerStopSample(0, 0);
        ASSERT_NE(Play(Request(shaped, kOwnSpeed)), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        EXPECT_EQ(MixerActiveVoices(), 1);
        renders.push_back(Render(20));
    }
    EXPECT_EQ(MixerActiveVoices(), 0);
    EXPECT_GT(Peak(renders[0], 0), 10000);
    EXPECT_EQ(renders[0], renders[1]);
    // The first sample of the voice is the first frame of the render.
    EXPECT_EQ(renders[0][0], shaped[0]);
}

INSTANTIATE_TEST_SUITE_P(Types, MixerGuardTest, ::testing::Values(kMixerTypeDefault),
                         [](const auto&) { return std::string("default"); });

}  // namespace
}  // namespace korvan
