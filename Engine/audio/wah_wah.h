// A low-pass resonator whose centre swings with a sine oscillator: between
// centre - depth and centre + depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/lfo.h"
#include "Engine/audio/resonator.h"

namespace korvan {

class CWahWah {
  public:
    // Centre and depth in Hz, LFO rate in Hz, start phase in radians.
    int Prepare(double centreHz, double q, double gain, double lfoRate, double depthHz,
                double startPhase, double sampleRate);
    // Working-range values; any block size.
    void Process(const int32_t* in, int32_t* out, size_t count);
    void Reset();
    // The frequency the last value was filtered at, as a fraction of the rate.
    double Frequency() const { return frequency; }

  private:
    double frequency = 0;
    double centre = 0, depth = 0, q = 1, gain = 1;
    CLfo lfo;
    CResonator resonator;
};

int AudioObjectWahWah(CAudioObject* source, CAudioObject* destination, double centreHz, double q,
                      double gain, double lfoRate, double depthHz, double startPhase);

}  // namespace korvan
