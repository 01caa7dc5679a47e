// Writes plain 16-bit mono PCM wave files for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace korvan::test {

// A canonical 44-byte RIFF header and the samples.
inline void WriteMonoWave(const std::filesystem::path& path, const std::vector<int16_t>& samples,
                          uint32_t rate = 44100) {
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> bytes(44 + size_t(dataBytes));
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(&bytes[0], "RIFF", 4);
    // The size leaves out the tag and this field itself: two samples make a file of 48 bytes and
    // give 40 here.
    put32(4, uint32_t(bytes.size() - 8));
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    // Bytes per second: one channel of two bytes a frame, so 44100 gives 88200. It has to agree
    // with the frame size of 2 and the 16 bits below.
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&bytes[36], "data", 4);
    put32(40, dataBytes);
    // The cast keeps the two's complement bits, so -2 is written as FE FF.
    for (size_t i = 0; i < samples.size(); ++i) put16(44 + i * 2, uint16_t(samples[i]));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace korvan::test
