/*
 * Filters a signal while the resonator's frequency is multiplied by a constant factor after each
 * value. Prepare derives that factor from the whole length, so the length must be known
 * beforehand, while Process can then run in blocks because frequency and filter state carry over.
 */
#include "Engine/audio/filter_sweep.h"

#include <algorithm>
#include <cmath>

#include "Engine/audio/routine_io.h"

namespace korvan {

// The first value uses the start frequency, so the sweep takes frames - 1 steps: 100 Hz to 1600 Hz
// over 5 frames gives a factor of 2 and visits 100, 200, 400, 800 and 1600. Both frequencies must
// be above 0 for the logarithm of their ratio to exist.
int CFilterSweep::Prepare(int filterType, double startHz, double endHz, double quality,
                          double filterGain, double sampleRate, size_t frames) {
    if (!(startHz > 0) || !(endHz > 0) || !(sampleRate > 0) || !std::isfinite(startHz) ||
        !std::isfinite(endHz))
        return routineWrongKind;
    type = filterType == resonatorLowPass || filterType == resonatorBandPass ? filterType
                                                                             : resonatorHighPass;
    q = quality;
    gain = filterGain;
    startFrequency = startHz / sampleRate;
    // One value has nowhere to sweep to.
    factor = frames > 1 ? std::exp(std::log(endHz / startHz) / double(frames - 1)) : 1.0;
    Reset();
    return routineSuccess;
}

void CFilterSweep::Reset() {
    frequency = startFrequency;
    resonator.Reset();
}

void CFilterSweep::Process(const int32_t* in, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        resonator.SetCoefficients(type, frequency, q, gain);
        out[i] = resonator.Process(in[i]);
        // Advancing after use keeps the first value at the start frequency. A rising sweep that
        // reaches half the sample rate stays there.
        frequency = std::clamp(frequency * factor, 0.0, 0.5);
    }
}

int AudioObjectFilterSweep(CAudioObject* source, CAudioObject* destination, int type,
                           double startHz, double endHz, double q, double gain) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CFilterSweep sweep;
            if (int code = sweep.Prepare(type, startHz, endHz, q, gain, input.rate, in.size()))
                return code;
            out.resize(in.size());
            for (size_t i = 0; i < in.size(); ++i) out[i] = ToWorking(in[i]);
            sweep.Process(out.data(), out.data(), out.size());
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace korvan
