// Overdrive for the effect chain: the sound is driven into a soft clipper
// and levelled afterwards. Parameters "Overdrive" (0 clean to 20 hard),
// "Gain" (output level) and a third, tone, from 0 open to 1 dark.
#pragma once

#include "fx_unit.h"

namespace korvan {

class CFxDistortion : public CFxUnit {
  public:
    CFxDistortion();

    const CFxDescriptor& Descriptor() const override;
    void Prepare(int sampleRate) override;
    void Reset() override;
    void Process(float* left, float* right, int frameCount) override;
    float TailSeconds() const override { return 0.01f; }

    // The clipping curve: odd, smooth, bounded by 1, slope 1 at 0.
    static float SoftClip(float x);

  protected:
    void ParamsChanged() override;

  private:
    int sampleRate = kMixerRate;
    CFxSmoother drive, level, tone;
    // Tone low pass, one pole per side, and the coefficient it was set for.
    float toneState[2] = {};
    float toneCoefficient = 1.0f;
    float toneFor = -1.0f;
    // Level correction for the drive it was worked out for.
    float makeUp = 1.0f;
    float makeUpFor = -1.0f;
};

}  // namespace korvan
