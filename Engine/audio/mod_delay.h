// The modulated delay behind the flanger and the chorus: up to nine voices
// read a shared delay line at positions their own oscillators move, with
// feedback into the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/lfo.h"

namespace korvan {

class CModulatedDelay {
  public:
    static constexpr int kMaxVoices = 10;  // counting the dry signal
    static constexpr size_t kEndFadeFrames = 10;

    // The working state: a zero-filled line of trunc(rate * delay * (depth + 1) + 1)
    // frames. 4 for a rate, delay or depth it cannot size a line from, 2 when
    // memory runs out. The only call that allocates.
    int CreateLine(double sampleRate, double depth, double delaySeconds);
    size_t LineFrames() const { return line.size(); }
    double SampleRate() const { return sampleRate; }

    // Sets the voices for a signal of `frames` frames: `voices` counts the dry
    // signal (so 2 is one delayed voice) and is limited to 10.
    void Configure(int voices, double feedback, double depth, double delaySeconds,
                   double amplitudeVariation, double lfoRate, int lfoShape, double startPhase,
                   size_t frames);
    // Working-range values; any block size.
    void Process(const int32_t* in, int32_t* out, size_t count);
    // Empties the line and restarts the oscillators and the frame count.
    void Reset();

  private:
    struct Voice {
        CLfo delayLfo, amplitudeLfo;
    };

    double sampleRate = 0;
    std::vector<int32_t> line;
    size_t writePosition = 0;
    int voiceCount = 0;  // delayed voices
    std::array<Voice, kMaxVoices - 1> voices;
    double feedback = 0, depth = 0, delaySeconds = 0, amplitudeVariation = 0;
    size_t totalFrames = 0, frameIndex = 0;
};

// Working state for the flanger; 0, or the code CreateLine gives.
int AudioFlangerCreate(CModulatedDelay& state, double sampleRate, double depth,
                       double delaySeconds);
// Working state for the chorus (depth 1).
int AudioChorusCreate(CModulatedDelay& state, double sampleRate, double delaySeconds);

// One delayed voice on a sine oscillator. `state` comes from AudioFlangerCreate
// at the source's rate (4 when it was never made or made at another rate);
// it is reset before use.
int AudioObjectFlanger(CAudioObject* source, CAudioObject* destination, CModulatedDelay& state,
                       double feedback, double depth, double delaySeconds, double lfoRate,
                       double startPhase);
// `voices` - 1 delayed voices on random-ramp oscillators, depth 1.
int AudioObjectChorus(CAudioObject* source, CAudioObject* destination, CModulatedDelay& state,
                      int voices, double feedback, double delaySeconds, double amplitudeVariation,
                      double lfoRate);

}  // namespace korvan
