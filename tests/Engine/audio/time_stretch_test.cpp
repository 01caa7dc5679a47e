#include "Engine/audio/time_stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Engine/audio/resampler.h"
#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

std::vector<int32_t> Stretch(const std::vector<int32_t>& in, double factor, int bytes = 2,
                             bool plain = false) {
    CTimeStretcher stretcher;
    if (plain) stretcher.UsePlainLoops();
    EXPECT_EQ(stretcher.Prepare(kRate, factor, bytes, in.size()), 0);
    std::vector<int32_t> out(stretcher.OutputValues());
    stretcher.Process(in.data(), out.data());
    return out;
}

TEST(TimeStretch, OutputLength) {
    struct Case {
        size_t in;
        double factor;
        size_t out;
    };
    const Case cases[] = {{44100, 2.0, 88200}, {44100, 0.5, 22050}, {1000, 1.25, 1250},
                          {3, 0.5, 2},         {0, 2.0, 0},         {44100, 1.0, 44100}};
    for (const Case& c : cases)
        EXPECT_EQ(CTimeStretcher::OutputValues(c.in, c.factor), c.out) << c.in << " " << c.factor;
    // A 12 half-step pitch shift halves the length; the time correction brings it back.
    const double r = std::pow(1.059463094, -12);
    const size_t shifted = size_t(CResampler::OutputFrames(44100, r));
    EXPECT_NEAR(double(CTimeStretcher::OutputValues(shifted, 1 / r)), 44100.0, 2.0);
}

TEST(TimeStretch, BadFactorsAndRates) {
    CTimeStretcher stretcher;
    for (double factor : {0.0, -1.0, 100.0, std::nan("")})
        EXPECT_EQ(stretcher.Prepare(kRate, factor, 2, 1000), 4) << factor;
    EXPECT_EQ(stretcher.Prepare(50, 1.5, 2, 1000), 4);
    EXPECT_EQ(stretcher.Prepare(kRate, 1.5, 2, 1000), 0);
    EXPECT_EQ(stretcher.SegmentValues(), 882u);
}

// The sine keeps its pitch (0.3 %: the zero-crossing count over a second
// sees any change of the read speed) and the joins never jump (the largest
// step between neighbours stays within 10 % of the sine's steepest slope
// plus one quantisation step).
// The wide loops choose every join where the plain ones do: the same bits
// out, for lengths that end inside a search and at both ends of the range.
TEST(TimeStretch, WideLoopsGiveThePlainLoopsBits) {
    const std::vector<int32_t> in = To16Bit(Noise(30011, 0.5));
    for (double factor : {0.25, 0.8, 1.0, 1.25, 3.0})
        EXPECT_EQ(Stretch(in, factor), Stretch(in, factor, 2, true)) << factor;
}

TEST(TimeStretch, KeepsPitchWithoutClicks) {
    const double hz = 440, level = 0.6;
    const std::vector<int32_t> in = To16Bit(Sine(hz, kRate, level, 88200));
    const double slope = level * 32767 * 2 * std::numbers::pi * hz / kRate;
    for (double factor : {0.5, 0.8, 1.25, 2.0, 3.0}) {
        const std::vector<int32_t> out = Stretch(in, factor);
        ASSERT_EQ(out.size(), size_t(std::llround(88200 * factor)));
        const size_t mid = out.size() / 2;
        EXPECT_NEAR(ToneFrequency(out, kRate, mid - 22050, mid + 22050), hz, 0.003 * hz) << factor;
        double jump = 0;
        for (size_t n = 1; n < out.size() - 100; ++n)
            jump = std::max(jump, std::fabs(double(out[n] - out[n - 1]) / 65536));
        EXPECT_LE(jump, 1.1 * slope + 1) << factor;
        EXPECT_NEAR(Rms(out, 4410, out.size() - 4410), level / std::sqrt(2.0), 0.03) << factor;
    }
}

// Something that happens at t in the input happens near factor x t in the
// output. Each 80 ms block is played at its own speed and then joined back
// (or on), so an event may come early (or late) by up to the 90 ms a block
// and its crossfade span, times |factor - 1|, plus half a search length.
TEST(TimeStretch, EventsMoveByTheFactor) {
    std::vector<int32_t> in(22050, 0);
    const std::vector<int32_t> tone = To16Bit(Sine(500, kRate, 0.5, 44100));
    in.insert(in.end(), tone.begin(), tone.end());
    for (double factor : {0.5, 0.8, 1.25, 1.5, 2.0, 3.0}) {
        const std::vector<int32_t> out = Stretch(in, factor);
        size_t onset = 0;
        while (onset < out.size() && std::abs(out[onset]) < (1 << 28)) ++onset;
        EXPECT_NEAR(double(onset) / kRate, 0.5 * factor, 0.09 * std::fabs(factor - 1) + 0.01)
            << factor;
    }
}

TEST(TimeStretch, LastValuesFadeOut) {
    const std::vector<int32_t> in(5000, 1000 << 16);
    const std::vector<int32_t> out = Stretch(in, 1.0);
    const size_t n = out.size();
    EXPECT_EQ(out[n - 100], 1000 << 16);
    for (size_t i = n - 99; i < n; ++i)
        EXPECT_EQ(out[i], int32_t(double(1000 << 16) * double(n - i) / 100)) << i;
}

TEST(TimeStretch, EightBitDataStretchesTheTopByte) {
    std::vector<int32_t> in;
    for (int32_t v : Sine(300, kRate, 0.7, 20000)) in.push_back(int32_t(uint32_t(v) & 0xFF000000u));
    const std::vector<int32_t> out = Stretch(in, 1.5, 1);
    ASSERT_EQ(out.size(), 30000u);
    for (int32_t v : out) ASSERT_EQ(v & 0x00FFFFFF, 0);
    EXPECT_NEAR(ToneFrequency(out, kRate, 5000, 25000), 300, 3);
}

TEST(TimeStretch, Routine) {
    const std::vector<int32_t> in = To16Bit(Sine(440, kRate, 0.5, 44100));
    std::vector<int32_t> out;
    ASSERT_EQ(
        RunOverMemory(
            in, kRate, 1,
            [](CAudioObject* s, CAudioObject* d) { return AudioObjectTimeStretch(s, d, 2.0); }, out,
            2),
        0);
    EXPECT_EQ(out.size(), 88200u);
    EXPECT_EQ(
        RunOverMemory(
            in, kRate, 1,
            [](CAudioObject* s, CAudioObject* d) { return AudioObjectTimeStretch(s, d, 0.0); }, out,
            2),
        4);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace korvan
