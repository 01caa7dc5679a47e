/*
 * Steers the wah filter through known sweeps, reading its current frequency as a fraction of the
 * sample rate after each sample, then runs noise through it to check length, level and
 * independence from block size.
 */
#include "Engine/audio/wah_wah.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

TEST(WahWah, FullDepthSwingsBetweenTenAndNinetyPercentAround) {
    // Depth 100 %: 0.9 x centre, so 10 % to 190 % of it; starts at the top.
    const double centre = 1000;
    CWahWah wah;
    // The sweep's phase starts at pi / 2, the top of the sine, so the first sample sees 1000 + 900
    // = 1900 Hz.
    ASSERT_EQ(wah.Prepare(centre, 5, 1, 2, 0.9 * centre, std::numbers::pi / 2, kRate), 0);
    int32_t v = 0;
    wah.Process(&v, &v, 1);
    EXPECT_NEAR(wah.Frequency() * kRate, 1900, 1e-6);
    double low = 1, high = 0;
    for (int n = 1; n < 22050; ++n) {  // one cycle at 2 Hz
        wah.Process(&v, &v, 1);
        low = std::min(low, wah.Frequency());
        high = std::max(high, wah.Frequency());
        if (n == 11025) {
            EXPECT_NEAR(wah.Frequency() * kRate, 100, 1e-3);  // half a cycle on
        }
    }
    EXPECT_NEAR(low * kRate, 100, 0.01);
    EXPECT_NEAR(high * kRate, 1900, 0.01);
}

TEST(WahWah, FrequencyStaysBelowHalfTheRate) {
    CWahWah wah;
    // Unlimited, this sweep would reach 20000 + 18000 = 38000 Hz, about 0.86 of the rate. The loop
    // covers a full cycle at 1 Hz, so it passes that peak.
    ASSERT_EQ(wah.Prepare(20000, 5, 1, 1, 18000, 0, kRate), 0);
    int32_t v = 0;
    for (int n = 0; n < 44100; ++n) {
        wah.Process(&v, &v, 1);
        ASSERT_GE(wah.Frequency(), 0.0);
        ASSERT_LE(wah.Frequency(), 0.5);
    }
}

TEST(WahWah, RoutineKeepsLengthAndCeiling) {
    const std::vector<int32_t> in = Noise(20000, 1.0);
    std::vector<int32_t> out;
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectWahWah(s, d, 1000, 10, 2, 1, 900, 0);
                  },
                  out),
              0);
    ASSERT_EQ(out.size(), in.size());
    // The ceiling is the largest 24-bit value in the upper bits of a 32-bit word; the level check
    // after it keeps silence from passing.
    EXPECT_LE(Peak(out), 8388607 << 8);
    EXPECT_GT(Rms(out, 0, out.size()), 0.01);
}

TEST(WahWah, BlocksGiveTheSameOutput) {
    const std::vector<int32_t> in = Working(Noise(30000, 0.5));
    // Process carries its state from call to call, so each run needs its own object, and state
    // lost at a block edge would break the exact match.
    CWahWah whole, blocks;
    ASSERT_EQ(whole.Prepare(800, 5, 1, 3, 700, 1.0, kRate), 0);
    ASSERT_EQ(blocks.Prepare(800, 5, 1, 3, 700, 1.0, kRate), 0);
    std::vector<int32_t> once(in.size());
    whole.Process(in.data(), once.data(), in.size());
    EXPECT_EQ(
        InBlocks(in, [&](const int32_t* i, int32_t* o, size_t n) { blocks.Process(i, o, n); }),
        once);
}

}  // namespace
}  // namespace korvan
