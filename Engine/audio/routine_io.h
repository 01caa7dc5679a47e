// The frame every offline routine shares: check the two sound objects, read
// the whole source, run the routine once per channel, write the result.
// Routines keep no state from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "Engine/audio/audio_object.h"

namespace korvan {

// Result codes of the offline routines.
enum RoutineCode : int {
    routineSuccess = 0,
    routineOutOfMemory = 2,
    routineWrongKind = 4,  // also arguments the routine cannot work with
    routineNoDestination = 8,
};

// Full scale of the working range the filtering and mixing routines use.
inline constexpr int32_t kWorkingFullScale = 8388607;

// A 32-bit value into the 24-bit working range and back.
inline int32_t ToWorking(int32_t value) {
    return value >> 8;
}
inline int32_t FromWorking(int32_t working) {
    return int32_t(uint32_t(working) << 8);  // callers clamp to the working range first
}

// The source as the routines see it: rate, channel count, bytes per value,
// and every value, interleaved.
struct CRoutineInput {
    double rate = 0;
    int channels = 1;
    int bytesPerSample = 2;
    std::vector<int32_t> values;
    size_t Frames() const { return values.size() / size_t(channels); }
};

// 8 without a destination, 4 when the source cannot be read or the
// destination cannot be written.
int CheckRoutineObjects(CAudioObject* source, CAudioObject* destination);
// Reads every value of `source`; 4 when its rate is unknown, 2 when memory
// runs out, the object's own code when reading fails.
int ReadRoutineInput(CAudioObject* source, CRoutineInput& input);
int WriteRoutineOutput(CAudioObject* destination, std::span<const int32_t> values);

// Soft limiter over a whole working-range output, then back to 32-bit values.
void FinishWorking(std::vector<int32_t>& values);

// One channel of interleaved frames.
void TakeChannel(std::span<const int32_t> interleaved, int channels, int channel,
                 std::vector<int32_t>& out);
// Puts `channelValues` in as channel `channel` of `interleaved`.
void PutChannel(std::span<const int32_t> channelValues, int channels, int channel,
                std::vector<int32_t>& interleaved);

// Runs `perChannel(input, channelIn, channelOut)` once per channel and writes
// the interleaved result. Every channel must produce the same length.
template <class PerChannel>
int RunRoutine(CAudioObject* source, CAudioObject* destination, PerChannel&& perChannel) {
    if (int code = CheckRoutineObjects(source, destination)) return code;
    try {
        CRoutineInput input;
        if (int code = ReadRoutineInput(source, input)) return code;
        std::vector<int32_t> channelIn, channelOut, output;
        if (input.channels == 1) {
            // One channel is its own interleaving: no copies either way.
            if (int code = perChannel(static_cast<const CRoutineInput&>(input),
                                      std::span<const int32_t>(input.values), output))
                return code;
            return WriteRoutineOutput(destination, output);
        }
        for (int c = 0; c < input.channels; ++c) {
            TakeChannel(input.values, input.channels, c, channelIn);
            channelOut.clear();
            if (int code = perChannel(static_cast<const CRoutineInput&>(input),
                                      std::span<const int32_t>(channelIn), channelOut))
                return code;
            if (c == 0) output.assign(channelOut.size() * size_t(input.channels), 0);
            if (channelOut.size() * size_t(input.channels) != output.size())
                return routineWrongKind;
            PutChannel(channelOut, input.channels, c, output);
        }
        return WriteRoutineOutput(destination, output);
    } catch (const std::bad_alloc&) {
        return routineOutOfMemory;
    } catch (const std::length_error&) {
        return routineOutOfMemory;
    }
}

}  // namespace korvan
