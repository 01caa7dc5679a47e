#include "Engine/audio/filter_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

TEST(FilterSweep, FrequencyMovesExponentiallyToTheEnd) {
    const size_t frames = 44100;
    CFilterSweep sweep;
    ASSERT_EQ(sweep.Prepare(resonatorBandPass, 500, 4000, 8, 1, kRate, frames), 0);
    std::vector<int32_t> buffer(frames, 0);
    EXPECT_DOUBLE_EQ(sweep.Frequency(), 500 / kRate);
    sweep.Process(buffer.data(), buffer.data(), frames / 2);
    // Halfway through an exponential sweep: the geometric mean, sqrt(500 * 4000).
    EXPECT_NEAR(sweep.Frequency() * kRate, 1414.2, 1.0);
    sweep.Process(buffer.data(), buffer.data(), frames / 2 - 1);
    EXPECT_NEAR(sweep.Frequency() * kRate, 4000, 0.01);  // the last value is filtered at the end
}

TEST(FilterSweep, PeakPassesEachToneOnTime) {
    // A sweep from 400 Hz to 3200 Hz over two seconds reaches a tone at f
    // after 2 x log(f / 400) / log(8) seconds; the tone is loudest there (within 5 % of the sweep).
    for (double tone : {800.0, 1131.0, 1600.0}) {
        const std::vector<int32_t> in = Sine(tone, kRate, 0.1, 88200);
        std::vector<int32_t> out;
        ASSERT_EQ(RunOverMemory(
                      in, kRate, 1,
                      [](CAudioObject* s, CAudioObject* d) {
                          return AudioObjectFilterSweep(s, d, resonatorBandPass, 400, 3200, 10, 1);
                      },
                      out),
                  0);
        ASSERT_EQ(out.size(), in.size());
        size_t loudest = 0;
        double level = 0;
        for (size_t from = 0; from + 441 <= out.size(); from += 441) {
            const double rms = Rms(out, from, from + 441);
            if (rms > level) {
                level = rms;
                loudest = from + 220;
            }
        }
        const double expected = 2 * std::log(tone / 400) / std::log(8.0);
        EXPECT_NEAR(double(loudest) / kRate, expected, 0.1) << tone;
    }
}

TEST(FilterSweep, TypesAndArguments) {
    CFilterSweep sweep;
    EXPECT_EQ(sweep.Prepare(0, 0, 1000, 1, 1, kRate, 100), 4);
    EXPECT_EQ(sweep.Prepare(0, 1000, -1, 1, 1, kRate, 100), 4);
    EXPECT_EQ(sweep.Prepare(0, 1000, 2000, 1, 1, 0, 100), 4);
    // One value: no sweep, no division by zero.
    ASSERT_EQ(sweep.Prepare(0, 1000, 2000, 1, 1, kRate, 1), 0);
    int32_t v = 1000;
    sweep.Process(&v, &v, 1);
    EXPECT_DOUBLE_EQ(sweep.Frequency(), 1000 / kRate);
    // Any type other than 0 and 1 is a high pass: DC is stopped.
    for (int type : {2, 7, -1}) {
        ASSERT_EQ(sweep.Prepare(type, 500, 1000, 1, 1, kRate, 4000), 0);
        std::vector<int32_t> dc(4000, 100000);
        sweep.Process(dc.data(), dc.data(), dc.size());
        EXPECT_LT(std::abs(dc.back()), 100) << type;
    }
}

TEST(FilterSweep, BlocksGiveTheSameOutput) {
    const std::vector<int32_t> in = Working(Noise(30000, 0.5));
    CFilterSweep whole, blocks;
    ASSERT_EQ(whole.Prepare(0, 200, 8000, 3, 1, kRate, in.size()), 0);
    ASSERT_EQ(blocks.Prepare(0, 200, 8000, 3, 1, kRate, in.size()), 0);
    std::vector<int32_t> once(in.size());
    whole.Process(in.data(), once.data(), in.size());
    EXPECT_EQ(
        InBlocks(in, [&](const int32_t* i, int32_t* o, size_t n) { blocks.Process(i, o, n); }),
        once);
    // Reset starts the sweep again.
    blocks.Reset();
    std::vector<int32_t> again(in.size());
    blocks.Process(in.data(), again.data(), in.size());
    EXPECT_EQ(again, once);
}

}  // namespace
}  // namespace korvan
