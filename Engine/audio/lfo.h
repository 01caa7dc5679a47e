// The low-frequency oscillator of the offline routines: values in 0 to 1,
// read once per sample before the oscillator advances.
#pragma once

#include <cstdint>

namespace korvan {

enum LfoShape : int {
    lfoSine = 0,           // (sin phase + 1) / 2
    lfoRectifiedSine = 1,  // |sin phase|
    lfoRandomRamp = 2,     // straight lines between random targets
};

// Whole numbers from 0 to 32767, repeatable from a seed.
class CRandom15 {
  public:
    static constexpr int kMax = 32767;
    explicit CRandom15(uint32_t seed = 1) : state(seed) {}
    void Seed(uint32_t seed) { state = seed; }
    int Next() {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) & 0x7FFF);
    }

  private:
    uint32_t state;
};

class CLfo {
  public:
    // `rate` in Hz at `sampleRate`; `startPhase` in radians (sine shapes);
    // `seed` chooses the random ramp's targets. A rate of 0 holds still.
    void Prepare(int shape, double rate, double sampleRate, double startPhase, uint32_t seed = 1);
    // The value for this sample; the oscillator then moves on by one sample.
    double Next();
    // Back to the state Prepare left.
    void Reset();

  private:
    void DrawTarget();

    int shape = lfoSine;
    double step = 0;         // phase step per sample
    double rampSamples = 0;  // samples from one random target to the next
    double startPhase = 0;
    uint32_t seed = 1;

    double phase = 0;
    CRandom15 random;
    double value = 0, target = 0, increment = 0, samplesLeft = 0;
};

}  // namespace korvan
