// Resonant low pass, band pass and high pass filters for the effect chain:
// parameters "Frequency" (Hz), "Quality" and "Gain".
#pragma once

#include "fx_unit.h"

namespace korvan {

// Two-pole state-variable filter, trapezoidal form: stays stable and in tune
// right up to the top of the band, and its state is safe to modulate every
// sample.
class CFxSvf {
  public:
    // `frequency` in Hz (kept below 0.45 of the rate), q > 0.
    void SetCoefficients(float frequency, float q, int sampleRate);
    void Reset() { s1 = s2 = 0.0f; }
    // One sample; fills the three responses.
    void Tick(float x, float& low, float& band, float& high) {
        float v3 = x - s2;
        float v1 = a1 * s1 + a2 * v3;
        float v2 = s2 + a2 * s1 + a3 * v3;
        s1 = FlushDenormal(2.0f * v1 - s1);
        s2 = FlushDenormal(2.0f * v2 - s2);
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
    float Damping() const { return k; }

  private:
    float k = 1.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

class CFxFilter : public CFxUnit {
  public:
    enum Type { lowPass, bandPass, highPass };
    explicit CFxFilter(Type type);

    const CFxDescriptor& Descriptor() const override;
    void Prepare(int sampleRate) override;
    void Reset() override;
    void Process(float* left, float* right, int frameCount) override;
    float TailSeconds() const override;

    // The filter's own resonance for a "Quality" value: low and high pass
    // start from the flattest response at 1; band pass takes it as its Q.
    static float ResonanceFor(Type type, float quality);

  protected:
    void ParamsChanged() override;

  private:
    void UpdateCoefficients();

    Type type;
    int sampleRate = kMixerRate;
    CFxSvf filters[2];
    CFxSmoother logFrequency, quality, gain;
};

}  // namespace korvan
