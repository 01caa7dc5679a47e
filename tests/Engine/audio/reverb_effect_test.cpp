#include "Engine/audio/reverb_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

// The ratio between successive line lengths is left at its default, which the LineFrames check
// below relies on being 0.78.
CReverbEffect::Settings Room(int count, double delay, double feedback) {
    CReverbEffect::Settings s;
    s.count = count;
    s.firstDelaySeconds = delay;
    s.feedback = feedback;
    s.wetMix = 0.5;
    s.cutoffHz = 10000;
    return s;
}

TEST(ReverbEffect, TailLength) {
    struct Case {
        CReverbEffect::Settings settings;
        size_t tail;
    };
    const Case cases[] = {
        // Longest line 0.3 s = 13230 frames at 0.9: 28.4 lines' worth, over the 3 s limit.
        {Room(5, 0.3, 0.9), 132300},
        // 0.05 s = 2205 frames at 0.5: trunc(2205 x 4.32) = 9530.
        {Room(3, 0.05, 0.5), size_t(2205 * std::log(0.05) / std::log(0.5))},
        {Room(3, 0.05, 0.0), 2205},  // no feedback: one line length
    };
    for (const Case& c : cases)
        EXPECT_EQ(CReverbEffect::OutputFrames(1000, kRate, c.settings), 1000 + c.tail);
    // With no sections the answer is 0 frames, not the 1000 input frames, so a length of 0 also
    // marks a reverb that cannot be made.
    EXPECT_EQ(CReverbEffect::OutputFrames(1000, kRate, Room(0, 0.3, 0.9)), 0u);
    // Each line is 0.78 times the one before, so index 2 has the factor twice: 13230 x 0.6084 =
    // 8049.1, truncated to 8049 frames.
    EXPECT_EQ(CReverbEffect::LineFrames(kRate, Room(3, 0.3, 0.9), 2),
              size_t(kRate * 0.3 * 0.78 * 0.78));
}

TEST(ReverbEffect, LoopLowPassCoefficient) {
    // The coefficient is 1 - 2 x cutoff / rate, here about 0.546. It reaches 0 at half the rate,
    // where the low pass is fully open, and a negative cutoff gives 1.
    EXPECT_DOUBLE_EQ(CReverbEffect::LowPassCoefficient(kRate, 10000), 1 - 20000 / kRate);
    EXPECT_EQ(CReverbEffect::LowPassCoefficient(kRate, -1), 1.0);
    EXPECT_EQ(CReverbEffect::LowPassCoefficient(kRate, 22050), 0.0);
}

TEST(ReverbEffect, TailDecaysAndFadesToSilence) {
    CReverbEffect reverb;
    ASSERT_EQ(reverb.Prepare(kRate, Room(5, 0.3, 0.9), 4410), 0);
    std::vector<int32_t> in = Working(Noise(4410, 0.5));
    std::vector<int32_t> out(reverb.OutputFrames());
    ASSERT_EQ(out.size(), 4410u + 132300u);
    reverb.Process(in.data(), out.data(), in.size());
    reverb.Tail(out.data() + in.size(), reverb.TailFrames());
    // Half-second windows over the tail: each quieter than the one before.
    double previous = 1e9;
    // The first half second of the tail is skipped here and checked for loudness below. Five
    // windows remain, starting at frame 26460, and the last ends exactly at the buffer's end,
    // 136710.
    for (size_t from = 4410 + 22050; from + 22050 <= out.size(); from += 22050) {
        const double level = Rms(out, from, from + 22050);
        EXPECT_LT(level, previous) << from;
        previous = level;
    }
    EXPECT_GT(Rms(out, 4410, 26460), 0.02 * Rms(in, 0, in.size()));  // it does ring
    const size_t m = out.size();
    // The fade: the last frames stay inside a line falling to zero.
    // (Half as much again as the loudest value before it: the tail still wanders.)
    const int64_t before = Peak(out, m - 3000, m - 1000);
    // The bound shrinks with the distance to the end: 1.5 times the earlier peak x 999 / 1000 at
    // the first frame checked, and x 1 / 1000 at the last. The added 1 absorbs integer rounding.
    for (size_t j = m - 999; j < m; ++j)
        ASSERT_LE(std::abs(out[j]), before * 3 / 2 * int64_t(m - j) / 1000 + 1) << j;
}

TEST(ReverbEffect, DryOnlyAtZeroMixAndAllPassAtFull) {
    // Wet mix 0: the dry signal comes through untouched.
    CReverbEffect::Settings s = Room(4, 0.02, 0.7);
    s.wetMix = 0;
    CReverbEffect reverb;
    ASSERT_EQ(reverb.Prepare(kRate, s, 5000), 0);
    const std::vector<int32_t> in = Working(Noise(5000, 0.5));
    std::vector<int32_t> out(in.size());
    reverb.Process(in.data(), out.data(), in.size());
    EXPECT_EQ(out, in);
    // An all-pass chain with an open low pass keeps the energy of an impulse.
    s.wetMix = 1;
    s.cutoffHz = 22050;
    // Preparing the same object again must discard the noise left in its lines, or that would add
    // to the impulse's energy.
    ASSERT_EQ(reverb.Prepare(kRate, s, 1), 0);
    int32_t impulse = 1 << 22;
    std::vector<int32_t> wet(reverb.OutputFrames());
    reverb.Process(&impulse, wet.data(), 1);
    reverb.Tail(wet.data() + 1, reverb.TailFrames());
    double energy = 0;
    // The last 1000 frames are left out because the fade lowers them. What the fade and the finite
    // tail remove has to fit within the 0.1 tolerance.
    for (size_t n = 0; n + 1000 < wet.size(); ++n) energy += double(wet[n]) * wet[n];
    EXPECT_NEAR(std::sqrt(energy) / (1 << 22), 1.0, 0.1);
}

TEST(ReverbEffect, BlocksGiveTheSameOutput) {
    const std::vector<int32_t> in = Working(Noise(20000, 0.5));
    CReverbEffect whole, blocks;
    ASSERT_EQ(whole.Prepare(kRate, Room(6, 0.05, 0.8), in.size()), 0);
    ASSERT_EQ(blocks.Prepare(kRate, Room(6, 0.05, 0.8), in.size()), 0);
    std::vector<int32_t> once(whole.OutputFrames());
    whole.Process(in.data(), once.data(), in.size());
    whole.Tail(once.data() + in.size(), whole.TailFrames());
    std::vector<int32_t> split =
        InBlocks(in, [&](const int32_t* i, int32_t* o, size_t n) { blocks.Process(i, o, n); });
    const std::vector<int32_t> silence(blocks.TailFrames(), 0);
    // InBlocks needs an input to cut up, so silence of the tail's length sets the block sizes and
    // the lambda ignores its contents.
    const std::vector<int32_t> tail =
        InBlocks(silence, [&](const int32_t*, int32_t* o, size_t n) { blocks.Tail(o, n); });
    split.insert(split.end(), tail.begin(), tail.end());
    EXPECT_EQ(split, once);
}

// One value per call runs the chain a value at a time; a whole signal runs
// each block through the sections side by side. Both give the same values,
// for one section and for many, short lines and long.
TEST(ReverbEffect, SectionsSideBySideGiveTheValuesOneAtATime) {
    const std::vector<int32_t> in = Working(Noise(3000, 0.5));
    for (const CReverbEffect::Settings& room :
         {Room(1, 0.05, 0.8), Room(2, 0.0001, 0.7), Room(5, 0.01, 0.9), Room(6, 0.003, 0.6)}) {
        CReverbEffect whole, single;
        ASSERT_EQ(whole.Prepare(kRate, room, in.size()), 0);
        ASSERT_EQ(single.Prepare(kRate, room, in.size()), 0);
        std::vector<int32_t> once(in.size()), each(in.size());
        whole.Process(in.data(), once.data(), in.size());
        for (size_t i = 0; i < in.size(); ++i) single.Process(&in[i], &each[i], 1);
        EXPECT_EQ(once, each) << room.count << " sections";
    }
}

TEST(ReverbEffect, RoutineCodesAndCeiling) {
    const std::vector<int32_t> in = Sine(440, kRate, 0.99, 8820);
    std::vector<int32_t> out;
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectReverb(s, d, 5, 0.3, 0.78, 0.5, 0.9, 1.0, 10000);
                  },
                  out),
              0);
    EXPECT_EQ(out.size(), 8820u + 132300u);
    // The ceiling is the largest 24-bit value moved up to the 32-bit scale, 2147483392, slightly
    // below INT32_MAX.
    EXPECT_LE(Peak(out), 8388607 << 8);
    EXPECT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectReverb(s, d, 0, 0.3, 0.78, 0.5, 0.9, 1.0, 10000);
                  },
                  out),
              2);  // no sections: a reverb that cannot be made
}

}  // namespace
}  // namespace korvan
