#include "Engine/audio/limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace korvan {
namespace {

constexpr int32_t kLimit = CSoftLimiter::kLimit;

TEST(SoftLimiter, RunsWithinTheLimitAreLeftAlone) {
    std::vector<int32_t> v = {0, 5, -8388607, 8388607, 0, 1, -1, 0};
    const std::vector<int32_t> before = v;
    CSoftLimiter::Apply(v);
    EXPECT_EQ(v, before);
}

TEST(SoftLimiter, LoudRunPeaksExactlyOnTheLimitAndKeepsItsShape) {
    // Two half waves: a loud one (peak 2x the limit) and a quiet one, apart by a zero.
    std::vector<int32_t> v;
    for (int i = 1; i < 50; ++i)
        v.push_back(int32_t(2.0 * kLimit * std::sin(std::numbers::pi * i / 50)));
    v.push_back(0);
    for (int i = 1; i < 50; ++i)
        v.push_back(int32_t(-0.5 * kLimit * std::sin(std::numbers::pi * i / 50)));
    const std::vector<int32_t> before = v;
    CSoftLimiter::Apply(v);
    int32_t peak = 0;
    for (size_t i = 0; i < 49; ++i) {
        EXPECT_GT(v[i], 0) << i;  // sign kept
        peak = std::max(peak, v[i]);
        if (i > 0 && i < 25) {
            EXPECT_GE(v[i], v[i - 1]) << i;  // still rising to the crest
        }
    }
    EXPECT_NEAR(peak, kLimit, 1);
    EXPECT_EQ(v[49], 0);
    for (size_t i = 50; i < v.size(); ++i)
        EXPECT_EQ(v[i], before[i]) << "quiet run changed at " << i;
}

TEST(SoftLimiter, MixedSignRunIsShapedAsOneAndClamped) {
    std::vector<int32_t> v = {3 * kLimit, -3 * kLimit, kLimit, -2 * kLimit};
    CSoftLimiter::Apply(v);
    // Peak 3L: h -> L sin(pi |h| / 6L), sign kept.
    const double l = kLimit;
    EXPECT_NEAR(v[0], l, 1);
    EXPECT_NEAR(v[1], -l, 1);
    EXPECT_NEAR(v[2], l * std::sin(std::numbers::pi / 6), 1);
    EXPECT_NEAR(v[3], -l * std::sin(std::numbers::pi / 3), 1);
    for (int32_t x : v) EXPECT_LE(std::abs(x), kLimit);
}

}  // namespace
}  // namespace korvan
