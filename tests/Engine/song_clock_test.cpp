#include "Engine/song_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Engine/song.h"
#include "platform/mixer.h"

namespace korvan {
namespace {

class FakeClock : public CSongClock {
  public:
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 0;
};

TEST(SongTempo, LimitsAndEightPointEightRate) {
    struct Case {
        float asked, tempo;
        uint32_t rate;
    };
    // At 120 beats a minute and 480 ticks a beat, a millisecond is 0.96 ticks; times 256 that is
    // 245.76, rounded to 246. Requests outside 1 to 999 are clamped, and NaN ends at the lower
    // limit.
    const Case cases[] = {{0.0f, 1.0f, 2}, {2000.0f, 999.0f, 2046}, {120.0f, 120.0f, 246},
                          {NAN, 1.0f, 2},  {-5.0f, 1.0f, 2},        {90.0f, 90.0f, 184}};
    for (const Case& c : cases) {
        CSong song;
        song.SetTempo(c.asked, 0);
        EXPECT_EQ(song.tempo, c.tempo) << c.asked;
        EXPECT_EQ(song.rate256, c.rate) << c.asked;
        EXPECT_EQ(song.songUntouched, 0);
    }
    CSong song;
    song.SetTempo(120.0f, 0);
    EXPECT_FLOAT_EQ(song.ticksPerMs, 0.96f);
    EXPECT_EQ(song.mixTempo, 120.0f);
    EXPECT_EQ(song.tempoSet, 1);
}

TEST(SongClock, PositionFollowsTheClockAndSeekMovesBothWays) {
    FakeClock clock;
    CSong song;
    song.SetClock(&clock);
    song.SetTempo(120.0f, 0);
    clock.now = 5000;
    song.startTime = 5000;
    clock.now = 6000;
    EXPECT_EQ(song.Position(), 960u);
    for (uint32_t target : {5000u, 100u, 0u, 960u, 123456u}) {
        song.SeekTo(target);
        // Within one millisecond of ticks.
        EXPECT_NEAR(double(song.Position()), double(target), 1.0) << target;
    }
}

TEST(SongClock, TempoChangeWhilePlayingKeepsThePositionContinuous) {
    for (uint32_t elapsed : {0u, 1u, 777u, 600000u, 17000000u}) {
        for (float to : {60.0f, 133.3f, 240.0f, 999.0f, 1.0f}) {
            FakeClock clock;
            CSong song;
            song.SetClock(&clock);
            song.SetTempo(120.0f, 0);
            clock.now = 0xFFFFF000u;  // the millisecond counter wraps during the run
            song.startTime = clock.now;
            song.playing = 1;
            clock.now += elapsed;
            const uint32_t before = song.Position();
            song.SetTempo(to, 0);
            const uint32_t after = song.Position();
            // Never back, and within one millisecond of ticks at the new rate.
            const double oneMs = song.ticksPerMs + 1.0;
            EXPECT_GE(after, before) << elapsed << " ms to " << to;
            EXPECT_NEAR(double(after), double(before), oneMs) << elapsed << " ms to " << to;
            clock.now += 1000;
            EXPECT_NEAR(double(song.Position()), double(before) + 1000.0 * song.ticksPerMs, oneMs);
        }
    }
}

TEST(SongClock, PositionCountsOnForHoursAndTheSystemCounterWrapIsNoJump) {
    const float tpm = CSongTime::TicksPerMs(480, 120.0f);
    // Five hours at 120 beats per minute: past the 2^24 ticks an 8.8 product
    // in 32 bits would have wrapped at.
    const uint32_t fiveHours = 5u * 3600u * 1000u;
    EXPECT_EQ(CSongTime::Position(fiveHours, 0, tpm), uint32_t(std::floor(fiveHours * 0.96)));
    EXPECT_GT(CSongTime::Position(fiveHours, 0, tpm), 1u << 24);
    EXPECT_EQ(CSongTime::Position(5, 0xFFFFFFF6u, tpm), uint32_t(std::floor(15 * double(tpm))));
}

TEST(SongClock, RateChangeAfterHoursOfPlayStaysContinuous) {
    FakeClock clock;
    CSong song;
    song.SetClock(&clock);
    song.SetTempo(120.0f, 0);
    song.playing = 1;
    song.startTime = 100;
    clock.now = 100 + 5u * 3600u * 1000u;
    const uint32_t before = song.Position();
    song.SetTempo(150.0f, 0);
    EXPECT_NEAR(double(song.Position()), double(before), 1.0);
}

// A clock that keeps the fraction of a millisecond, as the system clock's
// frames mixed do.
class ExactClock : public CSongClock {
  public:
    uint32_t NowMs() override { return uint32_t(uint64_t(now)); }
    double NowMsExact() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    double now = 0.0;
};

// The live clock against the offline render's block clock (one tick step per
// 64-frame block at the same ticks per millisecond): ten minutes of play at
// tempos whose 8.8 rate is not exact give the render's own tick at every
// block (at the 8.8 rate they drift apart by about a millisecond a second;
// whole milliseconds alone would leave a tick either way).
TEST(SongClock, LiveAndRenderClocksAgreeAtEveryBlockOverTenMinutes) {
    for (float bpm : {97.0f, 120.0f, 133.0f}) {
        ExactClock clock;
        CSong song;
        song.SetClock(&clock);
        song.SetTempo(bpm, 0);
        song.startTime = 1234;
        clock.now = 1234.0;
        const double perBlock = double(song.ticksPerMs) * kMixerBlockMilliseconds;
        double renderTicks = 0.0;
        double worst = 0.0;
        for (uint64_t block = 1; double(block) * kMixerBlockMilliseconds <= 600000.0; ++block) {
            renderTicks += perBlock;
            clock.now = 1234.0 + double(block) * kMixerBlockMilliseconds;
            worst = std::max(worst, std::fabs(double(song.Position()) - std::floor(renderTicks)));
        }
        // The render's tick, but for a sum that lands within rounding of a
        // whole tick.
        EXPECT_LE(worst, 1.0) << bpm << " bpm";
        EXPECT_LT(worst, perBlock) << bpm << " bpm";
    }
}

// A knob drag changes the tempo at almost every block: the live position
// stays on the render's tick count (which keeps its fraction across each
// change) for ten minutes of it, where whole milliseconds and whole ticks at
// each change would leave it blocks behind.
TEST(SongClock, TempoChangesAtEveryBlockKeepToTheRendersTickCount) {
    ExactClock clock;
    CSong song;
    song.SetClock(&clock);
    song.SetTempo(120.0f, 0);
    song.playing = 1;
    clock.now = 1234.0;
    song.StartAt(0.0);
    double renderTicks = 0.0;
    double worst = 0.0;
    uint32_t seed = 1;
    for (uint64_t block = 1; double(block) * kMixerBlockMilliseconds <= 600000.0; ++block) {
        renderTicks += double(song.ticksPerMs) * kMixerBlockMilliseconds;
        clock.now = 1234.0 + double(block) * kMixerBlockMilliseconds;
        seed = seed * 1103515245u + 12345u;
        if (seed % 4 != 0) song.SetTempo(90.0f + float((seed >> 8) % 8000) / 100.0f, 0);
        worst = std::max(worst, std::fabs(double(song.Position()) - std::floor(renderTicks)));
    }
    EXPECT_LE(worst, 1.0);
}

}  // namespace
}  // namespace korvan
