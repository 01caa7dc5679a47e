// The recorded performance of a song: its events in ascending tick order,
// where playback has got to, what the performance says about the tracks at a
// given tick, and its stored form in the mix file.
//
// A list read from a file keeps its stored order even when the ticks are not
// ascending, so that it is written back as it was read; every lookup walks the
// list from the head and never relies on the order, and events of a track past
// the last slot are ignored by the lookups and by playback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "Engine/korvan_event.h"
#include "Engine/performance_rules.h"
#include "Engine/serial_object.h"

namespace korvan {

class CArchive;

class CSessionList : public CObject {
    KORVAN_DECLARE_SERIAL(CSessionList)

  public:
    using Events = std::vector<std::unique_ptr<CKorvanEvent>>;

    static constexpr uint16_t currentVersion = 2;
    // The first layout: no closing events for tracks still playing at the end.
    static constexpr uint16_t firstLayoutVersion = 1;

    CSessionList() = default;
    CSessionList(const CSessionList&) = delete;
    CSessionList& operator=(const CSessionList&) = delete;

    uint16_t GetVersion() const { return version; }
    // 0 while a load runs and after a load whose version word was not known.
    int IsValid() const { return valid ? 1 : 0; }

    // Destroys every event.
    void Clear();

    size_t Count() const { return events.size(); }
    const CKorvanEvent& EventAt(size_t position) const { return *events[position]; }
    const Events& GetEvents() const { return events; }
    // Counts every change of the list's events (for telling one list from another).
    uint64_t Revision() const { return revision; }

    // 1 when the last event lies past tick 0; a list holding only the opening
    // state at tick 0 is no performance.
    int HasPerformance() const;
    int IsEmpty() const { return HasPerformance() ? 0 : 1; }

    // The first track-state event.
    std::optional<size_t> FirstStatePosition() const;

    // Makes `current` the event playback applies first: at tick 0 the first
    // event, above it the first event at `tick` or later, and the first event
    // again when none is that late.
    void Seek(uint32_t tick);
    // The next event playback will apply, and the one after it.
    std::optional<size_t> CurrentPosition() const;
    std::optional<size_t> NextPosition() const;
    const CKorvanEvent* Current() const;

    // Puts `event` into its place by tick and returns where it went. The scan
    // starts at the head, or at the first state event with `fromFirstState`;
    // the event goes before the first later event, or with `beforeEqual` before
    // the first event of the same or a later tick; else at the tail.
    size_t Insert(std::unique_ptr<CKorvanEvent> event, int fromFirstState, int beforeEqual);
    // Adds at the tail: the recorder's events come in tick order.
    void Append(std::unique_ptr<CKorvanEvent> event);

    int32_t LastTick() const;
    // The performance's length in seconds from `startTempo`: 0 when empty, else at least 1.0.
    double LengthSeconds(double startTempo) const;
    // Size of the performance rendered as audio, for the export's space check.
    uint64_t ByteEstimate(double startTempo, uint32_t sampleRate, uint32_t bytesPerSample,
                          int stereo) const;

    // The state word of the last state event of `track` at or before `tick`; 0 for none.
    uint16_t TrackStateAt(int track, uint32_t tick) const;
    // Drives every loaded track into its recorded state at `tick`, for a
    // playback that begins in the middle.
    void ApplyStateAt(CPerformanceTarget& song, uint32_t tick) const;
    // Applies the due events from `current`, at most `mostEvents`; 1 when any
    // was due. After the last event the song is asked to stop at `tick`.
    int PlayUntil(CPerformanceTarget& song, uint32_t tick, size_t mostEvents = kMostEventsPerPlay);
    // The same for one pass of a song's tick: an event of a kind its track
    // already had at that tick is left for the next pass (`PlayPerformanceUntil`).
    CPlayUntilResult PlayPass(CPerformanceTarget& song, uint32_t tick, size_t mostEvents);

    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

  private:
    void Load(CArchive& ar);
    void ConvertFirstLayout();
    bool HasCurrent() const { return cursor.current < events.size(); }

    uint16_t version = currentVersion;
    bool valid = true;
    Events events;
    uint64_t revision = 0;
    CPerformanceCursor cursor;  // cursor.current == events.size(): no current event
};

}  // namespace korvan
