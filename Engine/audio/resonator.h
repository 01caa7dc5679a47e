// The two-pole resonator behind the filter, sweep, wah-wah and envelope
// follower routines, and the fixed filter routine itself. Frequencies are
// fractions of the sample rate.
#pragma once

#include <cstdint>

#include "Engine/audio/audio_object.h"

namespace korvan {

enum ResonatorType : int {
    resonatorLowPass = 0,
    resonatorBandPass = 1,
    resonatorHighPass = 2,
};

class CResonator {
  public:
    // Recomputes the coefficients and keeps the state, so a moving filter
    // stays continuous. Types other than the three give silence.
    void SetCoefficients(int type, double frequency, double q, double gain);
    // One working-range value in, the rounded output out.
    int32_t Process(int32_t x);
    void Process(const int32_t* in, int32_t* out, size_t count);
    void Reset() { y1 = y2 = 0; }

  private:
    int type = -1;
    double a = 0, c = 0, d = 0;
    double y1 = 0, y2 = 0;
};

// The resonator with fixed coefficients over the source, frequency in Hz.
int AudioObjectFilter(CAudioObject* source, CAudioObject* destination, int type, double frequency,
                      double q, double gain);

}  // namespace korvan
