// A resonator whose frequency moves exponentially from a start to an end
// frequency over the length of the sample, so the last value is filtered at
// the end frequency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/resonator.h"

namespace korvan {

class CFilterSweep {
  public:
    // Frequencies in Hz; `frames` is the length the sweep spans. Types 0 and
    // 1 stand for themselves, every other value means high pass. 4 when a
    // frequency is not above 0 or the rate is not known.
    int Prepare(int type, double startHz, double endHz, double q, double gain, double sampleRate,
                size_t frames);
    // Working-range values; may be called in blocks of any size.
    void Process(const int32_t* in, int32_t* out, size_t count);
    void Reset();
    double Frequency() const { return frequency; }  // as a fraction of the rate

  private:
    int type = resonatorHighPass;
    double q = 1, gain = 1;
    double startFrequency = 0, factor = 1;
    double frequency = 0;
    CResonator resonator;
};

int AudioObjectFilterSweep(CAudioObject* source, CAudioObject* destination, int type,
                           double startHz, double endHz, double q, double gain);

}  // namespace korvan
