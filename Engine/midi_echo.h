// The MIDI echo of one pattern: every note record is followed by repeats at
// a fixed or random spacing, with falling velocities. Repeatable: the random
// values come from a generator seeded with the delay.
#pragma once

#include <cstdint>
#include <vector>

namespace korvan {

class CMemMidiFile;

struct CMidiEchoSettings {
    uint32_t delayTicks = 0;
    double feedback = 0;
    // 0: as many as the velocity needs to fall below 12, at most 10.
    int repeats = 0;
    // 0 drop echoes past the loop, 1 keep them, 2 wrap them round once.
    int tailType = 0;
    // 0 fade, 1 lower at random, 2 keep.
    int velocityMode = 0;
    bool randomDelay = false;
};

struct CMidiRecord {
    uint32_t time = 0;
    uint8_t msg[3] = {0, 0, 0};
};

class CMidiEcho {
  public:
    // Velocity below which computed repeats stop, and their most.
    static constexpr double kQuietVelocity = 12.0;
    static constexpr int kMostComputedRepeats = 10;
    // The most repeats a stored chain may ask for; more would only flood the
    // pattern.
    static constexpr int kMostRepeats = 100;
    static constexpr int kRandomMax = 32767;
    static constexpr uint32_t kLatestTime = 0x0FFFFFFF;

    // The records of `pattern` with their echoes, sorted by time (at equal
    // times note ends first, else in the order made). False for an empty
    // pattern, which is left as it is. `loopTicks` is its player's loop.
    static bool EchoRecords(CMemMidiFile& pattern, uint32_t loopTicks,
                            const CMidiEchoSettings& settings, std::vector<CMidiRecord>& out);
    // Replaces the stream's contents: format 0, one track, 480 per quarter.
    static void WritePattern(CMemMidiFile& pattern, const std::vector<CMidiRecord>& records);
};

}  // namespace korvan
