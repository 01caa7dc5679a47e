// What the end-to-end runs heard: interleaved 16-bit stereo read from the
// disk audio driver's file or a wave file's data, and its loudness.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace korvan::test {

// The little-endian samples of `path` after its first `skip` bytes (a wave
// file's 44-byte header).
inline std::vector<int16_t> ReadStereo16(const std::filesystem::path& path, size_t skip = 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < skip) return {};
    std::vector<int16_t> samples((bytes.size() - skip) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            int16_t(uint8_t(bytes[skip + 2 * i]) | (uint8_t(bytes[skip + 2 * i + 1]) << 8));
    return samples;
}

// Root mean square of the stereo frames [from, to).
inline double StereoRms(const std::vector<int16_t>& samples, long long from, long long to) {
    from = std::max(0LL, from);
    to = std::min<long long>(to, (long long)(samples.size() / 2));
    double sum = 0;
    long long n = 0;
    for (long long i = 2 * from; i < 2 * to; ++i, ++n)
        sum += double(samples[size_t(i)]) * samples[size_t(i)];
    return n ? std::sqrt(sum / double(n)) : 0;
}

}  // namespace korvan::test
