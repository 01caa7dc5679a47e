// Signals and sound-object plumbing shared by the offline routine tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/routine_io.h"

namespace korvan::dsp_test {

inline constexpr double kRate = 44100;

// A sine in the 32-bit form; `level` is a fraction of full scale.
inline std::vector<int32_t> Sine(double hz, double rate, double level, size_t frames,
                                 double phase = 0) {
    std::vector<int32_t> v(frames);
    for (size_t n = 0; n < frames; ++n)
        v[n] = int32_t(std::lround(level * 2147483647.0 *
                                   std::sin(2 * std::numbers::pi * hz * double(n) / rate + phase)));
    return v;
}

// Repeatable noise in the 32-bit form.
inline std::vector<int32_t> Noise(size_t frames, double level, uint32_t seed = 7) {
    std::vector<int32_t> v(frames);
    uint32_t s = seed;
    for (size_t n = 0; n < frames; ++n) {
        s = s * 1664525u + 1013904223u;
        v[n] = int32_t(level * double(int32_t(s)));
    }
    return v;
}

// 16-bit values kept in the 32-bit form (the low half zero), as a sample holds them.
inline std::vector<int32_t> To16Bit(std::vector<int32_t> v) {
    for (int32_t& x : v) x = int32_t(uint32_t(x) & 0xFFFF0000u);
    return v;
}

// Runs `routine(source, destination)` over memory objects holding the
// values in the 32-bit form; returns the code and fills `out`.
inline int RunOverMemory(const std::vector<int32_t>& in, double rate, int channels,
                         const std::function<int(CAudioObject*, CAudioObject*)>& routine,
                         std::vector<int32_t>& out, int size = -1) {
    const CSoundInfo format = MakeSoundInfo(rate, size, kStyleSignedLinear, channels);
    std::vector<uint8_t> pcm;
    const void* data = in.data();
    if (size == 2) {
        for (int32_t v : in) {
            pcm.push_back(uint8_t(uint32_t(v) >> 16));
            pcm.push_back(uint8_t(uint32_t(v) >> 24));
        }
        data = pcm.data();
    }
    CAudioObject* source = AudioObjectCreateMemIn(format, data, in.size());
    CAudioObject* destination = AudioObjectCreateMemOut(format, nullptr, 0);
    const int code = routine(source, destination);
    out.clear();
    const uint8_t* bytes = AudioObjectMemData(destination);
    const size_t count = destination->valueCount;
    for (size_t i = 0; i < count; ++i) {
        if (size == 2)
            out.push_back(
                int32_t((uint32_t(bytes[2 * i]) | uint32_t(bytes[2 * i + 1]) << 8) << 16));
        else {
            int32_t v;
            std::memcpy(&v, bytes + 4 * i, 4);
            out.push_back(v);
        }
    }
    AudioObjectClose(source);
    AudioObjectClose(destination);
    return code;
}

// The frequency of a steady tone from its upward zero crossings between
// `from` and `to`, with the crossing times interpolated.
inline double ToneFrequency(const std::vector<int32_t>& v, double rate, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t n = std::max<size_t>(from, 1); n < std::min(to, v.size()); ++n) {
        if (v[n - 1] < 0 && v[n] >= 0) {
            const double t = double(n - 1) + double(-v[n - 1]) / (double(v[n]) - v[n - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// Root mean square over [from, to), as a fraction of full scale.
inline double Rms(const std::vector<int32_t>& v, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, v.size());
    for (size_t n = from; n < to; ++n) sum += double(v[n]) * v[n];
    return to > from ? std::sqrt(sum / double(to - from)) / 2147483648.0 : 0;
}

inline int32_t Peak(const std::vector<int32_t>& v, size_t from = 0, size_t to = SIZE_MAX) {
    int64_t peak = 0;
    for (size_t n = from; n < std::min(to, v.size()); ++n)
        peak = std::max<int64_t>(peak, std::llabs(int64_t(v[n])));
    return int32_t(std::min<int64_t>(peak, INT32_MAX));
}

// Cuts `in` into blocks of the given odd sizes, repeating them, and hands
// each to `process(in, out, count)`.
template <class Process>
std::vector<int32_t> InBlocks(const std::vector<int32_t>& in, Process&& process) {
    static constexpr size_t kSizes[] = {1, 7, 333, 2, 4099, 61};
    std::vector<int32_t> out(in.size());
    size_t done = 0;
    for (size_t b = 0; done < in.size(); ++b) {
        const size_t count = std::min(kSizes[b % std::size(kSizes)], in.size() - done);
        process(in.data() + done, out.data() + done, count);
        done += count;
    }
    return out;
}

// Working-range copy of 32-bit values.
inline std::vector<int32_t> Working(const std::vector<int32_t>& v) {
    std::vector<int32_t> w(v.size());
    for (size_t i = 0; i < v.size(); ++i) w[i] = ToWorking(v[i]);
    return w;
}

}  // namespace korvan::dsp_test
