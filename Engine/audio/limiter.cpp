/*
 * Scans the values for runs between zeros, bends each run whose peak is too high along a quarter
 * sine, and finally clamps everything.
 */
#include "Engine/audio/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace korvan {

namespace {
int64_t Magnitude(int32_t v) {
    // Widened first, since the magnitude of the lowest 32-bit value does not fit in 32 bits.
    return std::llabs(int64_t(v));
}
}  // namespace

void CSoftLimiter::Apply(std::span<int32_t> values) {
    const size_t count = values.size();
    size_t start = 0;
    while (start < count) {
        if (Magnitude(values[start]) <= kThreshold) {
            ++start;
            continue;
        }
        size_t end = start;
        int64_t peak = 0;
        while (end < count && Magnitude(values[end]) > kThreshold) {
            peak = std::max(peak, Magnitude(values[end]));
            ++end;
        }
        if (peak > kLimit) {
            const double d = double(peak);
            // The peak maps to sin(pi/2), the limit itself. In a run peaking at twice the limit, a
            // value at half the peak becomes about 0.707 of the limit.
            for (size_t i = start; i < end; ++i) {
                const double h = double(values[i]);
                const double shaped =
                    kGain * kLimit * std::sin(std::numbers::pi * std::fabs(h) / (2 * d));
                values[i] = int32_t(h < 0 ? -shaped : shaped);
            }
        }
        start = end;
    }
    for (int32_t& v : values) v = std::clamp(v, -kLimit, kLimit);
}

}  // namespace korvan
