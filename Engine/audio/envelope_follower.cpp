/*
 * Measures the smoothed loudness of the signal and retunes a resonator from it before filtering
 * each value. Prepare turns the frequencies into fractions of the sample rate; the smoother and
 * the resonator then carry their state from block to block until Reset.
 */
#include "Engine/audio/envelope_follower.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "Engine/audio/routine_io.h"

namespace korvan {

double CEnvelopeFollower::SmootherCoefficient(double sampleRate) {
    // The coefficient moves closer to 1 as the rate rises, so the smoothing time stays about the
    // same in seconds; 44,100 Hz gives about 0.99971.
    return 1 - 40 / (sampleRate * std::numbers::pi);
}

int CEnvelopeFollower::Prepare(int filterType, double silenceHz, double quality, double filterGain,
                               double maximumHz, double sampleRate) {
    if (!(sampleRate > 0)) return routineWrongKind;
    type = filterType;
    silence = silenceHz / sampleRate;
    maximum = maximumHz / sampleRate;
    q = quality;
    gain = filterGain;
    envelope.SetCoefficient(SmootherCoefficient(sampleRate));
    Reset();
    return routineSuccess;
}

void CEnvelopeFollower::Reset() {
    envelope.Reset();
    resonator.Reset();
}

void CEnvelopeFollower::Process(const int32_t* in, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double e = envelope.Process(std::fabs(double(in[i])) / 2147483647.0);
        // The limit of 0.5 is half the sample rate. With silence at 200 Hz, a maximum of 2000 Hz
        // and an envelope of 0.5, the filter sits at 1200 Hz.
        resonator.SetCoefficients(type, std::clamp(silence + e * maximum, 0.0, 0.5), q, gain);
        out[i] = resonator.Process(ToWorking(in[i]));
    }
}

int AudioObjectEnvFollow(CAudioObject* source, CAudioObject* destination, int type,
                         double silenceHz, double q, double gain, double maximumHz) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CEnvelopeFollower follower;
            if (int code = follower.Prepare(type, silenceHz, q, gain, maximumHz, input.rate))
                return code;
            out.resize(in.size());
            // The input goes in unconverted because the envelope is scaled against 32-bit full
            // scale.
            follower.Process(in.data(), out.data(), in.size());
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace korvan
