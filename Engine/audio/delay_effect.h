// The echo: a delay line with feedback whose tail is always rendered, for as
// many passes over the line as the echoes need to fall below 5 %, at most
// three seconds, fading out over its last 1000 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/audio/audio_object.h"

namespace korvan {

class CDelayEffect {
  public:
    static constexpr double kTailThreshold = 0.05;
    static constexpr double kMaxTailSeconds = 3.0;
    static constexpr size_t kEndFadeFrames = 1000;

    // Line frames trunc(rate * delay); 0 when that is less than one frame.
    static size_t LineFrames(double sampleRate, double delaySeconds);
    // Passes over the line the tail makes.
    static int64_t TailPasses(double feedback);
    // Output frames for `inputFrames` frames in: the input and the tail.
    static size_t OutputFrames(size_t inputFrames, double sampleRate, double delaySeconds,
                               double feedback);

    // Creates the zero-filled line for a signal of `inputFrames` frames. A
    // line that cannot be made (shorter than one frame, or no memory) is 2.
    int Prepare(double sampleRate, double delaySeconds, double echoLevel, double feedback,
                size_t inputFrames);
    size_t OutputFrames() const { return outputFrames; }
    size_t TailFrames() const { return outputFrames - inputFrames; }

    // Working-range values: `count` input frames in, as many out; any blocks.
    void Process(const int32_t* in, int32_t* out, size_t count);
    // The next `count` frames of the tail (after all input); any blocks.
    void Tail(int32_t* out, size_t count);
    void Reset();

  private:
    std::vector<int32_t> line;
    double echo = 0, feedback = 0;
    int64_t passes = 1;
    size_t inputFrames = 0, outputFrames = 0;
    size_t position = 0;
    size_t tailDone = 0;  // tail frames given so far
};

int AudioObjectDelayProcess(CAudioObject* source, CAudioObject* destination, double delaySeconds,
                            double echoLevel, double feedback);

}  // namespace korvan
