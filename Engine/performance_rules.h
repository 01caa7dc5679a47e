// How a live performance becomes a list of events and how the list is played
// back: the recorder's snapshot comparison, the order of insertion, replaying
// events onto the tracks, starting in the middle, and the length in seconds.
// The song supplies the tracks through CPerformanceTarget.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

#include "Engine/korvan_event.h"

namespace korvan {

constexpr int kPerformanceTracks = 16;
constexpr int kTicksPerBeat = 480;
// Never a live pan, volume or pitch, so a reset snapshot differs from any real one.
constexpr int16_t kUnsetSetting = -999;
// Most events one playback call applies.
constexpr size_t kMostEventsPerPlay = 32768;
// The end marker follows the closing state events by this many ticks.
constexpr int32_t kEndMarkerDelay = 10;

// The live state the recorder compares from tick to tick.
struct CSessionStateSnapshot {
    float tempo = 0.0f;
    std::array<uint16_t, kPerformanceTracks> stateWord{};
    std::array<int16_t, kPerformanceTracks> pan{};
    std::array<int16_t, kPerformanceTracks> volume{};
    std::array<int16_t, kPerformanceTracks> pitch{};

    CSessionStateSnapshot() { Reset(); }
    // Tempo 0, every state word 0, every pan, volume and pitch unset.
    void Reset();
};

using CEventSink = std::function<void(const CKorvanEvent&)>;

// Appends, at `tick`, the events for what differs between `current` and
// `previous`: the tempo, then per track its state word, pan, volume and pitch.
// With `stopPending` the closing events follow: every playing track falls
// silent at `tick`, and the end marker stands at `tick` + 10.
void RecordSnapshotChanges(uint32_t tick, const CSessionStateSnapshot& current,
                           const CSessionStateSnapshot& previous, bool stopPending,
                           const CEventSink& append);

// What playback asks of the song and its tracks. Track operations do nothing
// for an empty slot; the setters clamp their values and leave the panel alone.
class CPerformanceTarget {
  public:
    virtual ~CPerformanceTarget() = default;
    virtual uint16_t TrackStateWord(int track) const = 0;
    virtual void StartTrack(int track) = 0;
    virtual void StopTrack(int track) = 0;
    virtual void KeyDown(int track) = 0;
    virtual void KeyUp(int track) = 0;
    virtual void Lock(int track) = 0;
    virtual void Unlock(int track) = 0;
    virtual void BreakOn(int track) = 0;
    virtual void BreakOff(int track) = 0;
    // With `evenAtPitchZero` the effect goes on also for a track whose pitch is 0.
    virtual void PitchEffectOn(int track, bool evenAtPitchZero) = 0;
    virtual void PitchEffectOff(int track) = 0;
    virtual void SetTempo(double bpm) = 0;
    virtual void RequestStop(uint32_t tick) = 0;
    virtual void SetCurrentTrack(int track) = 0;
    virtual void SetPan(int track, int pan) = 0;
    virtual void SetVolume(int track, int volume) = 0;
    virtual void SetPitch(int track, int pitch) = 0;
    // The performance setting that shows the played track on the screen.
    virtual bool ShowsPlayedTrack() const = 0;
    // Makes `track` the one shown and refreshes the track display from it.
    virtual void ShowPlayedTrack(int track) = 0;
};

// Where playback of one list has got to.
struct CPerformanceCursor {
    size_t current = 0;   // index of the next event to apply; the list's size when none is left
    int shownTrack = -1;  // the track last shown, -1 before any
};

// Applies one event; `tick` is the song position it is played at.
void ApplyPerformanceEvent(const CKorvanEvent& event, uint32_t tick, CPerformanceTarget& target,
                           int& shownTrack);

// Drives every track whose word has `loaded` into that word; the others stay
// as they are. `stateWords` holds each track's last recorded state word, 0 for none.
void ApplyTrackStates(const std::array<uint16_t, kPerformanceTracks>& stateWords,
                      CPerformanceTarget& target);

struct CPlayUntilResult {
    bool anyDue = false;    // at least one event was applied
    bool ended = false;     // no event is left to apply
    bool heldBack = false;  // an event due was left for another pass (`onePerKind`)
};

inline const CKorvanEvent& EventOf(const CKorvanEvent& event) {
    return event;
}
inline const CKorvanEvent& EventOf(const CKorvanEvent* event) {
    return *event;
}
inline const CKorvanEvent& EventOf(const std::unique_ptr<CKorvanEvent>& event) {
    return *event;
}

// Applies the events from `cursor.current` whose ticks are at most `tick`, at
// most `mostEvents` of them. Once the last event is applied the song is asked
// to stop at `tick`, as for an end marker. With `onePerKind` it stops before
// an event of a kind (state, tempo, pan, volume, pitch) that its track already
// had at the same tick in this call: live, one tick records at most one of
// each, so such an event was recorded by a later tick at the same position,
// after the notes the first one started.
template <class Events>
CPlayUntilResult PlayPerformanceUntil(const Events& events, CPerformanceCursor& cursor,
                                      uint32_t tick, CPerformanceTarget& target,
                                      size_t mostEvents = kMostEventsPerPlay,
                                      bool onePerKind = false) {
    CPlayUntilResult result;
    const size_t count = std::size(events);
    size_t applied = 0;
    int64_t kindsTick = -1;
    uint32_t kinds[8] = {};  // by type, one bit a track
    while (cursor.current < count && applied < mostEvents) {
        const CKorvanEvent& event = EventOf(events[cursor.current]);
        if (int64_t{event.GetTicks()} > int64_t{tick}) break;
        if (onePerKind && event.GetType() < std::size(kinds)) {
            if (event.GetTicks() != kindsTick) {
                kindsTick = event.GetTicks();
                for (uint32_t& k : kinds) k = 0;
            }
            const uint32_t bit = 1u << (event.GetTrack() & 31u);
            uint32_t& seen = kinds[event.GetType()];
            if (seen & bit) {
                result.heldBack = true;
                break;
            }
            seen |= bit;
        }
        ++cursor.current;
        ++applied;
        ApplyPerformanceEvent(event, tick, target, cursor.shownTrack);
    }
    result.anyDue = applied > 0;
    result.ended = cursor.current >= count;
    if (result.anyDue && result.ended) target.RequestStop(tick);
    return result;
}

// Each track's last state word at or before `tick` (0 when it has none).
template <class Events>
std::array<uint16_t, kPerformanceTracks> TrackStatesAt(const Events& events, int64_t tick) {
    std::array<uint16_t, kPerformanceTracks> words{};
    for (const auto& item : events) {
        const CKorvanEvent& event = EventOf(item);
        if (int64_t{event.GetTicks()} > tick) continue;
        if (event.GetType() == CKorvanEvent::typeState && event.GetTrack() < kPerformanceTracks)
            words[event.GetTrack()] = event.GetValue();
    }
    return words;
}

// Starting playback at `tick`: above tick 0 the tracks first take their
// recorded states at `tick`; then the events up to `tick` are applied from
// where the list has placed `cursor`.
template <class Events>
CPlayUntilResult StartPerformanceAt(const Events& events, CPerformanceCursor& cursor, uint32_t tick,
                                    CPerformanceTarget& target) {
    if (tick > 0) ApplyTrackStates(TrackStatesAt(events, tick), target);
    return PlayPerformanceUntil(events, cursor, tick, target);
}

// Where an event at `ticks` goes into an existing list: after every event of
// the same or a smaller tick.
template <class It>
It InsertionPoint(It first, It last, int32_t ticks) {
    for (; first != last; ++first)
        if (EventOf(*first).GetTicks() > ticks) break;
    return first;
}

// The tempo a segment is timed at: the song's own limits, so a damaged list
// cannot divide by zero.
double PlayableTempo(double bpm);

// Length in seconds of a list played from `startTempo`; at least 1.0, and 0
// for an empty list.
template <class Events>
double PerformanceLengthSeconds(const Events& events, double startTempo) {
    const size_t count = std::size(events);
    if (count == 0) return 0.0;
    double seconds = 0.0;
    int64_t previousTick = 0;
    double previousTempo = startTempo;
    size_t index = 0;
    for (const auto& item : events) {
        const CKorvanEvent& event = EventOf(item);
        if (event.GetType() == CKorvanEvent::typeTempo || index + 1 == count) {
            seconds += static_cast<double>(event.GetTicks() - previousTick) / kTicksPerBeat * 60.0 /
                       PlayableTempo(previousTempo);
            previousTick = event.GetTicks();
            previousTempo = event.GetTempo();
        }
        ++index;
    }
    return seconds < 1.0 ? 1.0 : seconds;
}

}  // namespace korvan
