/*
 * Bounds an offline render in ticks, in seconds and in WAV bytes, with StopAllowanceTicks feeding
 * both the tick and the time bound so that a fade or a downbeat wait lengthens them alike.
 */
#include "Engine/render_length.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/song.h"
#include "platform/mixer.h"

namespace korvan {

uint32_t RenderTimeMs(uint64_t blocks) {
    return uint32_t(std::trunc(double(blocks) * kMixerBlockMilliseconds));
}

namespace {

// A bar or a fade longer than this is a damaged setting, not a musical one.
constexpr uint64_t kMostStopTicks = uint64_t(32) * CTrack::kTicksPerBeat;

// Takes the longer of the two waits, not their sum, and 0 when neither setting is on. A fade of
// 960 ticks with four beats of 480 gives 1920.
uint64_t StopAllowanceTicks(const CSong& song) {
    uint64_t ticks = 0;
    if (song.songPrefs.fadeOutOnStop == 1) ticks = song.songPrefs.fadeOutTicks;
    if (song.songPrefs.stopOnDownbeat == 1) {
        const uint64_t beat = song.ticksPerBeat != 0 ? song.ticksPerBeat : CTrack::kTicksPerBeat;
        ticks = std::max<uint64_t>(ticks, beat * song.beatsPerBar);
    }
    return std::min(ticks, kMostStopTicks);
}

}  // namespace

uint32_t RenderLastTick(const CSong& song) {
    const uint64_t last = uint64_t(std::max<int32_t>(song.sessionList.LastTick(), 0));
    // One below the render loops' "no tick" mark.
    return uint32_t(std::min<uint64_t>(last + StopAllowanceTicks(song), 0xFFFFFFFEu));
}

double RenderMostSeconds(const CSong& song) {
    // The tempo divides below, so it goes through PlayableTempo first; four beats of allowance at
    // 120 add 2 seconds.
    const double tempo = PlayableTempo(song.tempo);
    const double allowance =
        double(StopAllowanceTicks(song)) / CTrack::kTicksPerBeat * 60.0 / tempo;
    return song.sessionList.LengthSeconds(song.tempo) + allowance + kRingOutLimitMs / 1000.0;
}

bool RenderFitsWaveForm(const CSong& song) {
    constexpr double kBytesPerSecond = 44100.0 * 4.0;
    constexpr double kHeaderBytes = 44.0;
    return RenderMostSeconds(song) * kBytesPerSecond + kHeaderBytes <=
           double(std::numeric_limits<uint32_t>::max());
}

}  // namespace korvan
