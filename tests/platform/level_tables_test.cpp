#include "platform/level_tables.h"

#include <gtest/gtest.h>

namespace korvan {
namespace {

TEST(LogLevel, HalvingTheAmplitudeLowersTheLevelBy2048) {
    struct Case {
        int32_t x;
        int16_t level;
    };
    const Case cases[] = {
        {0, -32768},       {1, -30720},    {8192, -4096},     {16384, -2048}, {32766, 0},
        {32767, 0},        {40000, 0},     {3, -27473},        // truncated toward zero, not down
        {1000, -10310},    {20000, -1458}, {0x10000, -32768},  // only the low 16 bits count
        {0x10003, -27473}, {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LogLevel(c.x), c.level) << c.x;
}

// Entries worked out from the formulas by hand: the endpoints, the first
// steps, both sides of the centre and one entry near the top.
TEST(LevelTables, EntriesFollowTheirFormulas) {
    struct Case {
        int v;
        int16_t linear15;
        uint32_t linear16;
        int16_t logVolume;
        int16_t logPan;
    };
    const Case cases[] = {
        {0, 0, 0, -32768, 32767},  // pan end fixed
        {1, 258, 516, -14313, 12259},     {2, 516, 1032, -12265, 10214},
        {63, 16254, 32509, -2071, 23},    {64, 16512, 33025, -2025, 0},  // centre fixed
        {65, 16770, 33541, -1979, -70},   {100, 25800, 51602, -706, -2526},
        {126, 32508, 65018, -23, -12259}, {127, 32767, 65535, 0, -32767},  // pan end fixed
    };
    const CLevelTables t = BuildLevelTables();
    for (const auto& c : cases) {
        EXPECT_EQ(t.levelLinear15[c.v], c.linear15) << c.v;
        EXPECT_EQ(t.levelLinear16[c.v], c.linear16) << c.v;
        EXPECT_EQ(t.levelLogVolume[c.v], c.logVolume) << c.v;
        EXPECT_EQ(t.levelLogPan[c.v], c.logPan) << c.v;
    }
}

TEST(LevelTables, VolumeRisesAndPanFallsAcrossTheRange) {
    const CLevelTables t = BuildLevelTables();
    for (int v = 1; v < CLevelTables::kEntries; ++v) {
        EXPECT_GT(t.levelLinear15[v], t.levelLinear15[v - 1]) << v;
        EXPECT_GT(t.levelLinear16[v], t.levelLinear16[v - 1]) << v;
        EXPECT_GE(t.levelLogVolume[v], t.levelLogVolume[v - 1]) << v;
        EXPECT_LT(t.levelLogPan[v], t.levelLogPan[v - 1]) << v;
        EXPECT_LE(t.levelLogVolume[v], 0) << v;
    }
    // Mirror entries around the centre are equal and opposite, away from the
    // fixed ends, as far as the truncated linear steps allow.
    for (int v = 1; v < 63; ++v) EXPECT_NEAR(t.levelLogPan[v], -t.levelLogPan[127 - v], 8) << v;
}

TEST(LevelTables, ProcessTablesAreBuiltOnce) {
    const CLevelTables& first = GetLevelTables();
    EXPECT_EQ(&GetLevelTables(), &first);
    const CLevelTables fresh = BuildLevelTables();
    EXPECT_EQ(first.levelLinear15, fresh.levelLinear15);
    EXPECT_EQ(first.levelLinear16, fresh.levelLinear16);
    EXPECT_EQ(first.levelLogVolume, fresh.levelLogVolume);
    EXPECT_EQ(first.levelLogPan, fresh.levelLogPan);
}

}  // namespace
}  // namespace korvan
