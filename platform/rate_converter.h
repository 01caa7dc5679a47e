// Streaming sample-rate conversion for the live audio paths: four-point
// cubic (Catmull-Rom) interpolation over interleaved float frames, with
// fixed storage so it can run on a real-time thread. At equal rates every
// input frame comes out unchanged, one frame later. The offline paths use
// the band-limited resampler of the sound-file layer instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvan {

class CRateConverter {
  public:
    // Room for `capacityFrames` input frames waiting; allocates (call it
    // off the real-time thread).
    void Prepare(int fromRate, int toRate, int channels, size_t capacityFrames);
    // Forgets the signal so far.
    void Reset();

    // Input frames to push before `outputFrames` more can be pulled.
    size_t InputNeeded(size_t outputFrames) const;
    // Room left for input frames.
    size_t Room() const { return capacity - held; }
    // Appends up to Room() frames; returns the frames taken.
    size_t Push(const float* frames, size_t count);
    // Writes up to `count` output frames; returns the frames written.
    size_t Pull(float* frames, size_t count);
    // Input frames held that no output has passed yet.
    size_t HeldFrames() const;

  private:
    void Compact();

    // Positions in input frames with 32 fraction bits, so the output is the
    // same however the input is split.
    static constexpr int kFractionBits = 32;
    int channels = 2;
    uint64_t step = uint64_t(1) << kFractionBits;  // input frames per output frame
    size_t capacity = 0;
    std::vector<float> input;  // `held` frames; frame 0 is the oldest kept
    size_t held = 0;
    uint64_t position = 0;  // of the next output frame
};

}  // namespace korvan
