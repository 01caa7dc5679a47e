// Echo for the effect chain. Parameters "Delay Time" (seconds), "Feedback",
// "Gain" (echo level), the switch "0(msec); 1(16ths)" and, as the sixth, the
// length of a sixteenth note in seconds, which the switch's second setting
// uses as the delay time so the echoes sit on the beat.
#pragma once

#include "fx_unit.h"

namespace korvan {

class CFxDelay : public CFxUnit {
  public:
    static constexpr float maxDelaySeconds = 2.0f;
    // Feedback 1 maps here; the loop also loses a little treble each turn.
    static constexpr float maxFeedback = 0.95f;

    CFxDelay();

    const CFxDescriptor& Descriptor() const override;
    void Prepare(int sampleRate) override;
    void Reset() override;
    void Process(float* left, float* right, int frameCount) override;
    float TailSeconds() const override;

    // The delay the parameters ask for, in seconds.
    float DelaySeconds() const;

  protected:
    void ParamsChanged() override;

  private:
    int sampleRate = kMixerRate;
    CFxDelayLine lines[2];
    CFxSmoother delaySamples, feedback, gain;
    float loopState[2] = {};
    float loopCoefficient = 1.0f;
};

}  // namespace korvan
