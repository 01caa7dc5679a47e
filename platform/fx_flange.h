// Flanger for the effect chain: a short delay swept by a slow sine, mixed
// with the direct sound and fed back. Parameters "Delay Time" (seconds),
// "Depth", "LFO Speed" (Hz) and "Feedback".
#pragma once

#include "fx_unit.h"

namespace korvan {

class CFxFlange : public CFxUnit {
  public:
    // Longest base delay; the sweep reaches twice this at full depth.
    static constexpr float maxDelaySeconds = 0.1f;
    // Feedback 1 maps here, so the loop always dies away.
    static constexpr float maxFeedback = 0.95f;

    CFxFlange();

    const CFxDescriptor& Descriptor() const override;
    void Prepare(int sampleRate) override;
    void Reset() override;
    void Process(float* left, float* right, int frameCount) override;
    float TailSeconds() const override;

  protected:
    void ParamsChanged() override;

  private:
    int sampleRate = kMixerRate;
    CFxDelayLine lines[2];
    CFxSmoother delaySeconds, depth, speed, feedback;
    // Sweep phase in turns, 0 to 1; the right side runs a quarter turn on.
    double phase = 0.0;
};

}  // namespace korvan
