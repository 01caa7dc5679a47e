/*
 * Filters a signal with a two-pole recursion whose poles are set by frequency and quality.
 * SetCoefficients derives the feedback terms and an input scale for the chosen type; Process runs
 * the recursion and forms the type's output from the last three recursion values.
 * AudioObjectFilter applies one such filter, starting from silence, to a whole source.
 */
#include "Engine/audio/resonator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/audio/routine_io.h"

namespace korvan {

void CResonator::SetCoefficients(int filterType, double frequency, double q, double gain) {
    type = filterType;
    const double pi = std::numbers::pi;
    // A quality of 0 or less leaves no resonance rather than dividing by zero.
    const double r = q > 0 ? std::exp(-pi * frequency / q) : 0.0;
    c = 2 * r * std::cos(2 * pi * frequency);
    d = r * r;
    switch (type) {
        case resonatorLowPass:
            // 1 - c + d is the recursion's denominator at zero frequency, so a constant input
            // comes out multiplied by exactly `gain`.
            a = gain * (1 - c + d);
            break;
        case resonatorBandPass:
            // Rounding could push the sum slightly below zero, where the root would give NaN.
            a = gain * std::cos(pi * frequency) * std::sqrt(std::max(0.0, 1 - c + d));
            break;
        case resonatorHighPass:
            // At half the sample rate the second difference contributes a factor of 4, which the
            // 0.25 cancels to leave `gain`.
            a = gain * 0.25 * (1 + c + d);
            break;
        default:
            a = 0;
    }
}

int32_t CResonator::Process(int32_t x) {
    const double y = a * x + c * y1 - d * y2;
    double out;
    switch (type) {
        case resonatorLowPass:
            out = y;
            break;
        case resonatorBandPass:
            out = y - y1;
            break;
        case resonatorHighPass:
            out = y - 2 * y1 + y2;
            break;
        default:
            return 0;
    }
    // The state keeps the unrounded, unclamped recursion value, not the output, so output rounding
    // never feeds back.
    y2 = y1;
    y1 = y;
    // Far beyond any value the limiter lets through, but inside int32_t.
    return int32_t(std::clamp(out + 0.5, -2147483520.0, 2147483520.0));
}

void CResonator::Process(const int32_t* in, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = Process(in[i]);
}

int AudioObjectFilter(CAudioObject* source, CAudioObject* destination, int type, double frequency,
                      double q, double gain) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CResonator resonator;
            resonator.SetCoefficients(type, frequency / input.rate, q, gain);
            out.resize(in.size());
            for (size_t i = 0; i < in.size(); ++i) out[i] = resonator.Process(ToWorking(in[i]));
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace korvan
