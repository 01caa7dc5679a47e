/*
 * Records a performance as events and plays events back onto the tracks. RecordSnapshotChanges
 * hands the sink events for what differs between two snapshots; ApplyPerformanceEvent turns one
 * event into calls on the target, with state events going through ApplyState, which weighs the
 * wanted word against the live one. ApplyTrackStates serves a start in mid-song and must run
 * before the events from there are applied. Nothing is kept here between calls: the track last
 * shown belongs to the caller.
 */
#include "Engine/performance_rules.h"

#include <cmath>

namespace korvan {

namespace {

using E = CKorvanEvent;

bool ValidTrack(uint16_t track) {
    return track < kPerformanceTracks;
}

// A track sounding before the event: bring its modifiers to the event's word,
// asking the track afresh before each one. Lock goes first so that a key
// released under a lock keeps the track playing.
void FollowModifiers(int track, uint16_t wanted, CPerformanceTarget& target) {
    auto follow = [&](uint16_t bit, auto on, auto off) {
        const uint16_t live = target.TrackStateWord(track);
        if ((wanted & bit) && !(live & bit)) on();
        if ((live & bit) && !(wanted & bit)) off();
    };
    follow(
        E::lockedBit, [&] { target.Lock(track); }, [&] { target.Unlock(track); });
    follow(
        E::keyDownBit, [&] { target.KeyDown(track); }, [&] { target.KeyUp(track); });
    follow(
        E::breakOnBit, [&] { target.BreakOn(track); }, [&] { target.BreakOff(track); });
    // Here the effect goes on even at pitch 0, while StartInto passes false for a track it has
    // just started.
    follow(
        E::fxOnBit, [&] { target.PitchEffectOn(track, true); },
        [&] { target.PitchEffectOff(track); });
}

// A silent track that the event finds playing.
void StartInto(int track, uint16_t wanted, CPerformanceTarget& target) {
    target.StartTrack(track);
    if (wanted & E::lockedBit) target.Lock(track);
    if (wanted & E::keyDownBit) {
        // Held: a fresh start from the top of the pattern.
        target.StopTrack(track);
        target.KeyDown(track);
    }
    // Asked for again because the held branch has stopped the track since the first Lock.
    if (wanted & E::lockedBit) target.Lock(track);
    if (wanted & E::breakOnBit) target.BreakOn(track);
    if (wanted & E::fxOnBit) target.PitchEffectOn(track, false);
}

// When the event's word is not playing, its modifier bits are ignored: the track is stopped if it
// sounds and left alone if not.
void ApplyState(int track, uint16_t wanted, CPerformanceTarget& target) {
    const uint16_t live = target.TrackStateWord(track);
    const bool livePlaying = live & E::playingBit;
    const bool wantedPlaying = wanted & E::playingBit;
    if (livePlaying && wantedPlaying) {
        FollowModifiers(track, wanted, target);
    } else if (livePlaying) {
        target.StopTrack(track);
    } else if (wantedPlaying) {
        StartInto(track, wanted, target);
    }
}

}  // namespace

// Against a reset snapshot a first comparison yields at most 65 events before any closing ones:
// one tempo, then four for each of 16 tracks.
void CSessionStateSnapshot::Reset() {
    tempo = 0.0f;
    stateWord.fill(0);
    pan.fill(kUnsetSetting);
    volume.fill(kUnsetSetting);
    pitch.fill(kUnsetSetting);
}

void RecordSnapshotChanges(uint32_t tick, const CSessionStateSnapshot& current,
                           const CSessionStateSnapshot& previous, bool stopPending,
                           const CEventSink& append) {
    const auto at = static_cast<int32_t>(tick);
    if (current.tempo != previous.tempo) append(E(at, E::typeTempo, double{current.tempo}));
    for (int i = 0; i < kPerformanceTracks; ++i) {
        const auto track = static_cast<uint16_t>(i);
        const uint16_t word = current.stateWord[i];
        if (word != previous.stateWord[i]) {
            // A loaded, silent track is the opening state anyway; no event at tick 0.
            const bool loadedSilent = (word & E::loadedBit) && !(word & E::playStateMask);
            if (!(at == 0 && loadedSilent)) append(E(at, E::typeState, track, word));
        }
        if (current.pan[i] != previous.pan[i]) append(E(at, E::typePan, track, current.pan[i]));
        if (current.volume[i] != previous.volume[i])
            append(E(at, E::typeVolume, track, current.volume[i]));
        if (current.pitch[i] != previous.pitch[i])
            append(E(at, E::typePitch, track, current.pitch[i]));
    }
    if (!stopPending) return;
    // These come after the changes above, so a track starting in this same tick gets its start
    // first, then its silence. Stopping at tick 960 puts the closing states at 960 and the end
    // marker, a tempo of 0, at 970.
    for (int i = 0; i < kPerformanceTracks; ++i) {
        if (current.stateWord[i] & E::playingBit)
            append(E(at, E::typeState, static_cast<uint16_t>(i), E::loadedBit));
    }
    append(E(at + kEndMarkerDelay, E::typeTempo, 0.0));
}

void ApplyPerformanceEvent(const CKorvanEvent& event, uint32_t tick, CPerformanceTarget& target,
                           int& shownTrack) {
    const uint16_t type = event.GetType();
    const int track = event.GetTrack();
    const bool known = type >= E::typeState && type <= E::typePitch;
    // Stored events are outside input: a track number past the last slot does nothing.
    if (!known || (type != E::typeTempo && !ValidTrack(event.GetTrack()))) return;

    const bool shows = type != E::typeState || event.IsPlaying();
    // A tempo event passes the filter above with any track number, so the number is tested again
    // before it is shown.
    if (shows && target.ShowsPlayedTrack() && track != shownTrack && ValidTrack(event.GetTrack())) {
        shownTrack = track;
        target.ShowPlayedTrack(track);
    }

    switch (type) {
        case E::typeState:
            ApplyState(track, event.GetValue(), target);
            break;
        case E::typeTempo:
            // Tempo 0 is the end marker. The stop carries the tick being played, not the event's
            // own: 975 for a marker at 970 reached at 975.
            if (event.GetTempo() != 0.0)
                target.SetTempo(event.GetTempo());
            else
                target.RequestStop(tick);
            break;
        case E::typePan:
            target.SetCurrentTrack(track);
            target.SetPan(track, event.GetValue());
            break;
        case E::typeVolume:
            target.SetCurrentTrack(track);
            target.SetVolume(track, event.GetValue());
            break;
        case E::typePitch:
            target.SetCurrentTrack(track);
            target.SetPitch(track, event.GetSignedValue());
            break;
    }
}

// Unlike ApplyState this never asks for the live word: it starts or stops by the recorded word
// alone and only turns modifiers on. A word of 0 lacks the loaded bit, so that track is skipped.
void ApplyTrackStates(const std::array<uint16_t, kPerformanceTracks>& stateWords,
                      CPerformanceTarget& target) {
    for (int track = 0; track < kPerformanceTracks; ++track) {
        const uint16_t word = stateWords[track];
        if (!(word & E::loadedBit)) continue;
        if (!(word & E::playingBit)) {
            target.StopTrack(track);
            continue;
        }
        target.StartTrack(track);
        if (word & E::keyDownBit) target.KeyDown(track);
        if (word & E::lockedBit) target.Lock(track);
        if (word & E::breakOnBit) target.BreakOn(track);
        if (word & E::fxOnBit) target.PitchEffectOn(track, false);
    }
}

double PlayableTempo(double bpm) {
    // NaN needs its own test, since it compares false with both limits and would pass through. A
    // tempo of 0 becomes 1.0, which times 480 ticks at 60 seconds; 120 passes unchanged and gives
    // 0.5.
    if (std::isnan(bpm) || bpm < 1.0) return 1.0;
    return bpm > 999.0 ? 999.0 : bpm;
}

}  // namespace korvan
