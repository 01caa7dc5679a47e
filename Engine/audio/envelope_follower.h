// A resonator whose frequency follows the loudness of the signal: silence
// sits at the silence frequency, full scale adds the maximum frequency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/resonator.h"
#include "Engine/audio/smoother.h"

namespace korvan {

class CEnvelopeFollower {
  public:
    // About 78 ms at 44,100 Hz: k = 1 - 40 / (rate * pi).
    static double SmootherCoefficient(double sampleRate);

    // Frequencies in Hz. 4 when the rate is not known.
    int Prepare(int type, double silenceHz, double q, double gain, double maximumHz,
                double sampleRate);
    // Full 32-bit values in (the envelope reads them whole), working-range
    // values out; any block size.
    void Process(const int32_t* in, int32_t* out, size_t count);
    void Reset();
    double Envelope() const { return envelope.Value(); }

  private:
    int type = resonatorLowPass;
    double silence = 0, maximum = 0, q = 1, gain = 1;
    COnePoleSmoother envelope;
    CResonator resonator;
};

int AudioObjectEnvFollow(CAudioObject* source, CAudioObject* destination, int type,
                         double silenceHz, double q, double gain, double maximumHz);

}  // namespace korvan
