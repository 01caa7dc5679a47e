#include "platform/level_tables.h"

#include <cmath>
#include <cstdlib>

namespace korvan {

namespace {
constexpr double kLevelPerOctave = 2048.0;
// log2 of full scale (32768) in level units, so full scale comes out as 0.
constexpr double kFullScaleLevel = 15 * kLevelPerOctave;
constexpr int kTopValue = 127;
constexpr int kCentreValue = 64;
}  // namespace

int16_t LogLevel(int32_t x) {
    uint32_t amplitude = static_cast<uint32_t>(x) & 0xFFFF;
    if (amplitude == 0) return -32768;
    if (amplitude >= 32767) return 0;
    return static_cast<int16_t>(
        std::trunc(std::log2(static_cast<double>(amplitude)) * kLevelPerOctave - kFullScaleLevel));
}

CLevelTables BuildLevelTables() {
    CLevelTables t;
    for (int v = 0; v < CLevelTables::kEntries; ++v) {
        double share = static_cast<double>(v) / kTopValue;
        t.levelLinear15[v] = static_cast<int16_t>(std::trunc(share * 32767.0));
        t.levelLinear16[v] = static_cast<uint32_t>(std::trunc(share * 65535.0));
        t.levelLogVolume[v] = LogLevel(t.levelLinear15[v]);

        // The level falls with the distance from the middle of the 16-bit
        // range; the sign tells the side.
        int32_t d = static_cast<int32_t>(t.levelLinear16[v]) - 32767;
        int16_t level = LogLevel(32768 - std::abs(d));
        t.levelLogPan[v] = d < 0 ? static_cast<int16_t>(-level) : level;
    }
    t.levelLogPan[0] = 32767;
    t.levelLogPan[kCentreValue] = 0;
    t.levelLogPan[kTopValue] = -32767;
    return t;
}

const CLevelTables& GetLevelTables() {
    static const CLevelTables tables = BuildLevelTables();
    return tables;
}

}  // namespace korvan
