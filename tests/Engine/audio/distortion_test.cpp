/*
 * Checks a stage that multiplies by a drive, clips at full scale, then applies a gain and limits
 * once more. Single samples go through Prepare and Process for exact results. A whole sine then
 * takes the sound-object route in 16-bit storage, which coarsens the values to compare.
 */
#include "Engine/audio/distortion.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

TEST(Distortion, ClipsThenScales) {
    struct Case {
        double drive, gain;
        int32_t in, out;
    };
    const Case cases[] = {
        {8, 0.2, 1 << 28, 429496729},  // 2^31 clipped, x 0.2
        {8, 0.2, -(1 << 28), -429496729},
        {8, 0.2, 1 << 20, 1677721},     // 2^23 x 0.2, not clipped
        {8, 3.0, 1 << 28, 2147483647},  // held at full scale
        {8, 3.0, -(1 << 28), -2147483647 - 1},
        {1, 1.0, 2147483647, 2147483647},  // above 2147483646 becomes 2^31, then limited
        {2, 0.0, 12345, 0},
    };
    for (const Case& c : cases) {
        CDistortion d;
        d.Prepare(c.drive, c.gain);
        EXPECT_EQ(d.Process(c.in), c.out) << c.drive << " " << c.gain << " " << c.in;
    }
}

TEST(Distortion, FullScaleSineBecomesASquare) {
    const std::vector<int32_t> in = To16Bit(Sine(441, kRate, 1.0, 4410));
    for (double gain : {0.2, 3.0}) {
        std::vector<int32_t> out;
        ASSERT_EQ(RunOverMemory(
                      in, kRate, 1,
                      [&](CAudioObject* s, CAudioObject* d) {
                          return AudioObjectDistortion(s, d, 8, gain);
                      },
                      out, 2),
                  0);
        ASSERT_EQ(out.size(), in.size());
        // The clipped level at gain 0.2, 429496729, is 0x19999999; keeping its upper half gives
        // 0x19990000.
        const int32_t top =
            gain < 1 ? int32_t(2147483648.0 * 0.2) & int32_t(0xFFFF0000) : 0x7FFF0000;
        size_t atTop = 0;
        for (size_t n = 0; n < in.size(); ++n) {
            // Never a change of sign against the input: the clipped peaks stay put.
            if (in[n] > 0) {
                EXPECT_GT(out[n], 0) << n;
            }
            if (in[n] < 0) {
                EXPECT_LT(out[n], 0) << n;
            }
            if (std::llabs(int64_t(out[n])) >= top) ++atTop;
        }
        // Masking rounds negatives downward, so -429496729 can become -429522944, one 16-bit step
        // past the positive top.
        EXPECT_LE(Peak(out), gain < 1 ? 429522944 : 2147483647);
        // At gain 0.2 only inputs under 1/8 of full scale stay unclipped: 6 of the 100 frames in a
        // period, leaving about 94% at the top.
        EXPECT_GT(double(atTop) / double(in.size()), 0.85) << gain;  // square-like
    }
}

}  // namespace
}  // namespace korvan
