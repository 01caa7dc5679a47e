/*
 * Produces one control value per sample, either from a sine phase or from straight ramps between
 * seeded random targets. Prepare sets the speed and calls Reset, which restores phase and seed so
 * that a run can be repeated exactly.
 */
#include "Engine/audio/lfo.h"

#include <cmath>
#include <numbers>

namespace korvan {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
}

void CLfo::Prepare(int lfoShape, double rate, double sampleRate, double phase0, uint32_t lfoSeed) {
    shape = lfoShape;
    const bool moving = rate > 0 && sampleRate > 0 && std::isfinite(rate);
    step = moving ? kTwoPi * rate / sampleRate : 0;
    rampSamples = moving ? sampleRate / rate : 0;
    startPhase = std::isfinite(phase0) ? phase0 : 0;
    seed = lfoSeed;
    Reset();
}

void CLfo::Reset() {
    phase = startPhase;
    random.Seed(seed);
    value = 0;
    // Comes last because the first ramp is drawn from the new seed and starts at the value just
    // set to 0.
    DrawTarget();
}

void CLfo::DrawTarget() {
    target = double(random.Next()) / CRandom15::kMax;
    if (rampSamples > 0) {
        // At 2 Hz and 44,100 Hz a ramp lasts 22050 samples, so each step is 1/22050 of the
        // distance.
        increment = (target - value) / rampSamples;
        samplesLeft = rampSamples;
    } else {
        increment = 0;
        samplesLeft = 0;
    }
}

double CLfo::Next() {
    double out;
    switch (shape) {
        case lfoSine:
            out = (std::sin(phase) + 1) / 2;
            break;
        case lfoRectifiedSine:
            out = std::fabs(std::sin(phase));
            break;
        case lfoRandomRamp:
            out = value;
            if (rampSamples > 0) {
                value += increment;
                samplesLeft -= 1;
                if (samplesLeft <= 0) {
                    // Landing on the target drops the rounding error of the summed steps before
                    // the next ramp starts from here.
                    value = target;
                    DrawTarget();
                }
            }
            return out;
        default:
            return 0;
    }
    phase += step;
    if (phase > kTwoPi) phase -= kTwoPi;
    return out;
}

}  // namespace korvan
