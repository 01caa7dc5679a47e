// The four level tables that turn a 7-bit volume or pan value (0..127) into a
// mixer level. Mixer levels are logarithmic: 0 is full scale and each 2048
// lower halves the amplitude.
#pragma once

#include <array>
#include <cstdint>

namespace korvan {

struct CLevelTables {
    static constexpr int kEntries = 128;
    std::array<int16_t, kEntries> levelLinear15{};   // v / 127 of 32767
    std::array<uint32_t, kEntries> levelLinear16{};  // v / 127 of 65535
    std::array<int16_t, kEntries> levelLogVolume{};  // log level of levelLinear15
    std::array<int16_t, kEntries>
        levelLogPan{};  // pan law: positive below the centre, negative above
};

// Log level of the low 16 bits of `x`: -32768 for 0, 0 from 32767 on, else
// trunc(log2(x) * 2048 - 30720).
int16_t LogLevel(int32_t x);

// Computes the tables.
CLevelTables BuildLevelTables();

// The process-wide tables, built on the first call (start-up makes that call).
const CLevelTables& GetLevelTables();

}  // namespace korvan
