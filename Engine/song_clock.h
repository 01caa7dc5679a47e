// The millisecond clock the song reads wall time from. Interactive playback
// uses the system clock; tests give a clock of their own, and the offline
// renders never read it (they hand every tick's position to the song).
#pragma once

#include <cstdint>

namespace korvan {

class CSongClock {
  public:
    virtual ~CSongClock() = default;
    // Milliseconds on a free-running 32-bit counter; it may wrap.
    virtual uint32_t NowMs() = 0;
    // Waits about `ms` milliseconds (the cut at the end of playback).
    virtual void SleepMs(uint32_t ms) = 0;
};

// The process's monotonic clock, counted from its first use.
CSongClock& SystemSongClock();

// Where the sequencer clock stands: the 8.8 rate and the start time, with the
// position arithmetic of the song. Plain values, so a copy is a snapshot.
struct CSongTime {
    // Ticks per millisecond in single precision and in 8.8 fixed point.
    static float TicksPerMs(uint32_t ticksPerBeat, float tempo);
    static uint32_t Rate256(float ticksPerMs);

    // ((now - startTime) * rate256) / 256, all in unsigned 32-bit arithmetic,
    // so the position wraps after 2^32 / rate256 ms of playback.
    static uint32_t Position(uint32_t now, uint32_t startTime, uint32_t rate256);
    // The start time that makes Position(now, ...) give `p`, moved from
    // `startTime` by the signed distance between `p` and the current position.
    static uint32_t StartTimeFor(uint32_t p, uint32_t now, uint32_t startTime, uint32_t rate256);
    // The start time after the rate changes from `oldRate` to `newRate` that
    // keeps the position where it was (to within a millisecond).
    static uint32_t StartTimeAfterRateChange(uint32_t now, uint32_t startTime, uint32_t oldRate,
                                             uint32_t newRate, float newTicksPerMs);
};

}  // namespace korvan
