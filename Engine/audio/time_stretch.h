// Changes a sample's length without changing its pitch: overlap-add of
// 80 ms blocks, each joined to the next at the offset, near where the
// length factor puts it, whose waveform best matches the join (20 ms
// crossfade, 20 ms search).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/audio/audio_object.h"

namespace korvan {

class CTimeStretcher {
  public:
    static constexpr double kMinFactor = 1.0 / 64;
    static constexpr double kMaxFactor = 64;
    static constexpr size_t kEndFadeValues = 100;

    CTimeStretcher();
    // The match of two stretches of the signal; the widest loop that runs.
    using DotFunction = double (*)(const double*, const double*, size_t);
    // The matches of `x` with the eight stretches from `y`, `y` + 1, ...
    // `y` + 7, each the bits DotFunction gives.
    using Dot8Function = void (*)(const double* x, const double* y, size_t n, double* out);

    // round(inputValues * factor).
    static size_t OutputValues(size_t inputValues, double factor);

    // Sizes the work for `inputValues` values of `bytesPerSample` (1 or 2)
    // data at `sampleRate`: 4 for a factor outside 1/64 to 64 or a rate below
    // 100 Hz, 2 when memory runs out. The only call that allocates.
    int Prepare(double sampleRate, double factor, int bytesPerSample, size_t inputValues);
    size_t OutputValues() const { return outputCount; }
    size_t SegmentValues() const { return segment; }

    // The whole signal at once: `in` holds the prepared number of 32-bit
    // values, `out` room for OutputValues().
    void Process(const int32_t* in, int32_t* out);
    void Reset() {}
    // Runs on the plain loops instead of the widest that runs here (the tests
    // hold the two to the same bits).
    void UsePlainLoops();

  private:
    double At(size_t blockStart, size_t index) const;
    double Match(size_t blockStart, size_t position, int64_t candidate) const;
    size_t BestOffset(size_t blockStart, size_t position, int64_t nominal);

    double factor = 1;
    int shift = 16;  // from the 32-bit form to the whole numbers we stretch
    size_t segment = 0, search = 0, half = 0, bufferValues = 0;
    size_t inputCount = 0, outputCount = 0;
    std::vector<double> signal;
    std::vector<double> crossfade;  // weight of the new offset over a segment
    std::vector<double> matches;    // one block's candidates, lowest offset first
    DotFunction dot_;
    Dot8Function dot8_;
};

// The time stretcher over a sound object pair.
int AudioObjectTimeStretch(CAudioObject* source, CAudioObject* destination, double factor);

}  // namespace korvan
