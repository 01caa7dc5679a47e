// The clock that turns wall time into the song position, and the tempo.
#include <algorithm>
#include <cmath>

#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/song_effects.h"
#include "Engine/song_screen.h"
#include "Engine/trk.h"
#include "platform/audio_output.h"

namespace korvan {

// The start is kept to the fraction of a millisecond, so a seek or a tempo
// change moves the position exactly as a render's tick count moves, however
// many a knob drag makes.
uint32_t CSong::Position() {
    const double t = clock->NowMsExact();
    const double whole = std::floor(t);
    return CSongTime::Position(static_cast<uint32_t>(static_cast<uint64_t>(whole)), startTime,
                               ticksPerMs, (t - whole) - startFraction);
}

void CSong::StartAt(double elapsedMs) {
    CSongTime::StartFor(elapsedMs, clock->NowMsExact(), startTime, startFraction);
}

void CSong::SeekTo(uint32_t p) {
    StartAt(CSongTime::MsFor(p, ticksPerMs));
}

float CSong::LimitedTempo(float t) {
    if (std::isnan(t) || t < kTempoLow) return kTempoLow;
    return t > kTempoHigh ? kTempoHigh : t;
}

void CSong::SetTempo(float t, int showOnPanel) {
    t = LimitedTempo(t);
    songUntouched = 0;

    const uint16_t resolution = timingTrack.pattern.GetPpq();
    ticksPerBeat = resolution != 0 ? resolution : CTrack::kTicksPerBeat;
    const float oldTicksPerMs = ticksPerMs;
    ticksPerMs = CSongTime::TicksPerMs(ticksPerBeat, t);
    rate256 = CSongTime::Rate256(ticksPerMs);
    if (!rendering) {
        // The ticks reached, fraction and all, are reached again at the new rate.
        const double elapsed = CSongTime::Elapsed(clock->NowMsExact(), startTime, startFraction);
        const double reached = std::max(0.0, elapsed) * CSongTime::UsableRate(oldTicksPerMs);
        StartAt(reached / CSongTime::UsableRate(ticksPerMs));
    }
    if (playing) Fill();

    if (screen && (showOnPanel == 1 || screen->LeftKnobShowsTempo()))
        screen->ShowTempo(static_cast<int>(std::trunc(t)));

    tempo = t;
    if (!playing) {
        tempoSet = 1;
        mixTempo = t;
    } else if (midiExportOn) {
        const uint32_t micros = static_cast<uint32_t>(std::trunc(60000000.0 / tempo));
        const uint8_t meta[6] = {0xFF,
                                 0x51,
                                 0x03,
                                 static_cast<uint8_t>(micros >> 16),
                                 static_cast<uint8_t>(micros >> 8),
                                 static_cast<uint8_t>(micros)};
        DispatchExport(meta, sizeof meta, position);
    }
    if (effects) effects->SetTempo(tempo);
}

void CSong::SetTempo(double bpm) {
    SetTempo(static_cast<float>(bpm), 0);
}

// Sets tempoSet even during playback, so a track placed later does not replace the chosen tempo.
void CSong::TempoUp(float n) {
    SetTempo(tempo + n, 1);
    tempoSet = 1;
}

void CSong::TempoDown(float n) {
    SetTempo(tempo - n, 1);
    tempoSet = 1;
}

// While playing, the queue is topped up one block at a time and the song
// ticks at the time of each block before it is mixed, as a render ticks:
// the notes of a tick start in the block their tick falls in, however many
// blocks one fill takes. The notes, knobs and tempo changes of a tick ask
// for fills of their own; those are left to the loop.
void CSong::FillTicking(bool most) {
    filling = 1;
    while (playing && !stopRequested && output->FillStep(most) > 0) {
        position = Position();
        Tick(position);
    }
    filling = 0;
}

bool CSong::Ticking() const {
    return playing && !waitingForPad && !rendering && !stopRequested;
}

void CSong::Fill() {
    if (!output || filling) return;
    if (Ticking()) return FillTicking(false);
    output->Fill();
}

void CSong::FillMax() {
    if (!output || filling) return;
    if (Ticking()) return FillTicking(true);
    output->FillMax();
}

}  // namespace korvan
