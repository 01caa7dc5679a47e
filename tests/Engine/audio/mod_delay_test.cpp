#include "Engine/audio/mod_delay.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

constexpr double kLowRate = 8000;

// An impulse of `height` (working range) at frame 0 through a prepared delay.
std::vector<int32_t> Impulse(CModulatedDelay& delay, size_t frames, int32_t height) {
    std::vector<int32_t> in(frames, 0), out(frames);
    in[0] = height;
    delay.Process(in.data(), out.data(), frames);
    return out;
}

TEST(ModulatedDelay, LineLength) {
    struct Case {
        double depth, delay;
        size_t frames;
    };
    const Case cases[] = {
        {0.5, 0.0012, size_t(44100 * 0.0012 * 1.5 + 1)}, {1.0, 0.010, 883}, {0.0, 0.0, 1}};
    for (const Case& c : cases) {
        CModulatedDelay state;
        ASSERT_EQ(AudioFlangerCreate(state, kRate, c.depth, c.delay), 0);
        EXPECT_EQ(state.LineFrames(), c.frames) << c.depth << " " << c.delay;
    }
    CModulatedDelay chorus;
    ASSERT_EQ(AudioChorusCreate(chorus, kRate, 0.010), 0);
    EXPECT_EQ(chorus.LineFrames(), 883u);
    CModulatedDelay bad;
    EXPECT_EQ(AudioFlangerCreate(bad, 0, 0.5, 0.001), 4);
    EXPECT_EQ(AudioFlangerCreate(bad, kRate, -1, 0.001), 4);
    EXPECT_EQ(AudioFlangerCreate(bad, kRate, 0.5, -0.001), 4);
    EXPECT_EQ(AudioFlangerCreate(bad, kRate, 0.5, 1e9), 4);
}

TEST(ModulatedDelay, FixedDelayImpulseResponse) {
    // Depth 0 holds the delay at rate x delay = 40 frames; feedback 0.5
    // brings the echo back at 80 at half height.
    CModulatedDelay delay;
    ASSERT_EQ(delay.CreateLine(kLowRate, 0, 0.005), 0);
    delay.Configure(2, 0.5, 0, 0.005, 0, 1, lfoSine, 0, 1000);
    const std::vector<int32_t> out = Impulse(delay, 1000, 1 << 20);
    for (size_t n = 0; n < 400; ++n) {
        // Dry at 0, then every 40 frames an echo half as loud as the last.
        const int32_t expected = n == 0 ? 1 << 20 : n % 40 == 0 ? (1 << 20) >> (n / 40 - 1) : 0;
        EXPECT_EQ(out[n], expected) << n;
    }
}

TEST(ModulatedDelay, FractionalDelaySplitsBetweenNeighbours) {
    // 44.1 frames: 0.9 of the impulse at 44 and 0.1 at 45.
    CModulatedDelay delay;
    ASSERT_EQ(delay.CreateLine(kRate, 0, 0.001), 0);
    delay.Configure(2, 0, 0, 0.001, 0, 1, lfoSine, 0, 1000);
    const std::vector<int32_t> out = Impulse(delay, 1000, 1000000);
    EXPECT_NEAR(out[44], 900000, 2);
    EXPECT_NEAR(out[45], 100000, 2);
    for (size_t n = 1; n < out.size(); ++n)
        if (n != 44 && n != 45) {
            EXPECT_EQ(out[n], 0) << n;
        }
}

TEST(ModulatedDelay, FlangerSweepsBetweenItsDelays) {
    // Depth 0.5, 10 ms: the delay moves between 5 ms and 10 ms (40 to 80 frames
    // at 8 kHz); starting at the top of the sine it begins at 80.
    CModulatedDelay delay;
    ASSERT_EQ(delay.CreateLine(kLowRate, 0.5, 0.010), 0);
    delay.Configure(2, 0, 0.5, 0.010, 0, 0.5, lfoSine, std::numbers::pi / 2, 8000);
    const std::vector<int32_t> first = Impulse(delay, 100, 1 << 20);
    EXPECT_GT(first[80], (1 << 20) * 0.9);
    EXPECT_NEAR(first[79] + first[80], 1 << 20,
                1 << 12);  // neighbours read at slightly different delays
    // A steady stream of impulses, one every 200 frames: each echo lies in 40..80.
    delay.Reset();
    std::vector<int32_t> in(8000, 0), out(8000);
    for (size_t n = 0; n < in.size(); n += 200) in[n] = 1 << 20;
    delay.Process(in.data(), out.data(), in.size());
    int shortest = 1000, longest = 0;
    for (size_t n = 0; n < in.size(); n += 200) {
        int at = -1;
        for (int d = 1; d < 200 && n + size_t(d) < out.size(); ++d)
            if (out[n + size_t(d)] != 0) {
                at = d;
                break;
            }
        if (at < 0) continue;
        shortest = std::min(shortest, at);
        longest = std::max(longest, at);
    }
    EXPECT_GE(shortest, 39);
    EXPECT_LE(longest, 81);
    EXPECT_LE(shortest, 42);  // the sweep reaches its short end
}

TEST(ModulatedDelay, LastTenFramesFadeTheVoices) {
    // A constant signal, voice delayed by 10 frames: the voice fades over the last ten.
    CModulatedDelay delay;
    ASSERT_EQ(delay.CreateLine(1000, 0, 0.010), 0);
    delay.Configure(2, 0, 0, 0.010, 0, 1, lfoSine, 0, 100);
    std::vector<int32_t> in(100, 1000), out(100);
    delay.Process(in.data(), out.data(), 100);
    EXPECT_EQ(out[50], 2000);
    for (size_t n = 90; n < 100; ++n)
        EXPECT_NEAR(out[n], 1000 + 1000 - 100 * int32_t(n - 90), 1) << n;
}

TEST(ModulatedDelay, ShortSampleFadesFromItsStart) {
    // Four frames: the fade counts from ten before the end, so the voice is
    // scaled 0.4, 0.3, 0.2, 0.1. A zero delay reads the frame before.
    CModulatedDelay delay;
    ASSERT_EQ(delay.CreateLine(1000, 0, 0), 0);
    ASSERT_EQ(delay.LineFrames(), 1u);
    delay.Configure(2, 0, 0, 0, 0, 1, lfoSine, 0, 4);
    std::vector<int32_t> in(4, 1000), out(4);
    delay.Process(in.data(), out.data(), 4);
    const std::vector<int32_t> expected = {1000, 1300, 1200, 1100};
    for (size_t n = 0; n < 4; ++n) EXPECT_NEAR(out[n], expected[n], 1) << n;
}

TEST(ModulatedDelay, ChorusVoicesWanderApart) {
    // Random-ramp voices: the echoes of one impulse land at different delays.
    CModulatedDelay delay;
    ASSERT_EQ(AudioChorusCreate(delay, kLowRate, 0.020), 0);
    delay.Configure(4, 0, 1, 0.020, 0, 2, lfoRandomRamp, 0, 16000);
    std::vector<int32_t> in(16000, 0), out(16000);
    in[8000] = 1 << 20;
    delay.Process(in.data(), out.data(), in.size());
    int echoes = 0;
    for (size_t n = 8001; n < 8000 + 170; ++n) echoes += out[n] != 0;
    EXPECT_GE(echoes, 3);  // three voices, each spread over one or two frames
    for (size_t n = 8000 + 170; n < 8300; ++n) ASSERT_EQ(out[n], 0) << n;
}

TEST(ModulatedDelay, AmplitudeVariationScalesTheVoice) {
    // A random ramp starts at 0, so the first echo is untouched by the variation.
    CModulatedDelay delay;
    ASSERT_EQ(delay.CreateLine(kLowRate, 0, 0.005), 0);
    delay.Configure(2, 0, 0, 0.005, 0.5, 0.1, lfoRandomRamp, 0, 1000);
    const std::vector<int32_t> out = Impulse(delay, 100, 1 << 20);
    const int32_t echo = out[40];
    EXPECT_LT(echo, 1 << 20);
    EXPECT_GT(echo, (1 << 20) / 2);  // 1 - 0.5 x (a ramp value in 0 to 1)
}

TEST(ModulatedDelay, BlocksGiveTheSameOutput) {
    const std::vector<int32_t> in = Working(Noise(30000, 0.4));
    CModulatedDelay whole, blocks;
    for (CModulatedDelay* d : {&whole, &blocks}) {
        ASSERT_EQ(AudioChorusCreate(*d, kRate, 0.010), 0);
        d->Configure(5, 0.3, 1, 0.010, 0.5, 0.7, lfoRandomRamp, 0, in.size());
    }
    std::vector<int32_t> once(in.size());
    whole.Process(in.data(), once.data(), in.size());
    EXPECT_EQ(
        InBlocks(in, [&](const int32_t* i, int32_t* o, size_t n) { blocks.Process(i, o, n); }),
        once);
}

TEST(ModulatedDelay, Routines) {
    const std::vector<int32_t> in = Sine(3000, kRate, 0.95, 20000);
    std::vector<int32_t> out;
    CModulatedDelay flanger;
    ASSERT_EQ(AudioFlangerCreate(flanger, kRate, 0.5, 0.0012), 0);
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [&](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectFlanger(s, d, flanger, 0.33, 0.5, 0.0012, 0.5,
                                                std::numbers::pi / 2);
                  },
                  out),
              0);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_LE(Peak(out), 8388607 << 8);  // dry plus echo at nearly full scale is limited
    EXPECT_GT(Peak(out), 7000000 << 8);

    CModulatedDelay chorus;
    ASSERT_EQ(AudioChorusCreate(chorus, kRate, 0.010), 0);
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [&](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectChorus(s, d, chorus, 4, 0.07, 0.010, 50, 0.001);
                  },
                  out),
              0);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_LE(Peak(out), 8388607 << 8);

    CModulatedDelay otherRate;
    ASSERT_EQ(AudioFlangerCreate(otherRate, 22050, 0.5, 0.001), 0);
    EXPECT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [&](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectFlanger(s, d, otherRate, 0.3, 0.5, 0.001, 1, 0);
                  },
                  out),
              4);
    CModulatedDelay missing;  // never created
    EXPECT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [&](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectFlanger(s, d, missing, 0.3, 0.5, 0.001, 1, 0);
                  },
                  out),
              4);
}

}  // namespace
}  // namespace korvan
