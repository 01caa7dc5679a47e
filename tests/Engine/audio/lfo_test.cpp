/*
 * Checks that the oscillator gives the values its shape, rate and start phase call for, and covers
 * the random generator and the one-pole smoother as well. Each oscillator is prepared once and
 * then read one sample at a time, so an index into the collected values is a time in samples.
 * Expected values come from known points of the curve or from a second generator run in step from
 * the same seed.
 */
#include "Engine/audio/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Engine/audio/smoother.h"

namespace korvan {
namespace {

constexpr double kPi = std::numbers::pi;

// One cycle of 400 samples, so the quarter points fall on whole samples.
TEST(Lfo, SineShapesAtPhasePoints) {
    struct Case {
        int shape;
        double startPhase;
        double at0, at100, at200, at300;
    };
    // The sine is shifted into 0 to 1 as 0.5 + 0.5 sin(phase), so a start at pi / 2 gives 1, 0.5,
    // 0, 0.5. The rectified shape is |sin(phase)| and peaks twice a cycle.
    const Case cases[] = {
        {lfoSine, 0, 0.5, 1.0, 0.5, 0.0},
        {lfoSine, kPi / 2, 1.0, 0.5, 0.0, 0.5},
        {lfoRectifiedSine, 0, 0.0, 1.0, 0.0, 1.0},
        {lfoRectifiedSine, kPi / 2, 1.0, 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        CLfo lfo;
        lfo.Prepare(c.shape, 100, 40000, c.startPhase);
        std::vector<double> v;
        for (int n = 0; n < 4000; ++n) v.push_back(lfo.Next());
        EXPECT_NEAR(v[0], c.at0, 1e-9) << c.shape << " " << c.startPhase;
        EXPECT_NEAR(v[100], c.at100, 1e-9);
        EXPECT_NEAR(v[200], c.at200, 1e-9);
        EXPECT_NEAR(v[300], c.at300, 1e-9);
        // After ten cycles of wrapping it is still on the same points.
        EXPECT_NEAR(v[3900], c.at300, 1e-6);
        for (double x : v) {
            EXPECT_GE(x, 0.0);
            EXPECT_LE(x, 1.0);
        }
    }
}

TEST(Lfo, RandomRampRunsStraightToEachTargetOnTime) {
    CLfo lfo;
    lfo.Prepare(lfoRandomRamp, 10, 1000, 0, 5);  // a new target every 100 samples
    // Same seed as the oscillator, so one draw per segment yields the same targets in the same
    // order.
    CRandom15 random(5);
    std::vector<double> v;
    // The tenth target falls on index 1000, hence one value more than ten segments of 100.
    for (int n = 0; n < 1001; ++n) v.push_back(lfo.Next());
    EXPECT_EQ(v[0], 0.0);
    double from = 0;
    for (int segment = 0; segment < 10; ++segment) {
        const double target = double(random.Next()) / 32767;
        EXPECT_NEAR(v[size_t(100 * (segment + 1))], target, 1e-9) << segment;
        for (int i = 1; i < 100; ++i)  // on the straight line between the two
            EXPECT_NEAR(v[size_t(100 * segment + i)], from + (target - from) * i / 100, 1e-9);
        from = target;
    }
    // A fresh oscillator with the same seed repeats itself after Reset.
    lfo.Reset();
    for (int n = 0; n < 1001; ++n) ASSERT_EQ(lfo.Next(), v[size_t(n)]) << n;
}

TEST(Lfo, RandomValuesCoverTheWholeRange) {
    CRandom15 random(1);
    int low = 32767, high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = random.Next();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);
}

TEST(OnePoleSmoother, StepResponse) {
    // The coefficient weighs the old value: 0.75 * 0 + 0.25 * 1 = 0.25, then 0.75 * 0.25 + 0.25 =
    // 0.4375.
    COnePoleSmoother smoother(0.75);
    EXPECT_DOUBLE_EQ(smoother.Process(1), 0.25);
    EXPECT_DOUBLE_EQ(smoother.Process(1), 0.25 + 0.75 * 0.25);
    for (int i = 0; i < 200; ++i) smoother.Process(1);
    EXPECT_NEAR(smoother.Value(), 1.0, 1e-12);
    smoother.Reset();
    EXPECT_EQ(smoother.Value(), 0.0);
}

}  // namespace
}  // namespace korvan
