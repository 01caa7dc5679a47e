// Writes plain 16-bit mono PCM wave files for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/byte_order.h"

namespace korvan::test {

// A canonical 44-byte RIFF header and the samples.
inline void WriteMonoWave(const std::filesystem::path& path, const std::vector<int16_t>& samples,
                          uint32_t rate = 44100) {
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    // The header's 44 bytes are there even without samples, so the fixed offsets below stay in
    // range.
    std::vector<uint8_t> bytes(44 + size_t(dataBytes));
    std::memcpy(&bytes[0], "RIFF", 4);
    // Leaves out the tag and this field itself: three samples make a 50-byte file and store 42
    // here.
    PutLe32(&bytes[4], uint32_t(bytes.size() - 8));
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    PutLe32(&bytes[16], 16);
    PutLe16(&bytes[20], 1);
    PutLe16(&bytes[22], 1);
    PutLe32(&bytes[24], rate);
    // Bytes per second, two for each mono sample: 88200 at the default rate.
    PutLe32(&bytes[28], rate * 2);
    PutLe16(&bytes[32], 2);
    PutLe16(&bytes[34], 16);
    std::memcpy(&bytes[36], "data", 4);
    PutLe32(&bytes[40], dataBytes);
    // The cast keeps the two's complement bits, so -2 is stored as 0xFFFE.
    for (size_t i = 0; i < samples.size(); ++i) PutLe16(&bytes[44 + i * 2], uint16_t(samples[i]));
    // The stream is a temporary, closed when this statement ends, so the caller can open the file
    // right after.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace korvan::test
