// The mixer's real-time effect chain: five slots, each running one algorithm
// with six parameters, wired by one of six geometries, behind an effect send
// gain and a dry/wet mix. The mixer forwards its effect calls here and runs
// Process on every mixed block.
//
// Thread: every call, Process included, comes from the thread that fills the
// mixer. Process never allocates, locks or throws; Prepare is the only call
// that allocates.
#pragma once

#include <cstdint>
#include <memory>

namespace korvan {

class CFxChain {
  public:
    static constexpr int slotCount = 5;
    static constexpr int paramCount = 6;
    static constexpr int geometryCount = 6;
    static constexpr int presetCount = 16;

    // Algorithm codes the slots understand; any other code is an empty slot.
    enum Algorithm {
        algorithmNone = 0,
        algorithmFlange = 3,
        algorithmDelay = 4,
        algorithmReverb = 5,
        algorithmLowPass = 11,
        algorithmHighPass = 12,
        algorithmBandPass = 13,
        algorithmDistortion = 17,
    };

    // Geometries: S slots in series, P slots in parallel, in slot order.
    enum Geometry {
        geometry5S = 0,      // "5S"
        geometry2S3P = 1,    // "2S, 3P"
        geometry1S3P1S = 2,  // "1S3P1S"
        geometry3P2S = 3,    // "3P, 2S"
        geometry5P = 4,      // "5P"
        geometry2P2P1S = 5,  // "2P,2P,1S"
    };

    // Prepared for 44100 Hz and initialised (chain off).
    CFxChain();
    ~CFxChain();
    CFxChain(const CFxChain&) = delete;
    CFxChain& operator=(const CFxChain&) = delete;

    // Sizes every delay line for `sampleRate` (22050 or 44100; others are
    // clamped to 8000..48000) and clears all sound state. Settings are kept.
    void Prepare(int sampleRate);
    int SampleRate() const;

    // Every slot empty, geometry 0, send gain and mix 1, chain off, all
    // sound state cleared.
    void Init();

    // Slot 0 to 4 runs `algorithm` with `params` (six values, null = the
    // algorithm's own defaults). Out-of-range slots are ignored. A slot that
    // keeps its algorithm glides to the new values; a new algorithm fades in.
    void SetSlot(int slot, int algorithm, const float params[paramCount]);
    int SlotAlgorithm(int slot) const;

    // Level sent into the slots, 0 to 1 (clamped).
    void SetSendGain(float gain);
    // Dry/wet balance, 0 all dry to 1 all wet (clamped).
    void SetMix(float mix);
    // 0 to 5; other values are ignored.
    void SetGeometry(int geometry);
    int Geometry() const;

    // Chain in or out. Going out, the slots stop taking input and their
    // tails ring out; once silent the blocks pass through unchanged.
    void SetOn(bool on);
    bool IsOn() const;

    // Presets: the chain keeps no settings of its own per preset, since each
    // preset's settings are sent before it is selected. 1 when `index` is a
    // preset number (0 to presetCount-1), else 0.
    int InitPreset(int index);
    // Makes `index` the current preset; the settings stay as sent.
    void SetPreset(int index);
    int CurrentPreset() const;

    // Runs the chain in place on interleaved left/right 16-bit frames; any
    // frame count, the result does not depend on how a stream is cut up.
    void Process(int16_t* stereoFrames, int frameCount);

  private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace korvan
