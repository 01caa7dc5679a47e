// The reverb: a chain of all-pass sections, each a delay line with a
// low-pass in its loop, the lines shrinking by a fixed ratio. Its tail is
// always rendered until the longest line falls below 5 %, at most three
// seconds, fading out over its last 1000 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/smoother.h"

namespace korvan {

class CReverbEffect {
  public:
    static constexpr double kTailThreshold = 0.05;
    static constexpr double kMaxTailSeconds = 3.0;
    static constexpr size_t kEndFadeFrames = 1000;
    static constexpr int kMaxSections = 64;

    struct Settings {
        int count = 0;
        double firstDelaySeconds = 0;
        double delayRatio = 0.78;
        double wetMix = 0.5;
        double feedback = 0;
        double feedbackRatio = 1.0;
        double cutoffHz = 0;
    };

    // Line frames of section i; at least one frame.
    static size_t LineFrames(double sampleRate, const Settings& settings, int section);
    // Output frames for `inputFrames` frames in: the input and the tail.
    // 0 when the settings cannot make a reverb.
    static size_t OutputFrames(size_t inputFrames, double sampleRate, const Settings& settings);
    // The loop low-pass coefficient for a cutoff in Hz.
    static double LowPassCoefficient(double sampleRate, double cutoffHz);

    // Creates the zero-filled lines. Lines that cannot be made (a count
    // outside 1 to 64, a delay that is not a number, no memory) are 2.
    int Prepare(double sampleRate, const Settings& settings, size_t inputFrames);
    size_t OutputFrames() const { return outputFrames; }
    size_t TailFrames() const { return outputFrames - inputFrames; }

    // Working-range values, `count` frames in and out; any blocks.
    void Process(const int32_t* in, int32_t* out, size_t count);
    // The next `count` frames of the tail; any blocks.
    void Tail(int32_t* out, size_t count);
    void Reset();

  private:
    struct Section {
        std::vector<int32_t> line;
        size_t position = 0;
        double gain = 0;
        COnePoleSmoother lowPass;
        // One value through this section.
        double Pass(double v);
    };
    static constexpr size_t kBlockFrames = 256;
    // One value through the chain; returns the last section's output.
    double Chain(double v);
    // `count` values through the chain, in place.
    void ChainBlock(double* v, size_t count);

    std::vector<Section> sections;
    double wetMix = 0;
    size_t inputFrames = 0, outputFrames = 0, tailDone = 0;
};

int AudioObjectReverb(CAudioObject* source, CAudioObject* destination, int count,
                      double firstDelaySeconds, double delayRatio, double wetMix, double feedback,
                      double feedbackRatio, double cutoffHz);

}  // namespace korvan
