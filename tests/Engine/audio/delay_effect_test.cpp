#include "Engine/audio/delay_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

TEST(DelayEffect, TailLength) {
    struct Case {
        double delay, feedback;
        size_t inputFrames;
        int64_t passes;
        size_t outputFrames;
    };
    const Case cases[] = {
        // 0.25 s at 0.5: trunc(4.32 + 0.5) = 4 passes, a second more.
        {0.25, 0.5, 44100, 4, 88200},
        // Long echoes at high feedback stop at the three-second limit.
        {0.5, 0.9, 44100, 28, 44100 + 132300},
        {0.1, 0.0, 1000, 1, 1000 + 4410},    // no feedback: one pass
        {0.1, 1.0, 1000, 0, 1000 + 132300},  // never dies away: the limit
    };
    for (const Case& c : cases) {
        if (c.passes) {
            EXPECT_EQ(CDelayEffect::TailPasses(c.feedback), c.passes) << c.delay;
        }
        EXPECT_EQ(CDelayEffect::OutputFrames(c.inputFrames, kRate, c.delay, c.feedback),
                  c.outputFrames)
            << c.delay << " " << c.feedback;
    }
}

TEST(DelayEffect, EchoesDecayAndTheLastPassRampsDown) {
    // 1000-frame line at 10 kHz, echo 0.8, feedback 0.5: an impulse of 2^20
    // comes back every 1000 frames, each time half as loud, over 4 passes.
    CDelayEffect delay;
    ASSERT_EQ(delay.Prepare(10000, 0.1, 0.8, 0.5, 1500), 0);
    ASSERT_EQ(delay.TailFrames(), 4000u);
    std::vector<int32_t> in(1500, 0), out(delay.OutputFrames());
    in[10] = 1 << 20;
    delay.Process(in.data(), out.data(), in.size());
    delay.Tail(out.data() + in.size(), delay.TailFrames());
    EXPECT_EQ(out[10], 1 << 20);
    EXPECT_EQ(out[1010], int32_t(0.8 * (1 << 20)));
    EXPECT_EQ(out[2010], int32_t(0.8 * 0.5 * (1 << 20)));
    EXPECT_EQ(out[3010], int32_t(0.8 * 0.25 * (1 << 20)));
    EXPECT_EQ(out[4010], int32_t(0.8 * 0.125 * (1 << 20)));
    // 5010 lies in the last pass (tail frames 3000..3999; the tail starts at
    // line position 500, so this is index 510 of the pass): ramped by
    // (999 - 510) / 999, then faded as one of the last 1000 frames, by (5500 - 5010) / 1000.
    const double ramped = std::trunc(std::trunc(0.8 * 0.0625 * (1 << 20)) * 489 / 999);
    EXPECT_EQ(out[5010], int32_t(std::trunc(ramped * 490 / 1000)));
    for (size_t n = 0; n < out.size(); ++n)
        if (n % 1000 != 10) {
            EXPECT_EQ(out[n], 0) << n;
        }
}

TEST(DelayEffect, FadesOverTheLastThousandFrames) {
    // A constant input keeps the line full; the tail's last 1000 frames fall linearly to 0.
    CDelayEffect delay;
    ASSERT_EQ(delay.Prepare(kRate, 0.5, 1.0, 0.99, 1000), 0);
    EXPECT_EQ(delay.OutputFrames(), 1000u + 132300u);
    std::vector<int32_t> in(1000, 1000000), out(delay.OutputFrames());
    delay.Process(in.data(), out.data(), in.size());
    delay.Tail(out.data() + in.size(), delay.TailFrames());
    const size_t m = out.size();
    for (size_t j = m - 999; j < m; ++j)
        EXPECT_LE(std::abs(out[j]), int64_t(1000000) * int64_t(m - j) / 1000 + 1);
}

TEST(DelayEffect, BlocksGiveTheSameOutput) {
    const std::vector<int32_t> in = Working(Noise(20000, 0.5));
    CDelayEffect whole, blocks;
    ASSERT_EQ(whole.Prepare(kRate, 0.03, 0.6, 0.7, in.size()), 0);
    ASSERT_EQ(blocks.Prepare(kRate, 0.03, 0.6, 0.7, in.size()), 0);
    std::vector<int32_t> once(whole.OutputFrames());
    whole.Process(in.data(), once.data(), in.size());
    whole.Tail(once.data() + in.size(), whole.TailFrames());
    std::vector<int32_t> split =
        InBlocks(in, [&](const int32_t* i, int32_t* o, size_t n) { blocks.Process(i, o, n); });
    const std::vector<int32_t> silence(blocks.TailFrames(), 0);
    const std::vector<int32_t> tail =
        InBlocks(silence, [&](const int32_t*, int32_t* o, size_t n) { blocks.Tail(o, n); });
    split.insert(split.end(), tail.begin(), tail.end());
    EXPECT_EQ(split, once);
}

TEST(DelayEffect, RoutineGrowsTheSampleAndHoldsTheCeiling) {
    const std::vector<int32_t> in = Sine(440, kRate, 0.9, 44100);
    std::vector<int32_t> out;
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectDelayProcess(s, d, 0.25, 0.5, 0.5);
                  },
                  out),
              0);
    EXPECT_EQ(out.size(), 88200u);
    EXPECT_LE(Peak(out), 8388607 << 8);
    EXPECT_GT(Rms(out, 44100, 55125), 0.1);  // the first echo pass rings on
    EXPECT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectDelayProcess(s, d, 0.00001, 0.5, 0.5);
                  },
                  out),
              2);  // shorter than one frame: a line that cannot be made
}

}  // namespace
}  // namespace korvan
