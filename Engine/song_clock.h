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
    // The same time with its fraction of a millisecond: the whole part,
    // taken modulo 2^32, is what NowMs gives.
    virtual double NowMsExact() { return NowMs(); }
    // Waits about `ms` milliseconds (the cut at the end of playback).
    virtual void SleepMs(uint32_t ms) = 0;
};

// The process's clock, counted from its first use: the frames mixed into the
// output queue while a stream plays, the steady clock otherwise.
CSongClock& SystemSongClock();

// Where the sequencer clock stands: the position arithmetic of the song. The
// position runs at the exact ticks per millisecond, the rate the offline
// renders tick at, so live play and a render of it stay together however
// long they run; the 8.8 rate is only what is stored and shown. Plain
// values, so a copy is a snapshot.
struct CSongTime {
    // Ticks per millisecond in single precision and in 8.8 fixed point.
    static float TicksPerMs(uint32_t ticksPerBeat, float tempo);
    static uint32_t Rate256(float ticksPerMs);

    // The whole ticks in (now - startTime) milliseconds, the time taken in
    // unsigned 32-bit arithmetic so the system counter's wrap is no jump;
    // the position is the low 32 bits of the count. `fraction`: the part of
    // a millisecond to add (now's own less the start's; never below none).
    static uint32_t Position(uint32_t now, uint32_t startTime, float ticksPerMs,
                             double fraction = 0.0);
    // The milliseconds from the start to the exact time `now` (the clock's
    // NowMsExact), in the same wrapping arithmetic.
    static double Elapsed(double now, uint32_t startTime, double startFraction);
    // The start that lies `elapsedMs` before the exact time `now`.
    static void StartFor(double elapsedMs, double now, uint32_t& startTime, double& startFraction);
    // The milliseconds at `ticksPerMs` whose whole ticks are exactly `p`.
    static double MsFor(uint32_t p, float ticksPerMs);
    // A rate the clock can divide by: at least one tick in a few hours.
    static double UsableRate(float ticksPerMs);
};

}  // namespace korvan
