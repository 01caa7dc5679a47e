// Band-limited rate conversion at unity gain: a Kaiser-windowed sinc held as
// a table of 120 entries per input sample over five zero crossings each side,
// read at a position that advances in 16.16 fixed point in table entries.
// When the rate goes down the filter is widened so that its cutoff follows
// the lower rate. Streams: the output of one Process call over all input
// equals that of any split into blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvan {

class CResampler {
  public:
    static constexpr int kEntriesPerSample = 120;
    static constexpr int kZeroCrossings = 5;
    static constexpr int kTableEntries = 2 * kZeroCrossings * kEntriesPerSample + 1;  // 1201
    static constexpr double kKaiserBeta = 6.8;
    // One input sample in position units (table entries with 16 fraction bits).
    static constexpr int64_t kUnitsPerSample = int64_t(kEntriesPerSample) << 16;

    // `ratio` is new rate / old rate; values are interleaved frames of `channels`.
    CResampler(double ratio, int channels);

    // Output frames for `inputFrames` input frames: the output positions
    // j * step that lie before the end of the input.
    static uint64_t OutputFrames(uint64_t inputFrames, double ratio);
    // The position step per output frame.
    static int64_t Step(double ratio);
    // The filter table, one wing (entries 600..1200 of the full table).
    static const std::vector<double>& Table();

    // Takes `frames` frames and appends every output frame whose filter now
    // lies wholly inside the input seen so far.
    void Process(const int32_t* input, size_t frames, std::vector<int32_t>& output);
    // The input has ended: appends the remaining output frames, reading
    // silence past the end. The resampler is then ready for a new signal.
    void Flush(std::vector<int32_t>& output);
    void Reset();

    int Channels() const { return channels; }

  private:
    // One output's taps at a position `fraction` past its frame: the left
    // wing's (this frame and those before it) first, then the right wing's.
    struct Phase {
        int left = 0;
        std::vector<double> weights;
    };
    int32_t Tap(int64_t position, int channel) const;
    // The taps at `fraction`, phase `index` of the cache.
    const Phase& PhaseAt(int64_t fraction, size_t index);
    static void MakePhase(int64_t fraction, int64_t filterStep, Phase& phase);
    void Emit(std::vector<int32_t>& output, bool atEnd);
    void EmitMonoInside(std::vector<int32_t>& output, int64_t& phase, int64_t phaseStep);

    int channels;
    int64_t step;        // position units per output frame
    int64_t filterStep;  // table units per input sample (narrowed when the rate goes down)
    double gain;         // filterStep / kUnitsPerSample keeps the pass band at unity
    int64_t reach;       // input samples the filter reaches on each side
    void Trim();
    std::vector<int32_t> history;   // interleaved frames from `historyStart` on
    const int32_t* held = nullptr;  // what Emit reads: the history or the caller's values
    int64_t historyStart = 0;
    int64_t framesIn = 0;
    int64_t nextOutput = 0;  // index of the next output frame
    // The output positions' fractions repeat after `phaseCount` outputs
    // (160 from 44.1 to 48 kHz): each phase's taps are worked out once.
    // Ratios with too many phases work them out for every output in `spare`.
    int64_t phaseUnit = 1;
    std::vector<Phase> phases;
    std::vector<bool> phaseMade;
    // Every phase's taps with each wing padded by zeros to `wingTaps`, one
    // phase after another, for one channel's outputs inside the input (a
    // zero tap adds nothing, so the sums are those of the exact taps).
    int64_t wingTaps = 0;
    std::vector<double> paddedTaps;
    Phase spare;
};

}  // namespace korvan
