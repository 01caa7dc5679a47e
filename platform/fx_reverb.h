// Room reverb for the effect chain: eight damped feedback combs in parallel
// per side, then four all-pass diffusers, a low pass and a gate on the tail.
// Parameters "Size", "Surface" (0 hard walls to 1 soft), "Mix" (the reverb's
// own dry/wet), "Cutoff Freq." (Hz), "Diffusion" and "Gate" (seconds the tail
// may ring once the input has gone quiet).
#pragma once

#include "fx_filter.h"
#include "fx_unit.h"

namespace korvan {

class CFxReverb : public CFxUnit {
  public:
    static constexpr int combCount = 8;
    static constexpr int allPassCount = 4;
    // Input below this peak level (about -60 dB) counts as quiet for the gate.
    static constexpr float gateThreshold = 0.001f;

    CFxReverb();

    const CFxDescriptor& Descriptor() const override;
    void Prepare(int sampleRate) override;
    void Reset() override;
    void Process(float* left, float* right, int frameCount) override;
    float TailSeconds() const override;

    // Seconds for the tail to fall by 60 dB at a "Size".
    static float DecaySecondsFor(float size);

  protected:
    void ParamsChanged() override;

  private:
    void UpdateRoom(float size);

    int sampleRate = kMixerRate;
    CFxDelayLine combs[2][combCount];
    CFxDelayLine allPasses[2][allPassCount];
    float combDamped[2][combCount] = {};
    CFxDelayLine::CTap combTap[2][combCount] = {};
    float combFeedback[2][combCount] = {};
    int allPassLength[2][allPassCount] = {};
    float wetScale = 1.0f;
    CFxSvf toneFilters[2];
    CFxSmoother size, surface, mix, logCutoff, diffusion;
    // Gate level, 0 to 1, moved in straight ramps so it closes completely.
    float gate = 1.0f;
    float gateOpenStep = 1.0f, gateCloseStep = 1.0f;
    // Gate: input envelope and how long it has been quiet, in samples.
    float envelope = 0.0f;
    long quietSamples = 0;
    float envelopeRelease = 0.0f;
};

}  // namespace korvan
