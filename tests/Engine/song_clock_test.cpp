/*
 * Checks how a song turns milliseconds into ticks: elapsed time times a rate in 256ths of a tick,
 * divided by 256, all in 32-bit unsigned arithmetic. A fake clock supplies the time, so a test
 * sets now, asks for the position and compares it with the same sum. Tempo changes and seeks have
 * to move the start time so that the position comes out right at the current rate.
 */
#include "Engine/song_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Engine/song.h"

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
    EXPECT_EQ(song.Position(), 1000u * 246 / 256);
    for (uint32_t target : {5000u, 100u, 0u, 960u, 123456u}) {
        song.SeekTo(target);
        // Within one millisecond of ticks.
        EXPECT_NEAR(double(song.Position()), double(target), 1.0) << target;
    }
}

TEST(SongClock, TempoChangeWhilePlayingKeepsThePositionContinuous) {
    // The longest run, 17000000 ms, stays just below the 17459216 ms at which the product of time
    // and rate 246 passes 32 bits.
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
            // Within rounding of one millisecond at the new rate.
            const double oneMs = song.rate256 / 256.0 + 1.0;
            EXPECT_NEAR(double(after), double(before), oneMs) << elapsed << " ms to " << to;
            clock.now += 1000;
            EXPECT_NEAR(double(song.Position()), double(before) + 1000.0 * song.rate256 / 256,
                        oneMs);
        }
    }
}

TEST(SongClock, PositionWrapsAfterTwoToThe32OverTheRateMilliseconds) {
    // 2^32 / 246 ms at 120 beats per minute: about 4 hours 51 minutes.
    const uint32_t rate = 246;
    const uint32_t wrapMs = uint32_t((uint64_t{1} << 32) / rate);
    EXPECT_NEAR(wrapMs / 3600000.0, 4.85, 0.01);
    // 17459216 * 246 is 160 short of 2^32 and gives tick 16777215. Two milliseconds later the
    // product has wrapped to 332, which is tick 1.
    EXPECT_GT(CSongTime::Position(wrapMs, 0, rate), (1u << 24) - 2);
    EXPECT_LT(CSongTime::Position(wrapMs + 2, 0, rate), 2u);
    // The system counter wrapping is not a jump.
    EXPECT_EQ(CSongTime::Position(5, 0xFFFFFFF6u, rate), 15u * rate / 256);
}

TEST(SongClock, RateChangeAfterThePositionWrappedStaysContinuous) {
    const uint32_t rate = 246;
    const uint32_t start = 100;
    const uint32_t now = start + uint32_t((uint64_t{1} << 32) / rate) + 3000;
    const uint32_t before = CSongTime::Position(now, start, rate);
    const float tpm = CSongTime::TicksPerMs(480, 150.0f);
    const uint32_t newRate = CSongTime::Rate256(tpm);
    // The wrapped product leaves a position of 2882 ticks. The new start time has to reproduce
    // that small number at rate 307, not the unwrapped elapsed time.
    const uint32_t moved = CSongTime::StartTimeAfterRateChange(now, start, rate, newRate, tpm);
    EXPECT_NEAR(double(CSongTime::Position(now, moved, newRate)), double(before), 2.0);
}

}  // namespace
}  // namespace korvan
