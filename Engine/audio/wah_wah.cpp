/*
 * Filters a sound through a resonator whose frequency is set anew for each value from an
 * oscillator. Prepare turns Hz into fractions of the sample rate and must come before Process,
 * because both the swing and the filter work in those fractions. Oscillator and resonator keep
 * their state between blocks until Reset.
 */
#include "Engine/audio/wah_wah.h"

#include <algorithm>

#include "Engine/audio/routine_io.h"

namespace korvan {

int CWahWah::Prepare(double centreHz, double quality, double filterGain, double lfoRate,
                     double depthHz, double startPhase, double sampleRate) {
    // Written as a negation so that a NaN rate is refused too.
    if (!(sampleRate > 0)) return routineWrongKind;
    centre = centreHz / sampleRate;
    depth = depthHz / sampleRate;
    q = quality;
    gain = filterGain;
    lfo.Prepare(lfoSine, lfoRate, sampleRate, startPhase);
    Reset();
    return routineSuccess;
}

void CWahWah::Reset() {
    lfo.Reset();
    resonator.Reset();
}

void CWahWah::Process(const int32_t* in, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double swing = 2 * lfo.Next() - 1;
        // Fractions of the rate end at 0.5, half the sample rate, so a wide swing is held there or
        // at 0.
        frequency = std::clamp(centre + depth * swing, 0.0, 0.5);
        resonator.SetCoefficients(resonatorLowPass, frequency, q, gain);
        out[i] = resonator.Process(in[i]);
    }
}

int AudioObjectWahWah(CAudioObject* source, CAudioObject* destination, double centreHz, double q,
                      double gain, double lfoRate, double depthHz, double startPhase) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CWahWah wah;
            if (int code = wah.Prepare(centreHz, q, gain, lfoRate, depthHz, startPhase, input.rate))
                return code;
            out.resize(in.size());
            for (size_t i = 0; i < in.size(); ++i) out[i] = ToWorking(in[i]);
            wah.Process(out.data(), out.data(), out.size());
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace korvan
