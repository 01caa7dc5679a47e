/*
 * Checks the two sound objects, pulls the source into one interleaved buffer, splits and rejoins
 * channels, and hands the result to the destination. RunRoutine drives these steps, and its
 * channel loop relies on ReadRoutineInput leaving a channel count of at least 1 and whole frames.
 * FinishWorking is not part of that sequence, so a routine that computes in the working range has
 * to call it on its output first.
 */
#include "Engine/audio/routine_io.h"

#include <cmath>

#include "Engine/audio/limiter.h"

namespace korvan {

namespace {
constexpr size_t kReadBlock = 4096;
}

int CheckRoutineObjects(CAudioObject* source, CAudioObject* destination) {
    if (!destination) return routineNoDestination;
    if (!source || (source->kind != kindMemoryIn && source->kind != kindFileIn))
        return routineWrongKind;
    if (destination->kind != kindMemoryOut && destination->kind != kindFileOut)
        return routineWrongKind;
    return routineSuccess;
}

int ReadRoutineInput(CAudioObject* source, CRoutineInput& input) {
    input.rate = AudioObjectRate(source);
    // The negated comparison refuses a NaN rate as well as zero and negative ones.
    if (!(input.rate > 0) || !std::isfinite(input.rate)) return routineWrongKind;
    const int channels = AudioObjectChannels(source);
    input.channels = channels >= 1 ? channels : 1;
    const int size = AudioObjectBytesPerSample(source);
    input.bytesPerSample = size >= 1 ? size : 2;
    input.values.clear();
    // The object knows how many values it holds; never reserve beyond that.
    if (source->valueCount > source->position)
        input.values.reserve(size_t(source->valueCount - source->position));
    for (;;) {
        const size_t used = input.values.size();
        input.values.resize(used + kReadBlock);
        size_t got = 0;
        const int code = AudioObjectReadBlock(source, input.values.data() + used, kReadBlock, &got);
        input.values.resize(used + got);
        if (code) return code;
        // A short block ends the input, so a source of exactly 4096 values is asked once more.
        if (got < kReadBlock) break;
    }
    // A partial last frame is dropped.
    input.values.resize(input.Frames() * size_t(input.channels));
    return routineSuccess;
}

int WriteRoutineOutput(CAudioObject* destination, std::span<const int32_t> values) {
    if (values.empty()) return routineSuccess;
    return AudioObjectWriteBlock(destination, values.data(), values.size());
}

void FinishWorking(std::vector<int32_t>& values) {
    // Limiting has to come before the shift: 8388608, one above full scale, would turn into
    // -2147483648.
    CSoftLimiter::Apply(values);
    for (int32_t& v : values) v = FromWorking(v);
}

void TakeChannel(std::span<const int32_t> interleaved, int channels, int channel,
                 std::vector<int32_t>& out) {
    const size_t frames = interleaved.size() / size_t(channels);
    out.resize(frames);
    for (size_t n = 0; n < frames; ++n)
        out[n] = interleaved[n * size_t(channels) + size_t(channel)];
}

void PutChannel(std::span<const int32_t> channelValues, int channels, int channel,
                std::vector<int32_t>& interleaved) {
    // The caller must have sized the interleaved vector already; with two channels, frame 3 of
    // channel 1 goes to index 7.
    for (size_t n = 0; n < channelValues.size(); ++n)
        interleaved[n * size_t(channels) + size_t(channel)] = channelValues[n];
}

}  // namespace korvan
