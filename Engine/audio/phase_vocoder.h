// Time scaling or pitch shifting by short-time Fourier analysis and
// overlap-add resynthesis, on single-precision FFTs.
//
// Plans are made once per transform size and kept for the whole process;
// the planner is not thread-safe, so Prepare (which makes them) is for the
// user-interface thread. Process only executes plans and may run anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/audio/audio_object.h"

namespace korvan {

class CPhaseVocoder {
  public:
    static constexpr int kMinWindow = 16;
    static constexpr int kMaxWindow = 1 << 20;

    // Output bytes for `dataLength` bytes: trunc(time * dataLength + 0.5). A
    // pitch shift keeps the length (its time factor must be 1).
    static size_t OutputBytes(size_t dataLength, double timeFactor);

    // `windowSize` is the FFT size, a power of two from 16 to 2^20. 4 when it
    // is not, when a factor is not above 0, when both factors differ from 1,
    // or when a hop comes out 0; 2 when memory runs out.
    int Prepare(double sampleRate, double timeFactor, double pitchFactor, int windowSize,
                size_t inputFrames, size_t outputFrames);
    ~CPhaseVocoder();

    int AnalysisHop() const { return analysisHop; }
    int SynthesisHop() const { return synthesisHop; }
    int AnalysisWindow() const { return 2 * analysisHalf + 1; }
    int SynthesisSize() const { return synthesisSize; }
    // The factor actually applied, synthesis hop / analysis hop.
    double AppliedFactor() const { return double(synthesisHop) / analysisHop; }

    // The whole signal at once: the prepared number of 32-bit values in,
    // the prepared number out.
    void Process(const int32_t* in, int32_t* out);
    void Reset();

  private:
    void Release();

    double sampleRate = 0;
    int fftSize = 0, synthesisSize = 0;
    int analysisHop = 0, synthesisHop = 0, outputHop = 0;
    int analysisHalf = 0, synthesisHalf = 0;
    size_t inputCount = 0, outputCount = 0;
    double synthesisGain = 0;
    std::vector<double> analysisWindow, synthesisWindow;
    std::vector<float> previousSpectrum;  // last frame's analysis, interleaved complex
    std::vector<double> rotation;         // synthesis phase - analysis phase, last frame
    std::vector<double> magnitude;        // this frame's analysis
    std::vector<int> peaks;               // this frame's spectral peaks
    std::vector<double> accumulator;
    // FFT buffers (fftwf_malloc, so every plan fits them).
    float* frame = nullptr;
    float* spectrum = nullptr;  // interleaved complex, fftSize / 2 + 1 bins
    float* synthesisSpectrum = nullptr;
    float* synthesisFrame = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};

// The phase vocoder over a sound object pair (time factor, pitch factor, FFT size).
int AudioObjectPhaseVocoder(CAudioObject* source, CAudioObject* destination, double timeFactor,
                            double pitchFactor, int windowSize);

}  // namespace korvan
