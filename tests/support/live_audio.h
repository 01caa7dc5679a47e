// Helpers of the tests that play through the real mixer and disk output: a
// the idle step run on the studio's own clock, a click sample, and onset finding.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/archive.h"
#include "Engine/sample.h"
#include "Engine/song_clock.h"
#include "platform/mixer.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan::test {

constexpr int kLiveRate = 44100;

// Frames mixed into the open output so far (0 without one): what the song's
// own clock follows while a stream plays.
inline uint64_t FramesMixed() {
    uint64_t frames = 0;
    int rate = 0;
    return MixerOutputFramesMixed(frames, rate) ? frames : 0;
}

// The idle step as the studio runs it (the song's update, which fills the
// output itself) until `done()`; false when `limit` passed first.
template <class Song, class Done>
bool RunIdleSteps(Song& song, Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        song.Update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A 600-frame decaying tone for key `key`, through the stored form of a sample.
inline std::unique_ptr<CSample> ClickSample(uint8_t key, double level, double step) {
    const int frames = 600;
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(level * std::exp(-i / 120.0) * std::sin(1 + i * step)));
        std::memcpy(pcm.data() + 2 * i, &v, 2);
    }
    Bytes block;
    block.zeros(16).u32(uint32_t(pcm.size())).zeros(36).u32(kLiveRate).u32(16).u32(1).zeros(232);
    block.data.insert(block.data.end(), pcm.begin(), pcm.end());
    Bytes record;
    record.classTag("CSample", 9)
        .u32(uint32_t(block.data.size()))
        .u32(kLiveRate)
        .u16(0xFFFF)
        .u16(63);
    record.u8(0).u8(63).u8(99).u8(key).u8(key).u8(99).u8(99).u8(0).u32(0).u8(60);
    record.u16(0).u16(99).u8(0).zeros(160);
    record.data.insert(record.data.end(), block.data.begin(), block.data.end());
    std::unique_ptr<CSample> s;
    LoadBytes(record.data, [&](CArchive& ar) { s.reset(ar.ReadObjectOf<CSample>()); });
    return s;
}

// Frames at which the louder channel rises above `threshold` after at least
// `gap` quiet frames.
inline std::vector<size_t> Onsets(const std::vector<int16_t>& stereo, int threshold, size_t gap) {
    std::vector<size_t> onsets;
    size_t quiet = gap;
    for (size_t f = 0; 2 * f + 1 < stereo.size(); ++f) {
        const int level = std::max(std::abs(int(stereo[2 * f])), std::abs(int(stereo[2 * f + 1])));
        if (level > threshold) {
            if (quiet >= gap) onsets.push_back(f);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

}  // namespace korvan::test
