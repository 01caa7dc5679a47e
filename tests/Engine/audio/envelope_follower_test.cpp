/*
 * Checks a filter whose cutoff follows the loudness of its own input. The envelope is a one-pole
 * average of the rectified signal, so the tests derive its expected values from the smoothing
 * coefficient, then confirm its effect on the filter through the sound-object routine. Prepare
 * comes before Process, and the envelope and filter state must carry over between Process calls.
 */
#include "Engine/audio/envelope_follower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

TEST(EnvelopeFollower, TimeConstantIsAbout78Milliseconds) {
    const double k = CEnvelopeFollower::SmootherCoefficient(kRate);
    EXPECT_DOUBLE_EQ(k, 1 - 40 / (kRate * std::numbers::pi));
    // For k = 1 - a with small a, the time constant is about 1/a frames: 44100 x pi / 40 = 3464,
    // or 0.0785 s.
    EXPECT_NEAR(-1 / std::log(k) / kRate, 0.0785, 0.001);
}

TEST(EnvelopeFollower, TracksABurst) {
    // 0.25 s silence, 0.5 s of a tone at half scale, 0.5 s silence.
    std::vector<int32_t> in(11025, 0);
    const std::vector<int32_t> tone = Sine(1000, kRate, 0.5, 22050);
    in.insert(in.end(), tone.begin(), tone.end());
    in.resize(in.size() + 22050, 0);
    CEnvelopeFollower follower;
    ASSERT_EQ(follower.Prepare(resonatorLowPass, 100, 1, 1, 5000, kRate), 0);
    std::vector<double> envelope;
    std::vector<int32_t> out(in.size());
    for (size_t n = 0; n < in.size(); ++n) {
        // One frame per call, so that the envelope can be read after every sample.
        follower.Process(&in[n], &out[n], 1);
        envelope.push_back(follower.Envelope());
    }
    const double level = 0.5 * 2 / std::numbers::pi;  // mean of |x|
    const double tau = -1 / std::log(CEnvelopeFollower::SmootherCoefficient(kRate));
    EXPECT_EQ(envelope[11024], 0.0);
    struct Point {
        size_t frame;
        double expected;
    };
    const Point points[] = {
        {11025 + size_t(tau), level * (1 - std::exp(-1.0))},  // one time constant in
        {33074, level},                                       // settled by the end of the burst
        {33075 + size_t(tau), level * std::exp(-1.0)},        // one time constant after
        {in.size() - 1, level * std::exp(-22049 / tau)},
    };
    // The half-scale tone averages 0.318, so the envelope should be near 0.201 one time constant
    // into the burst and 0.117 one after it.
    for (const Point& p : points) EXPECT_NEAR(envelope[p.frame], p.expected, 0.01) << p.frame;
}

TEST(EnvelopeFollower, LouderOpensTheFilter) {
    // A 3 kHz tone through a low pass at 100 Hz + envelope * 10 kHz: loud
    // passes far more (relative to its level) than quiet.
    auto passed = [](double level) {
        const std::vector<int32_t> in = Sine(3000, kRate, level, 22050);
        std::vector<int32_t> out;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda returns
        // a double.
        EXPECT_EQ(RunOverMemory(
                      in, kRate, 1,
                      [](CAudioObject* s, CAudioObject* d) {
                          return AudioObjectEnvFollow(s, d, resonatorLowPass, 100, 1, 1, 10000);
                      },
                      out),
                  0);
        // Skips the first 0.25 s, about three time constants, while the envelope is still rising.
        return Rms(out, 11025, 22050) / Rms(in, 11025, 22050);
    };
    // Level 0.9 averages 0.573 and puts the cutoff near 5.8 kHz, above the tone; level 0.01 leaves
    // it near 164 Hz, far below.
    EXPECT_GT(passed(0.9), 10 * passed(0.01));
}

TEST(EnvelopeFollower, BlocksGiveTheSameOutput) {
    const std::vector<int32_t> in = Noise(25000, 0.7);
    CEnvelopeFollower whole, blocks;
    ASSERT_EQ(whole.Prepare(resonatorBandPass, 200, 4, 1, 3000, kRate), 0);
    ASSERT_EQ(blocks.Prepare(resonatorBandPass, 200, 4, 1, 3000, kRate), 0);
    std::vector<int32_t> once(in.size());
    whole.Process(in.data(), once.data(), in.size());
    EXPECT_EQ(
        InBlocks(in, [&](const int32_t* i, int32_t* o, size_t n) { blocks.Process(i, o, n); }),
        once);
}

}  // namespace
}  // namespace korvan
