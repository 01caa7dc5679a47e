/*
 * Stores a recorded performance as a list of owned events and keeps a cursor on the event playback
 * applies next. Edits raise the revision and adjust the cursor so that it goes on naming the same
 * event, or none when it stood at the end. What the tracks do at a tick, and playback itself, are
 * worked out by shared performance functions that are handed the list. Saving writes the events
 * and then a version word; loading reads both into a separate list before replacing this one, and
 * converts the first layout to the current one.
 */
#include "Engine/session_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CSessionList, CObject, 2)

namespace {

using E = CKorvanEvent;

// The smallest stored element is a two-byte tag.
constexpr uint64_t kLeastElementBytes = 2;
constexpr uint64_t kVersionBytes = 2;

bool LoadedSilent(const CKorvanEvent& event) {
    return event.IsLoaded() && (event.GetValue() & E::playStateMask) == 0;
}

}  // namespace

void CSessionList::Clear() {
    events.clear();
    cursor = CPerformanceCursor{};
    ++revision;
}

int CSessionList::HasPerformance() const {
    return !events.empty() && events.back()->GetTicks() != 0 ? 1 : 0;
}

std::optional<size_t> CSessionList::FirstStatePosition() const {
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i]->GetType() == E::typeState) return i;
    return std::nullopt;
}

void CSessionList::Seek(uint32_t tick) {
    // Set before the tick is looked at, so tick 0 and a tick past the last event both leave the
    // cursor at the head.
    cursor.current = 0;
    if (tick == 0) return;
    auto late = std::find_if(events.begin(), events.end(), [tick](const auto& event) {
        // Event ticks are signed and `tick` is not. Compared directly, an event at -1 would count
        // as 4294967295 and be taken as late, so both sides are widened first.
        return int64_t{event->GetTicks()} >= int64_t{tick};
    });
    // Past the last event playback starts over from the head.
    if (late != events.end()) cursor.current = static_cast<size_t>(late - events.begin());
}

std::optional<size_t> CSessionList::CurrentPosition() const {
    if (!HasCurrent()) return std::nullopt;
    return cursor.current;
}

std::optional<size_t> CSessionList::NextPosition() const {
    if (!HasCurrent() || cursor.current + 1 >= events.size()) return std::nullopt;
    return cursor.current + 1;
}

const CKorvanEvent* CSessionList::Current() const {
    return HasCurrent() ? events[cursor.current].get() : nullptr;
}

// An insert at or before the cursor moves it up by one: with the cursor at 2, a new event at
// position 2 makes it 3, and one at position 3 leaves it at 2. `event` must not be null, as its
// tick is read at once.
size_t CSessionList::Insert(std::unique_ptr<CKorvanEvent> event, int fromFirstState,
                            int beforeEqual) {
    // Must be asked before the insert. With three events and the cursor at 3 there is no current
    // event, but once the list holds four, index 3 would look like one.
    const bool hadCurrent = HasCurrent();
    auto first = events.begin();
    if (fromFirstState) {
        const auto state = FirstStatePosition();
        // Without a state event the scan range is empty, so the event goes to the tail whatever
        // its tick.
        first = state ? events.begin() + static_cast<std::ptrdiff_t>(*state) : events.end();
    }
    // For ticks 0, 10, 10, 20 and a new event at 10, `beforeEqual` gives position 1, and without
    // it the event goes to position 3, before the 20.
    const int32_t ticks = event->GetTicks();
    auto where =
        beforeEqual
            ? std::find_if(first, events.end(),
                           [ticks](const auto& other) { return other->GetTicks() >= ticks; })
            : InsertionPoint(first, events.end(), ticks);
    // Kept as an index because the insert may reallocate the vector and invalidate `where`.
    const auto position = static_cast<size_t>(where - events.begin());
    events.insert(where, std::move(event));
    ++revision;
    // `current` keeps naming the same event.
    if (!hadCurrent)
        cursor.current = events.size();
    else if (position <= cursor.current)
        ++cursor.current;
    return position;
}

void CSessionList::Append(std::unique_ptr<CKorvanEvent> event) {
    const bool hadCurrent = HasCurrent();
    events.push_back(std::move(event));
    ++revision;
    // The old end index now names the appended event, so a cursor that had no event is moved to
    // the new end.
    if (!hadCurrent) cursor.current = events.size();
}

int32_t CSessionList::LastTick() const {
    return events.empty() ? 0 : events.back()->GetTicks();
}

double CSessionList::LengthSeconds(double startTempo) const {
    return PerformanceLengthSeconds(events, startTempo);
}

uint64_t CSessionList::ByteEstimate(double startTempo, uint32_t sampleRate, uint32_t bytesPerSample,
                                    int stereo) const {
    // The product is formed in double from the left, so the integer factors cannot overflow. 60
    // seconds at 44100 with 2 bytes give 5292000, and stereo doubles that to 10584000.
    double bytes = std::trunc(LengthSeconds(startTempo) * sampleRate * bytesPerSample);
    if (stereo) bytes *= 2.0;
    constexpr double kMost = static_cast<double>(std::numeric_limits<uint64_t>::max());
    // The negated test sends NaN to the maximum as well. kMost rounds up to 2 to the 64th, so a
    // value below it fits the cast.
    if (!(bytes < kMost)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(bytes);
}

uint16_t CSessionList::TrackStateAt(int track, uint32_t tick) const {
    if (track < 0 || track >= kPerformanceTracks) return 0;
    return TrackStatesAt(events, tick)[static_cast<size_t>(track)];
}

void CSessionList::ApplyStateAt(CPerformanceTarget& song, uint32_t tick) const {
    ApplyTrackStates(TrackStatesAt(events, tick), song);
}

int CSessionList::PlayUntil(CPerformanceTarget& song, uint32_t tick, size_t mostEvents) {
    return PlayPerformanceUntil(events, cursor, tick, song, mostEvents).anyDue ? 1 : 0;
}

CPlayUntilResult CSessionList::PlayPass(CPerformanceTarget& song, uint32_t tick,
                                        size_t mostEvents) {
    return PlayPerformanceUntil(events, cursor, tick, song, mostEvents, true);
}

void CSessionList::Serialize(CArchive& ar) {
    if (ar.IsLoading()) {
        Load(ar);
        return;
    }
    // The version word follows the events, and Load reads them in the same order.
    SerializeObjects(ar, events);
    version = currentVersion;
    ar.WriteWord(version);
}

// The elements are read into a list of their own: a load cut short by the
// stream leaves this list as it was and destroys what it had read.
void CSessionList::Load(CArchive& ar) {
    // Remembered so that a failed load can put the flag back along with the untouched events.
    const bool wasValid = valid;
    valid = false;
    Events loaded;
    uint16_t storedVersion = 0;
    try {
        const uint32_t count = ar.ReadCount();
        // Asks for the least room the stored count can need before any element is read: 1000
        // elements call for 2002 bytes. The 64-bit product cannot wrap for a 32-bit count.
        ar.RequireBytes(uint64_t{count} * kLeastElementBytes + kVersionBytes);
        for (uint32_t i = 0; i < count; ++i) {
            std::unique_ptr<CKorvanEvent> event(ar.ReadObjectOf<CKorvanEvent>(true));
            // A null element carries nothing to play; the list holds events only.
            if (event) loaded.push_back(std::move(event));
        }
        storedVersion = ar.ReadWord();
    } catch (...) {
        valid = wasValid;
        throw;
    }
    events = std::move(loaded);
    ++revision;
    cursor = CPerformanceCursor{};
    // A loaded list has no current event until Seek chooses one.
    cursor.current = events.size();
    version = storedVersion;
    // Version 1 is converted and then counts as 2, and version 2 is taken as it is. Any other
    // number keeps its events and its stored version, but `valid` stays false.
    if (storedVersion == firstLayoutVersion) {
        ConvertFirstLayout();
        version = currentVersion;
    } else if (storedVersion != currentVersion) {
        return;  // not a layout this reader knows; the song treats the mix as damaged
    }
    valid = true;
}

// The first layout stopped recording without closing events: close every
// track still playing at the end, just before the last event.
void CSessionList::ConvertFirstLayout() {
    // Removes the state events at tick 0 that mark a track as loaded but not playing. The revision
    // is not raised here, since Load has already done so.
    std::erase_if(events, [](const auto& event) {
        return event->GetType() == E::typeState && event->GetTicks() == 0 && LoadedSilent(*event);
    });
    if (events.empty()) return;
    // The largest possible tick makes every event count, however late it lies.
    const auto finalWords = TrackStatesAt(events, std::numeric_limits<int64_t>::max());
    // Subtracted in 64 bits and held at the int32_t minimum, so a very low last tick cannot wrap
    // round to a high one.
    const int64_t closeAt = std::max<int64_t>(int64_t{LastTick()} - kEndMarkerDelay,
                                              std::numeric_limits<int32_t>::min());
    for (int track = 0; track < kPerformanceTracks; ++track) {
        if (!(finalWords[static_cast<size_t>(track)] & E::playingBit)) continue;
        // The word holds the loaded bit without the playing bit, which ends the track. With
        // `beforeEqual` at 0, closing events that share the tick stay in track order.
        Insert(std::make_unique<E>(static_cast<int32_t>(closeAt), E::typeState,
                                   static_cast<uint16_t>(track), E::loadedBit),
               0, 0);
    }
    cursor.current = events.size();
}

// A cursor equal to the count is valid, as it means no current event. Equal neighbouring ticks
// pass; a list that Load kept in descending order gives false.
bool CSessionList::AssertValid() const {
    if (cursor.current > events.size()) return false;
    for (size_t i = 0; i < events.size(); ++i) {
        if (!events[i]) return false;
        if (i > 0 && events[i]->GetTicks() < events[i - 1]->GetTicks()) return false;
    }
    return true;
}

void CSessionList::Dump(std::ostream& out) const {
    out << "CSessionList version " << version << " valid " << IsValid() << " count "
        << events.size() << " current ";
    if (HasCurrent())
        out << cursor.current;
    else
        out << "none";
    out << "\n";
    for (const auto& event : events) event->Dump(out);
}

}  // namespace korvan
