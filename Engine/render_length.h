// How long an offline render of a song's performance runs, said once for
// every export (WAV, compressed, MIDI file) and for what `info` reports. The
// song is ticked until its own stop request, but never past the performance's
// last event plus what a stop may take to end (a fade-out, the wait for the
// next downbeat); the voices then ring out for at most the ring-out limit. A
// damaged list that never asks for a stop thus still ends.
#pragma once

#include <cstdint>

namespace korvan {

class CSong;

// The time of the data after `blocks` mixer blocks, in whole milliseconds:
// the clock a render ticks and replays the effect pad by.
uint32_t RenderTimeMs(uint64_t blocks);

// The longest ring-out after the song stops, live and offline.
constexpr uint32_t kRingOutLimitMs = 10000;

// The last tick an offline render ticks `song` at.
uint32_t RenderLastTick(const CSong& song);

// Seconds of the longest render of `song`: the performance's length at the
// song's tempo, the stop's allowance and the ring-out limit.
double RenderMostSeconds(const CSong& song);

// True when a 16-bit stereo 44,100 Hz WAV of the longest render fits the
// WAV form's 32-bit sizes.
bool RenderFitsWaveForm(const CSong& song);

}  // namespace korvan
