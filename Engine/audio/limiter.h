// The soft limiter the filtering and mixing routines run over their whole
// output in the working range: a run of consecutive values above the
// threshold whose peak passes the limit is reshaped by a quarter sine so that
// its peak lands exactly on the limit and the wave keeps its shape; then
// every value is clamped to the working range.
#pragma once

#include <cstdint>
#include <span>

namespace korvan {

class CSoftLimiter {
  public:
    static constexpr double kGain = 1.0;
    static constexpr int32_t kThreshold = 0;
    static constexpr int32_t kLimit = 8388607;

    // Works in place; needs the whole output, since a run's peak decides its shape.
    static void Apply(std::span<int32_t> values);
};

}  // namespace korvan
