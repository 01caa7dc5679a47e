// Cutting a recording's silence at both ends and bringing its loud part to a
// set average level. The level is measured over overlapping triangular
// windows; the first loud window (less a pre-roll) starts the kept stretch,
// the last fall back to silence (plus a post-roll) ends it. Short linear
// fades at both ends keep the cuts from clicking, and a quarter-sine soft
// limiter keeps a raised stretch inside full scale.
#pragma once

#include <cstddef>
#include <vector>

namespace korvan {

class CAudioObject;

struct CTrimSettings {
    double silence = 0.0;    // level (fraction of full scale) at or below which a window is silent
    double window = 0.025;   // seconds
    double preRoll = 0.01;   // seconds kept before the first loud window
    double postRoll = 0.25;  // seconds kept after the last loud window
    double gain = 0.0;       // average level the loud part is brought to (0: left as it is)
};

// The stretch kept: samples start to end, both included.
struct CTrimmedStretch {
    size_t start = 0;
    size_t end = 0;
    double averageLevel = 0.0;  // mean level of the loud windows (0 when none)
};

// Works on mono samples given as fractions of full scale, at `rate` per
// second: fades, gain and limiter change `samples` in place; the stretch to
// keep is returned. An empty input keeps nothing (start 0, end 0).
CTrimmedStretch TrimSilenceSamples(std::vector<double>& samples, double rate,
                                   const CTrimSettings& settings);

// The sound-file operation: reads all of the mono `input`, writes the kept
// stretch to `output` and finishes it. soundSuccess, or the sound layer's
// error code (soundCallerError for an input that is not mono).
int TrimSilence(CAudioObject* input, CAudioObject* output, const CTrimSettings& settings);

}  // namespace korvan
