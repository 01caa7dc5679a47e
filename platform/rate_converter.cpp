/*
 * Resamples interleaved float frames as a stream, keeping unread input in one fixed buffer with a
 * fixed-point read position into it. Prepare sizes the buffer and must come first. Push then
 * appends at the held end, Pull interpolates while all four neighbouring frames are there, and
 * Compact slides used frames out and moves the position back by the same amount. The fraction
 * survives between calls, so block sizes do not change the output.
 */
#include "platform/rate_converter.h"

#include <algorithm>
#include <cstring>

namespace korvan {

namespace {
// The interpolation reads one frame before the position and two after it.
constexpr size_t kBefore = 1;
constexpr size_t kAfter = 2;
}  // namespace

void CRateConverter::Prepare(int fromRate, int toRate, int channelCount, size_t capacityFrames) {
    channels = std::max(1, channelCount);
    const uint64_t one = uint64_t(1) << kFractionBits;
    // From 44100 to 22050 Hz the step is exactly 2.0 input frames per output; a rate of zero or
    // less falls back to one to one.
    step =
        fromRate > 0 && toRate > 0 ? (uint64_t(fromRate) << kFractionBits) / uint64_t(toRate) : one;
    capacity = capacityFrames + kBefore + kAfter + 1;
    input.assign(capacity * size_t(channels), 0.0f);
    Reset();
}

void CRateConverter::Reset() {
    // One silent frame stands before the signal, so the first output is the
    // first input frame.
    std::fill(input.begin(), input.end(), 0.0f);
    held = kBefore;
    position = uint64_t(kBefore) << kFractionBits;
}

size_t CRateConverter::InputNeeded(size_t outputFrames) const {
    if (outputFrames == 0) return 0;
    const uint64_t last = position + uint64_t(outputFrames - 1) * step;
    // Counts up to the second frame after the last position. After Reset one output gives 1 + 2 +
    // 1 = 4 frames, less the silent one held, so 3 must be pushed.
    const size_t needed = size_t(last >> kFractionBits) + kAfter + 1;
    return needed > held ? needed - held : 0;
}

size_t CRateConverter::Push(const float* frames, size_t count) {
    if (held + count > capacity) Compact();
    const size_t taken = std::min(count, capacity - held);
    std::memcpy(input.data() + held * size_t(channels), frames,
                taken * size_t(channels) * sizeof(float));
    held += taken;
    return taken;
}

size_t CRateConverter::Pull(float* frames, size_t count) {
    size_t written = 0;
    const size_t ch = size_t(channels);
    while (written < count) {
        const size_t i = size_t(position >> kFractionBits);
        if (i + kAfter >= held) break;
        const float t = float(double(position & ((uint64_t(1) << kFractionBits) - 1)) /
                              double(uint64_t(1) << kFractionBits));
        const float* a = input.data() + (i - kBefore) * ch;
        for (size_t c = 0; c < ch; ++c) {
            const float y0 = a[c], y1 = a[ch + c], y2 = a[2 * ch + c], y3 = a[3 * ch + c];
            // Catmull-Rom: passes through y1 at t = 0 and y2 at t = 1.
            const float c1 = 0.5f * (y2 - y0);
            const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
            const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
            frames[written * ch + c] = ((c3 * t + c2) * t + c1) * t + y1;
        }
        ++written;
        position += step;
    }
    Compact();
    return written;
}

size_t CRateConverter::HeldFrames() const {
    const size_t used = size_t(position >> kFractionBits);
    return held > used ? held - used : 0;
}

void CRateConverter::Compact() {
    const size_t i = size_t(position >> kFractionBits);
    if (i <= kBefore) return;
    // The frame before the position stays, as the next Pull reads it as y0. A large step can carry
    // the position past the held frames; the drop then stops at held.
    const size_t drop = std::min(i - kBefore, held);
    const size_t ch = size_t(channels);
    std::memmove(input.data(), input.data() + drop * ch, (held - drop) * ch * sizeof(float));
    held -= drop;
    position -= uint64_t(drop) << kFractionBits;
}

}  // namespace korvan
