/*
 * Checks how a recorded performance is stored, loaded, edited, played and measured, together with
 * the snapshots that produce its events and the named song markers. Small helpers build events,
 * Fill puts copies into a list, and the stored form is compared with bytes laid out by hand, so a
 * mistake shared by storing and loading still shows. Playback runs against FakeSong, which applies
 * the real track operations to its own slots and logs the calls as text. Seek has to come before
 * PlayUntil, since a list has no current event until then, while ApplyStateAt works from a tick
 * alone.
 */
#include "Engine/session_list.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/session_state.h"
#include "Engine/song_marker.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::ExpectEndOfFileAtEveryCut;
using test::LoadBytes;
using test::StoreBytes;
using E = CKorvanEvent;
using Calls = std::vector<std::string>;

// Builds a state event. In the words used below, 0x0100 is the loaded bit, 0x0001 means playing,
// 0x0002 locked and 0x0010 key down, so 0x0113 is a loaded track that plays, is locked and has its
// key down.
E State(int32_t ticks, uint16_t track, uint16_t word) {
    return E(ticks, E::typeState, track, word);
}
// Builds a tempo event, which takes no track. A tempo of 0.0 serves as the end marker: playing it
// asks the song to stop instead of setting a tempo.
E Tempo(int32_t ticks, double bpm) {
    return E(ticks, E::typeTempo, bpm);
}
E Pan(int32_t ticks, uint16_t track, int pan) {
    return E(ticks, E::typePan, track, pan);
}
E Volume(int32_t ticks, uint16_t track, int volume) {
    return E(ticks, E::typeVolume, track, volume);
}

// Adds to whatever the list already holds. Append takes ownership, so each event is copied to the
// heap and the vector stays usable for later comparisons.
void Fill(CSessionList& list, const std::vector<E>& events) {
    for (const E& event : events) list.Append(std::make_unique<E>(event));
}

// Turns an event into text so that a failed comparison prints readable events. Words are in hex to
// keep their bits recognisable.
std::string Describe(const E& e) {
    std::ostringstream out;
    out << "t" << e.GetTicks() << " type" << e.GetType();
    // A tempo event is described by its tick, type and tempo, so comparisons made through Describe
    // do not look at its track or word.
    if (e.GetType() == E::typeTempo)
        out << " " << e.GetTempo();
    else
        out << " track" << e.GetTrack() << " 0x" << std::hex << e.GetValue();
    return out.str();
}

// Lists the events by index in list order, which makes a wrong order fail a comparison just as a
// wrong event does.
std::vector<std::string> Describe(const CSessionList& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.Count(); ++i) out.push_back(Describe(list.EventAt(i)));
    return out;
}

std::vector<std::string> Describe(const std::vector<E>& events) {
    std::vector<std::string> out;
    for (const E& e : events) out.push_back(Describe(e));
    return out;
}

// The 20-byte body of an event.
void Body(Bytes& b, const E& e) {
    uint64_t tempoBits = 0;
    const double tempo = e.GetTempo();
    // The tempo is stored as the bit pattern of the double, so the bits are copied rather than
    // converted to an integer value.
    std::memcpy(&tempoBits, &tempo, sizeof tempoBits);
    // The fields take 2 + 4 + 2 + 2 + 2 + 4 + 4 = 20 bytes, with the low half of the tempo bits
    // before the high half.
    b.u16(1)
        .u32(static_cast<uint32_t>(e.GetTicks()))
        .u16(e.GetType())
        .u16(e.GetTrack())
        .u16(e.GetValue())
        .u32(static_cast<uint32_t>(tempoBits))
        .u32(static_cast<uint32_t>(tempoBits >> 32));
}

// A stored list as the stream lays it out: the count, the class tag before
// the first event only, then the version word.
std::vector<uint8_t> ListBytes(const std::vector<E>& events, uint16_t version) {
    // The layout is written out here without calling Serialize, so it is an independent reference
    // for both directions.
    Bytes b;
    // A plain 16-bit count serves for lists below 0xFFFF events; that value itself announces a
    // 32-bit count, as the oversized count test uses it.
    b.u16(static_cast<uint16_t>(events.size()));
    for (size_t i = 0; i < events.size(); ++i) {
        // The event class gets archive number 1 at its first tag, and later events refer back to
        // it as 0x8000 | 1. This holds for a list serialized directly; inside a tagged list the
        // class has a higher number.
        if (i == 0)
            b.classTag("CKorvanEvent", 1);
        else
            b.u16(0x8001);
        Body(b, events[i]);
    }
    b.u16(version);
    return b.data;
}

// Calls Serialize directly, so the bytes carry no class tag for the list itself. The list is not
// const because the same method also loads.
std::vector<uint8_t> StoreList(CSessionList& list) {
    return StoreBytes([&](CArchive& ar) { list.Serialize(ar); });
}

// Returns how many bytes the load left unread; 0 means that the list consumed its stored form
// exactly.
uint64_t LoadList(CSessionList& list, const std::vector<uint8_t>& bytes) {
    return LoadBytes(bytes, [&](CArchive& ar) { list.Serialize(ar); });
}

// A recording with non-zero fields everywhere, in tick order.
const std::vector<E> kRecording = {
    Tempo(0, 127.5),
    State(0, 2, 0x0101),
    Pan(0, 2, 37),
    Volume(0, 2, 88),
    State(480, 9, 0x0113),
    Pan(720, 9, 101),
    E(900, E::typePitch, 9, -7),
    State(1440, 9, 0x0100),
    Tempo(1450, 0.0),
};

TEST(SessionListStoredForm, CountTagOnceThenReferenceTagsAndVersionTwoAtTheEnd) {
    CSessionList list;
    Fill(list, kRecording);
    const auto bytes = StoreList(list);
    EXPECT_EQ(bytes, ListBytes(kRecording, 2));
    // Count, the 18-byte class tag, 9 bodies of 20, 8 reference tags, version.
    EXPECT_EQ(bytes.size(), 2u + 18u + 9u * 20u + 8u * 2u + 2u);
    // An empty list has no event to carry a class tag, so its whole form is the count 0 followed
    // by the version word 2.
    EXPECT_EQ(StoreList(*std::make_unique<CSessionList>()), (Bytes().u16(0).u16(2).data));
}

TEST(SessionListStoredForm, RoundTripReplacesTheContentsAndWritesTheSameBytes) {
    CSessionList source;
    Fill(source, kRecording);
    const auto bytes = StoreList(source);

    CSessionList loaded;
    // The list starts with two other events, so a load that appended instead of replacing would
    // end with 11 events rather than 9.
    Fill(loaded, {State(5, 1, 0x0101), Pan(6, 1, 3)});
    EXPECT_EQ(LoadList(loaded, bytes), 0u);
    EXPECT_EQ(loaded.IsValid(), 1);
    EXPECT_EQ(loaded.GetVersion(), 2);
    ASSERT_EQ(loaded.Count(), kRecording.size());
    for (size_t i = 0; i < kRecording.size(); ++i)
        EXPECT_TRUE(loaded.EventAt(i).SameEventAs(kRecording[i])) << "event " << i;
    // Loading does not choose a current event; a Seek has to follow before anything can be played.
    EXPECT_FALSE(loaded.CurrentPosition().has_value());
    EXPECT_EQ(StoreList(loaded), bytes);
}

TEST(SessionListStoredForm, TaggedListCarriesSchemaTwoAndRefusesAnotherSchema) {
    CSessionList list;
    Fill(list, {State(0, 4, 0x0101), Tempo(960, 0.0)});
    // WriteObject puts the list's own class tag in front, unlike StoreList, and that shifts the
    // archive numbers of everything inside.
    const auto bytes = StoreBytes([&](CArchive& ar) { ar.WriteObject(&list); });
    Bytes expected;
    expected.classTag("CSessionList", 2).u16(2).classTag("CKorvanEvent", 1);
    Body(expected, State(0, 4, 0x0101));
    expected.u16(0x8003);  // the list took numbers 1 and 2, the event class 3
    Body(expected, Tempo(960, 0.0));
    expected.u16(2);
    EXPECT_EQ(bytes, expected.data);

    std::unique_ptr<CSessionList> back;
    LoadBytes(bytes, [&](CArchive& ar) { back.reset(ar.ReadObjectOf<CSessionList>()); });
    ASSERT_TRUE(back);
    EXPECT_EQ(Describe(*back), Describe(list));

    auto otherSchema = bytes;
    // The class tag opens with a 16-bit marker and the schema follows it, so byte 2 is the low
    // byte of the list's schema.
    otherSchema[2] = 1;
    try {
        // The returned object belongs to the caller, so it is deleted in case the load succeeds
        // against expectation.
        LoadBytes(otherSchema, [&](CArchive& ar) { delete ar.ReadObjectOf<CSessionList>(); });
        ADD_FAILURE() << "schema 1 accepted";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.kind, CArchiveException::badSchema);
    }
}

TEST(SessionListStoredForm, CutAtEveryByteIsEndOfFileAndLeavesTheListAsItWas) {
    const std::vector<E> before = {State(10, 3, 0x0103), Pan(20, 3, 64)};
    CSessionList list;
    Fill(list, before);
    // The same list takes every shortened input, so anything a broken load left behind would still
    // be there at the checks below. The version word comes last, which means that even a cut after
    // the final event must leave the old contents in place.
    ExpectEndOfFileAtEveryCut(ListBytes(kRecording, 2), [&](CArchive& ar) { list.Serialize(ar); });
    EXPECT_EQ(Describe(list), Describe(before));
    EXPECT_EQ(list.IsValid(), 1);
}

TEST(SessionListStoredForm, HostileCountsFailWithoutReadingOn) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        CArchiveException::Kind kind;
    };
    Bytes oneEvent;
    oneEvent.classTag("CKorvanEvent", 1);
    Body(oneEvent, State(0, 1, 0x0101));
    // Puts a chosen count in front of one complete event and the version word 2. The count is
    // passed by value, so each case extends its own copy.
    auto withCount = [&](Bytes count) {
        count.data.insert(count.data.end(), oneEvent.data.begin(), oneEvent.data.end());
        count.u16(2);
        return count.data;
    };
    // 0xFFFF makes the loader take the next 32 bits as the count. With a count of 2 there is still
    // just one event, so the version word 2 is read where the second element's tag should be, and
    // the load ends with badIndex.
    const Case cases[] = {
        {"four billion", withCount(Bytes().u16(0xFFFF).u32(0xFFFFFFF0u)),
         CArchiveException::endOfFile},
        {"more than the bytes could hold", withCount(Bytes().u16(40000)),
         CArchiveException::endOfFile},
        // The third element's tag would name the second event again.
        {"one too many", withCount(Bytes().u16(2)), CArchiveException::badIndex},
    };
    for (const Case& c : cases) {
        CSessionList list;
        try {
            LoadList(list, c.bytes);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, c.kind) << c.name;
        }
        // The event that was read before the failure must not stay in the list either.
        EXPECT_EQ(list.Count(), 0u) << c.name;
    }
}

TEST(SessionListStoredForm, NullElementIsDropped) {
    Bytes b;
    // A null tag uses up one of the counted elements: the count is 2, but a single event reaches
    // the list. The loader must go on to the next element after it, or the version word would be
    // read from the wrong place.
    b.u16(2).u16(0x0000).classTag("CKorvanEvent", 1);
    Body(b, Pan(30, 6, 90));
    b.u16(2);
    CSessionList list;
    EXPECT_EQ(LoadList(list, b.data), 0u);
    EXPECT_EQ(Describe(list), Describe(std::vector<E>{Pan(30, 6, 90)}));
    EXPECT_EQ(list.IsValid(), 1);
}

TEST(SessionListStoredForm, UnknownVersionKeepsTheEventsAndStaysInvalid) {
    // The version word stands after the events, so they have already been read when it turns out
    // to be unknown. They are kept, and IsValid reports 0.
    for (uint16_t version : {0, 3, 30, 0xFFFF}) {
        CSessionList list;
        EXPECT_EQ(LoadList(list, ListBytes(kRecording, version)), 0u) << version;
        EXPECT_EQ(list.IsValid(), 0) << version;
        EXPECT_EQ(Describe(list), Describe(kRecording)) << version;
    }
}

TEST(SessionListStoredForm, OutOfOrderAndForeignTracksLoadAsStoredAndBreakNoLookup) {
    // Loading neither sorts nor filters: the ticks run backwards in places, and tracks 20 and 31
    // lie outside the sixteen slots.
    const std::vector<E> stored = {
        State(960, 4, 0x0101), State(0, 4, 0x0103),   State(480, 20, 0x0101),
        Pan(100, 31, 50),      State(200, 4, 0x0100),
    };
    const auto bytes = ListBytes(stored, 2);
    CSessionList list;
    LoadList(list, bytes);
    // IsValid accepts this list because its version is known. AssertValid at the end is the
    // stricter check and rejects the same contents.
    EXPECT_EQ(list.IsValid(), 1);
    EXPECT_EQ(Describe(list), Describe(stored));
    EXPECT_EQ(StoreList(list), bytes);
    // The last state event in list order at or before the tick.
    EXPECT_EQ(list.TrackStateAt(4, 100), 0x0103);
    // List order decides, not the highest tick: the word stored at 200 comes after the one at 960,
    // so it is the answer at 5000. At tick 100 the scan likewise has to pass the leading event at
    // 960 to find 0x0103.
    EXPECT_EQ(list.TrackStateAt(4, 5000), 0x0100);
    EXPECT_EQ(list.TrackStateAt(20, 5000), 0);
    EXPECT_FALSE(list.AssertValid());
}

// A version-1 list: the tick-0 loaded-silent word of track 1 goes, tracks 2
// and 5 end playing and get closed at 4800 after what stands there already;
// track 7 stopped by itself and track 20 is no slot.
TEST(SessionListStoredForm, FirstLayoutGetsClosingEventsInTickOrder) {
    const std::vector<E> stored = {
        State(0, 1, 0x0100),    State(0, 2, 0x0101),   State(0, 5, 0x0101),
        State(100, 20, 0x0101), State(480, 7, 0x0101), State(960, 7, 0x0100),
        State(4800, 5, 0x0103), Volume(4800, 2, 50),   Pan(4810, 4, 30),
    };
    CSessionList list;
    LoadList(list, ListBytes(stored, 1));
    EXPECT_EQ(list.IsValid(), 1);
    EXPECT_EQ(list.GetVersion(), 2);
    // The closing words are 0x0100, so the loaded bit stays while playing and lock are cleared.
    // They follow the volume event that already stands at 4800, come in track order, 2 before 5,
    // and precede the pan event at 4810.
    const std::vector<E> converted = {
        State(0, 2, 0x0101),   State(0, 5, 0x0101),    State(100, 20, 0x0101),
        State(480, 7, 0x0101), State(960, 7, 0x0100),  State(4800, 5, 0x0103),
        Volume(4800, 2, 50),   State(4800, 2, 0x0100), State(4800, 5, 0x0100),
        Pan(4810, 4, 30),
    };
    EXPECT_EQ(Describe(list), Describe(converted));
    EXPECT_FALSE(list.CurrentPosition().has_value());

    // Stored again it is a version-2 list and is not converted a second time.
    const auto again = StoreList(list);
    // The conversion also changes the version that gets stored. If 1 were written again, the next
    // load would convert the list once more.
    EXPECT_EQ(again, ListBytes(converted, 2));
    CSessionList reloaded;
    LoadList(reloaded, again);
    EXPECT_EQ(Describe(reloaded), Describe(converted));

    // The same words in a version-2 list load unchanged.
    CSessionList current;
    // The conversion depends on the version word alone, so here the silent word of track 1 stays
    // and nothing is closed.
    LoadList(current, ListBytes(stored, 2));
    EXPECT_EQ(Describe(current), Describe(stored));
}

TEST(SessionListStoredForm, FirstLayoutWithOnlyTheOpeningStateBecomesEmpty) {
    CSessionList list;
    // The word 0x0300 is dropped as well, so the test for a loaded, silent track is not a
    // comparison with exactly 0x0100. Neither track was playing, so no closing event is added and
    // the list ends up empty yet valid.
    LoadList(list, ListBytes({State(0, 3, 0x0100), State(0, 8, 0x0300)}, 1));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.IsValid(), 1);
    EXPECT_EQ(list.IsEmpty(), 1);
}

TEST(SessionList, PerformanceQuestions) {
    struct Case {
        std::vector<E> events;
        int hasPerformance;
        int32_t lastTick;
        std::optional<size_t> firstState;
    };
    // Events at tick 0 are mere starting settings, so a list made up of them has a last tick of 0
    // and counts as empty although Count is not 0. One event at tick 10 is enough for a
    // performance. The first state is given as a list index, with no value when there is no state
    // event.
    const Case cases[] = {
        {{}, 0, 0, std::nullopt},
        {{Tempo(0, 120.0), State(0, 3, 0x0101)}, 0, 0, 1},
        {{Tempo(0, 120.0), Pan(0, 3, 5), Pan(10, 3, 6)}, 1, 10, std::nullopt},
        {{Pan(0, 3, 5), State(480, 3, 0x0101), State(490, 4, 0x0101)}, 1, 490, 1},
    };
    for (const Case& c : cases) {
        CSessionList list;
        Fill(list, c.events);
        const auto what = testing::PrintToString(Describe(c.events));
        EXPECT_EQ(list.HasPerformance(), c.hasPerformance) << what;
        EXPECT_EQ(list.IsEmpty(), 1 - c.hasPerformance) << what;
        EXPECT_EQ(list.LastTick(), c.lastTick) << what;
        EXPECT_EQ(list.FirstStatePosition(), c.firstState) << what;
        // Seeking first gives Clear a current event to forget. Were it kept, Current would refer
        // to an event that no longer exists.
        list.Seek(0);
        list.Clear();
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_EQ(list.Current(), nullptr);
    }
}

TEST(SessionList, InsertRules) {
    struct Case {
        const char* name;
        std::vector<E> events;
        E inserted;
        int fromFirstState;
        int beforeEqual;
        size_t position;
    };
    const std::vector<E> ticks50to150 = {Pan(50, 1, 1), Pan(100, 1, 2), Pan(150, 1, 3)};
    // Out of order so that the scan's starting point shows.
    const std::vector<E> stateInside = {Pan(200, 1, 1), State(100, 1, 0x0101), Pan(300, 1, 2)};
    // The scan stops at the first event with a later tick or, with beforeEqual, at the first one
    // with the same or a later tick. For 150 in the list 200, 100, 300, a scan from the head stops
    // at once and gives position 0, while a scan from the state event at index 1 passes 100 and
    // stops at 300, giving 2. Without a state event to start from, the event goes to the end even
    // when its tick is the earliest.
    const Case cases[] = {
        {"after the same tick", ticks50to150, Pan(100, 2, 9), 0, 0, 2},
        {"before the same tick", ticks50to150, Pan(100, 2, 9), 0, 1, 1},
        {"first of all", ticks50to150, Pan(10, 2, 9), 0, 1, 0},
        {"past the tail", ticks50to150, Pan(150, 2, 9), 0, 0, 3},
        {"into an empty list", {}, Pan(150, 2, 9), 1, 1, 0},
        {"scan from the head", stateInside, Pan(150, 2, 9), 0, 0, 0},
        {"scan from the first state", stateInside, Pan(150, 2, 9), 1, 0, 2},
        {"no state event: appended", ticks50to150, Pan(10, 2, 9), 1, 0, 3},
    };
    for (const Case& c : cases) {
        CSessionList list;
        Fill(list, c.events);
        EXPECT_EQ(list.Insert(std::make_unique<E>(c.inserted), c.fromFirstState, c.beforeEqual),
                  c.position)
            << c.name;
        auto expected = c.events;
        // The same insertion on a plain vector gives the expected order, so both the returned
        // index and the real place are checked.
        expected.insert(expected.begin() + static_cast<long>(c.position), c.inserted);
        EXPECT_EQ(Describe(list), Describe(expected)) << c.name;
    }
}

TEST(SessionList, InsertAndAppendKeepTheCurrentEvent) {
    CSessionList list;
    list.Append(std::make_unique<E>(Pan(50, 1, 1)));
    EXPECT_EQ(list.Current(), nullptr);  // no seek yet
    Fill(list, {Pan(100, 1, 2), Pan(150, 1, 3)});
    // Positions are indexes, so an insertion ahead of the current event has to move them. Here 100
    // is at index 1; putting 60 before it makes that 2, and the current event stays the same.
    // Insertions behind it change nothing.
    list.Seek(100);
    ASSERT_EQ(list.CurrentPosition(), 1u);
    list.Insert(std::make_unique<E>(Pan(60, 2, 9)), 0, 0);
    EXPECT_EQ(list.CurrentPosition(), 2u);
    EXPECT_TRUE(list.Current()->SameEventAs(Pan(100, 1, 2)));
    list.Insert(std::make_unique<E>(Pan(120, 2, 9)), 0, 0);
    EXPECT_TRUE(list.Current()->SameEventAs(Pan(100, 1, 2)));
    list.Append(std::make_unique<E>(Pan(900, 2, 9)));
    EXPECT_TRUE(list.Current()->SameEventAs(Pan(100, 1, 2)));
}

TEST(SessionList, SeekFindsTheFirstEventToApply) {
    const std::vector<E> events = {Pan(0, 1, 1), Pan(0, 1, 2), Pan(480, 1, 3), Pan(960, 1, 4)};
    struct Case {
        uint32_t tick;
        std::optional<size_t> current, next;
    };
    // Seek takes the first event at or after the tick, and among equal ticks the one that comes
    // first in the list. For 481 that is the event at 960 with index 3, and as it is the last one
    // there is no next position.
    const Case cases[] = {
        {0, 0, 1},           {1, 2, 3}, {480, 2, 3}, {481, 3, std::nullopt}, {960, 3, std::nullopt},
        {961, 0, 1},  // later than every event: the head, not none
        {0xFFFFFFFFu, 0, 1},
    };
    CSessionList list;
    Fill(list, events);
    for (const Case& c : cases) {
        list.Seek(c.tick);
        EXPECT_EQ(list.CurrentPosition(), c.current) << c.tick;
        EXPECT_EQ(list.NextPosition(), c.next) << c.tick;
    }
    // Going back to the head needs an event to go to, so an empty list has no current event
    // whatever the tick.
    CSessionList empty;
    for (uint32_t tick : {0u, 10u}) {
        empty.Seek(tick);
        EXPECT_EQ(empty.Current(), nullptr);
        EXPECT_FALSE(empty.NextPosition().has_value());
    }
}

// Sixteen tracks driven by the real track operations; every call is written
// down. Track numbers past the last slot throw, so a stray one shows.
class FakeSong : public CPerformanceTarget, public CSessionSource {
  public:
    FakeSong() {
        // Every slot starts loaded and silent, with the word 0x0100. A test that needs an unloaded
        // track clears the bit itself.
        for (auto& state : states) state.SetLoaded();
        for (int i = 0; i < kPerformanceTracks; ++i) {
            // Pan and volume differ from track to track, so a mixed-up index shows. Pitch is 0 on
            // some tracks and not on others: track 7 gets 7 - 8 = -1, track 2 gets -6 and track 3
            // gets 0.
            pan[i] = 10 + i;
            volume[i] = 70 + i;
            pitch[i] = static_cast<int16_t>(i % 3 == 0 ? 0 : i - 8);
        }
    }

    uint16_t TrackStateWord(int track) const override { return states.at(track).GetValue(); }
    void StartTrack(int track) override { Op("start", track, &CTrackStateOps::Start); }
    void StopTrack(int track) override { Op("stop", track, &CTrackStateOps::Stop); }
    void KeyDown(int track) override { Op("keydown", track, &CTrackStateOps::KeyDown); }
    void KeyUp(int track) override { Op("keyup", track, &CTrackStateOps::KeyUp); }
    void Lock(int track) override { Op("lock", track, &CTrackStateOps::Lock); }
    void Unlock(int track) override { Op("unlock", track, &CTrackStateOps::Unlock); }
    void BreakOn(int track) override { Op("breakon", track, &CTrackStateOps::BreakOn); }
    void BreakOff(int track) override { Op("breakoff", track, &CTrackStateOps::BreakOff); }
    // The call is logged even when it changes nothing. The state is changed for a track with a
    // pitch, or for any track when the caller insists, so the log and the state word have to be
    // checked separately.
    void PitchEffectOn(int track, bool evenAtPitchZero) override {
        Note("fxon", track);
        if (evenAtPitchZero || pitch.at(track) != 0)
            CTrackStateOps::PitchEffectOn(states.at(track), playStates.at(track));
    }
    void PitchEffectOff(int track) override { Op("fxoff", track, &CTrackStateOps::PitchEffectOff); }
    // The song keeps the tempo as a float, and the log shows its whole part, so 127.5 would appear
    // as "tempo 127".
    void SetTempo(double bpm) override {
        tempo = static_cast<float>(bpm);
        Note("tempo", static_cast<int>(bpm));
    }
    // Just remembers the request; the tracks go on as they were. RecordChanges later learns of it
    // through StopRequested.
    void RequestStop(uint32_t tick) override {
        stopRequested = true;
        Note("requeststop", static_cast<int>(tick));
    }
    // Leaves no log entry, so the expected call lists stay limited to changes of sound; tests look
    // at the field instead.
    void SetCurrentTrack(int track) override { currentTrack = track; }
    void SetPan(int track, int value) override { Set("pan", pan, track, value); }
    void SetVolume(int track, int value) override { Set("volume", volume, track, value); }
    void SetPitch(int track, int value) override {
        Note("pitch", track);
        pitch.at(track) = static_cast<int16_t>(value);
    }
    bool ShowsPlayedTrack() const override { return false; }
    void ShowPlayedTrack(int track) override { Note("show", track); }

    float Tempo() const override { return tempo; }
    int TrackPan(int track) const override { return pan.at(track); }
    int TrackVolume(int track) const override { return volume.at(track); }
    int TrackPitch(int track) const override { return pitch.at(track); }
    bool StopRequested() const override { return stopRequested; }

    std::array<E, kPerformanceTracks> states;
    std::array<uint16_t, kPerformanceTracks> playStates{};
    std::array<int, kPerformanceTracks> pan{}, volume{};
    std::array<int16_t, kPerformanceTracks> pitch{};
    float tempo = 120.0f;
    bool stopRequested = false;
    int currentTrack = -1;
    // Counted apart from the log, so the count still works when keepCalls is off.
    size_t panCalls = 0;
    // Switched off for runs with tens of thousands of events, which would otherwise build a string
    // for each one.
    bool keepCalls = true;
    Calls calls;

  private:
    void Note(const char* name, int value) {
        if (keepCalls) calls.push_back(std::string(name) + " " + std::to_string(value));
    }
    // Logs the call first and then lets the real operation change the word and the play state, so
    // later playback decisions rest on genuine track states.
    void Op(const char* name, int track, CTrackStateChange (*op)(E&, uint16_t&)) {
        Note(name, track);
        op(states.at(track), playStates.at(track));
    }
    void Set(const char* name, std::array<int, kPerformanceTracks>& field, int track, int value) {
        if (std::string(name) == "pan") ++panCalls;
        Note(name, track);
        field.at(track) = value;
    }
};

TEST(SessionListPlayback, PlayUntilAppliesDueEventsAndStopsAfterTheLast) {
    CSessionList list;
    Fill(list, {Tempo(0, 120.0), State(0, 3, 0x0101), Pan(480, 3, 40), State(960, 3, 0x0103),
                State(960, 40, 0x0101), Tempo(970, 0.0)});
    FakeSong song;
    list.Seek(0);
    struct Step {
        uint32_t tick;
        int due;
        Calls calls;
    };
    // The result is 1 when an event was due, even if one of them had no effect. State events apply
    // just the difference: track 3 already plays when 0x0103 arrives at 960, so lock is called
    // without another start. The stop carries the tick passed to PlayUntil, 2000, and not the
    // marker's 970. Once the list has run out, a further call reports 0 and does not ask for the
    // stop again.
    const Step steps[] = {
        {0, 1, {"tempo 120", "start 3"}},
        {479, 0, {}},
        {960, 1, {"pan 3", "lock 3"}},  // the event of track 40 does nothing
        // The end marker asks for the stop, and so does the end of the list.
        {2000, 1, {"requeststop 2000", "requeststop 2000"}},
        {3000, 0, {}},
    };
    for (const Step& step : steps) {
        song.calls.clear();
        EXPECT_EQ(list.PlayUntil(song, step.tick), step.due) << step.tick;
        EXPECT_EQ(song.calls, step.calls) << step.tick;
    }
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(song.TrackStateWord(3), 0x0103);
    EXPECT_EQ(song.pan[3], 40);
}

TEST(SessionListPlayback, LastEventOfAnyTypeRequestsTheStop) {
    CSessionList list;
    Fill(list, {State(0, 2, 0x0101), Volume(480, 2, 55)});
    FakeSong song;
    // Seeking past tick 0 skips the state event without applying it, which is why no start shows
    // up in the calls.
    list.Seek(1);
    EXPECT_TRUE(list.Current()->SameEventAs(Volume(480, 2, 55)));
    EXPECT_EQ(list.PlayUntil(song, 500), 1);
    EXPECT_EQ(song.calls, (Calls{"volume 2", "requeststop 500"}));
    EXPECT_EQ(song.currentTrack, 2);
}

TEST(SessionListPlayback, EventsPerCallAreCapped) {
    constexpr size_t kEvents = 40000;
    CSessionList list;
    // A hundred events share each tick, so the last one is at 399 and all 40000 are due at tick
    // 1000. Whatever ends a call early is therefore the cap and not the tick.
    for (size_t i = 0; i < kEvents; ++i)
        list.Append(std::make_unique<E>(Pan(static_cast<int32_t>(i / 100), 1, int(i % 128))));
    struct Case {
        size_t most;
        size_t firstCall;
    };
    // The first count is a literal, so a change of kMostEventsPerPlay is noticed. With 32768
    // events in the first call, 7232 remain for the second; with 32767 it is 7233.
    for (const Case c : {Case{kMostEventsPerPlay, 32768}, Case{32767, 32767}}) {
        FakeSong song;
        song.keepCalls = false;
        list.Seek(0);
        EXPECT_EQ(list.PlayUntil(song, 1000, c.most), 1);
        EXPECT_EQ(song.panCalls, c.firstCall);
        // Reaching the cap is not the end of the list: no stop may be requested, and the current
        // event must be the first one not yet played so that the next call neither skips nor
        // repeats any.
        EXPECT_FALSE(song.stopRequested);
        EXPECT_EQ(list.CurrentPosition(), c.firstCall);
        EXPECT_EQ(list.PlayUntil(song, 1000, c.most), 1);
        EXPECT_EQ(song.panCalls, kEvents);
        EXPECT_TRUE(song.stopRequested);
        EXPECT_EQ(list.Current(), nullptr);
    }
}

TEST(SessionListPlayback, TrackStateAtTakesTheLastStateEventUpToTheTick) {
    CSessionList list;
    Fill(list, {State(0, 1, 0x0101), Pan(300, 1, 7), State(480, 1, 0x0113), State(960, 1, 0x0100),
                State(480, 4, 0x0001)});
    struct Case {
        int track;
        uint32_t tick;
        uint16_t word;
    };
    // The word of track 4 at 480 is stored after an event at 960, so the search may not end at the
    // first later tick. Tracks without a state event, and numbers outside the slots such as -1 and
    // 16, give 0.
    const Case cases[] = {
        {1, 0, 0x0101}, {1, 479, 0x0101}, {1, 480, 0x0113}, {1, 959, 0x0113}, {1, 960, 0x0100},
        {4, 479, 0},    {4, 480, 0x0001}, {2, 5000, 0},     {-1, 5000, 0},    {16, 5000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.TrackStateAt(c.track, c.tick), c.word) << c.track << " at " << c.tick;
}

TEST(SessionListPlayback, ApplyStateAtDrivesLoadedTracksIntoTheirWords) {
    CSessionList list;
    Fill(list, {
                   State(0, 1, 0x0101), State(0, 7, 0x011F),      // every modifier
                   State(0, 8, 0x0101), State(100, 8, 0x0100),    // stopped again
                   State(200, 4, 0x0001),                         // no loaded bit: left alone
                   State(480, 1, 0x0113), State(900, 9, 0x0101),  // later than the tick
               });
    FakeSong song;
    // Track 8 is already playing while its recorded word at 480 is silent, so it has to be
    // stopped. Track 4 loses its loaded bit to match the recorded word without one.
    CTrackStateOps::Start(song.states[8], song.playStates[8]);
    song.states[4].ClearLoaded();
    list.ApplyStateAt(song, 480);
    // Tracks are handled in ascending order, and within a track start comes first, then key, lock,
    // break and pitch effect. Track 9 has no word yet at 480, so it is left alone.
    EXPECT_EQ(song.calls, (Calls{"start 1", "keydown 1", "lock 1", "start 7", "keydown 7", "lock 7",
                                 "breakon 7", "fxon 7", "stop 8"}));
    EXPECT_EQ(song.TrackStateWord(1), 0x0113);
    EXPECT_EQ(song.TrackStateWord(7), 0x011F);  // track 7 has a pitch
    EXPECT_EQ(song.TrackStateWord(8), 0x0100);
    EXPECT_EQ(song.TrackStateWord(4), 0x0000);
    EXPECT_EQ(song.TrackStateWord(9), 0x0100);
}

// What the song does to start at 960: seek, take the states at 959, play up to 960.
TEST(SessionListPlayback, StartingInTheMiddle) {
    CSessionList list;
    Fill(list, {Tempo(0, 120.0), State(0, 2, 0x0101), State(480, 2, 0x0103), Pan(700, 2, 90),
                State(960, 5, 0x0101), Pan(1200, 5, 20), Tempo(1210, 0.0)});
    FakeSong song;
    list.Seek(960);
    // The states are taken one tick early so that the event at 960 is left to PlayUntil and is not
    // applied twice. Tempo and pan events from before the starting point are not replayed; track 2
    // gets its word 0x0103 as start and lock.
    list.ApplyStateAt(song, 959);
    EXPECT_EQ(list.PlayUntil(song, 960, 32767), 1);
    EXPECT_EQ(song.calls, (Calls{"start 2", "lock 2", "start 5"}));
    EXPECT_TRUE(list.Current()->SameEventAs(Pan(1200, 5, 20)));
}

TEST(SessionList, LengthSecondsAndByteEstimate) {
    struct Case {
        const char* name;
        std::vector<E> events;
        double startTempo;
        double seconds;
        uint32_t rate, bytesPerSample;
        int stereo;
        uint64_t bytes;
    };
    // At 120 beats a minute a second has 960 ticks, so 4800 ticks last 5 seconds, and 5 * 44100 *
    // 2 bytes * 2 channels = 882000. The byte estimate is built on the same length, so a quarter
    // of a second raised to one second gives 44100 * 2 = 88200. An empty list stays at 0 and is
    // not raised.
    const Case cases[] = {
        {"empty", {}, 120.0, 0.0, 44100, 2, 1, 0},
        {"end marker at 4800", {Tempo(4800, 0.0)}, 120.0, 5.0, 44100, 2, 1, 882000},
        {"mono", {Tempo(4800, 0.0)}, 120.0, 5.0, 22050, 1, 0, 110250},
        {"raised to one second", {Tempo(240, 0.0)}, 120.0, 1.0, 44100, 2, 0, 88200},
        // 1 s at 120, then 2 s at 60 up to the last event, whatever its type.
        {"tempo change",
         {Pan(100, 1, 5), Tempo(960, 60.0), Pan(1920, 1, 6)},
         120.0,
         3.0,
         44100,
         3,
         0,
         396900},
        // 441091.875 bytes a channel: truncated before the doubling.
        {"fraction", {Tempo(4801, 0.0)}, 120.0, 4801.0 / 960.0, 44100, 2, 1, 882182},
    };
    for (const Case& c : cases) {
        CSessionList list;
        Fill(list, c.events);
        EXPECT_DOUBLE_EQ(list.LengthSeconds(c.startTempo), c.seconds) << c.name;
        EXPECT_EQ(list.ByteEstimate(c.startTempo, c.rate, c.bytesPerSample, c.stereo), c.bytes)
            << c.name;
    }
}

TEST(SessionState, ResetCaptureAndCopy) {
    CSessionState state;
    // The first and the last slot stand for the range. The value -999 marks a setting not yet
    // captured and differs from the values the song holds, so a first recording sees each setting
    // as changed.
    for (int track : {0, 15}) {
        EXPECT_EQ(state.StateWord(track), 0);
        EXPECT_EQ(state.Pan(track), -999);
        EXPECT_EQ(state.Volume(track), -999);
        EXPECT_EQ(state.Pitch(track), -999);
    }
    EXPECT_EQ(state.Tempo(), 0.0f);
    EXPECT_EQ(state.GetVersion(), 1);

    FakeSong song;
    song.tempo = 133.25f;
    // 0x17F becomes 0x7F and, for the volume, 0x264 becomes 0x64. Pitch keeps its sign: track 2
    // reads back as -6.
    song.pan[3] = 0x17F;  // only the low 8 bits are kept
    song.volume[4] = 0x264;
    CTrackStateOps::Start(song.states[7], song.playStates[7]);
    state.Capture(song);
    EXPECT_EQ(state.Tempo(), 133.25f);
    EXPECT_EQ(state.Pan(3), 0x7F);
    EXPECT_EQ(state.Volume(4), 0x64);
    EXPECT_EQ(state.Pan(5), 15);
    EXPECT_EQ(state.Volume(5), 75);
    EXPECT_EQ(state.Pitch(2), -6);
    EXPECT_EQ(state.StateWord(7), 0x0101);
    EXPECT_EQ(state.StateWord(6), 0x0100);

    CSessionState copy;
    copy.CopyFrom(state);
    for (int track = 0; track < kPerformanceTracks; ++track) {
        EXPECT_EQ(copy.StateWord(track), state.StateWord(track));
        EXPECT_EQ(copy.Pan(track), state.Pan(track));
        EXPECT_EQ(copy.Volume(track), state.Volume(track));
        EXPECT_EQ(copy.Pitch(track), state.Pitch(track));
    }
    EXPECT_EQ(copy.Tempo(), state.Tempo());
    state.Reset();
    EXPECT_EQ(state.Pan(3), -999);
    EXPECT_EQ(state.Tempo(), 0.0f);
}

TEST(SessionState, RecordingCycleAppendsTheChanges) {
    FakeSong song;
    CTrackStateOps::Start(song.states[2], song.playStates[2]);
    song.states[9].ClearLoaded();
    CTrackStateOps::Start(song.states[9], song.playStates[9]);  // playing, slot bits clear
    CSessionList list;
    CSessionState current, previous;

    list.Clear();
    previous.Reset();
    // RecordChanges takes the new snapshot itself and appends what differs from the previous one.
    // The caller then has to copy current into previous; without that step the next call would
    // append the same changes again.
    current.RecordChanges(0, song, previous, list);
    previous.CopyFrom(current);
    // The tempo, 48 settings, and state events for tracks 2 and 9 only.
    ASSERT_EQ(list.Count(), 1u + 48u + 2u);
    EXPECT_TRUE(list.EventAt(0).SameEventAs(Tempo(0, 120.0)));
    EXPECT_EQ(list.TrackStateAt(2, 0), 0x0101);
    EXPECT_EQ(list.TrackStateAt(9, 0), 0x0001);
    // All of these events are at tick 0, so the list does not count as a performance yet.
    EXPECT_EQ(list.IsEmpty(), 1);

    // Nothing changed in the song since the last snapshot, so nothing is appended.
    current.RecordChanges(240, song, previous, list);
    previous.CopyFrom(current);
    EXPECT_EQ(list.Count(), 51u);

    song.pan[5] = 99;
    CTrackStateOps::Lock(song.states[2], song.playStates[2]);
    current.RecordChanges(480, song, previous, list);
    previous.CopyFrom(current);
    ASSERT_EQ(list.Count(), 53u);
    // State events come before settings within one call, even though the pan was changed first
    // here.
    EXPECT_TRUE(list.EventAt(51).SameEventAs(State(480, 2, 0x0103)));
    EXPECT_TRUE(list.EventAt(52).SameEventAs(Pan(480, 5, 99)));

    // With a stop requested, the recording closes itself: both playing tracks get a silent word at
    // the current tick, and the end marker follows 10 ticks later, at 970. Track 9 is closed with
    // 0x0100 although its recorded word had no loaded bit.
    song.stopRequested = true;
    current.RecordChanges(960, song, previous, list);
    ASSERT_EQ(list.Count(), 56u);
    EXPECT_TRUE(list.EventAt(53).SameEventAs(State(960, 2, 0x0100)));
    EXPECT_TRUE(list.EventAt(54).SameEventAs(State(960, 9, 0x0100)));
    EXPECT_TRUE(list.EventAt(55).SameEventAs(Tempo(970, 0.0)));
    EXPECT_TRUE(list.AssertValid());
    EXPECT_DOUBLE_EQ(list.LengthSeconds(120.0), 970.0 / 960.0);
}

TEST(SessionState, StoresNothingButItsClassTag) {
    CSessionState state;
    FakeSong song;
    state.Capture(song);
    const auto bytes = StoreBytes([&](CArchive& ar) { ar.WriteObject(&state); });
    EXPECT_EQ(bytes, Bytes().classTag("CSessionState", 1).data);
    std::unique_ptr<CSessionState> back;
    EXPECT_EQ(LoadBytes(bytes, [&](CArchive& ar) { back.reset(ar.ReadObjectOf<CSessionState>()); }),
              0u);
    ASSERT_TRUE(back);
    // The captured values are not stored, so the loaded object is in its reset state.
    EXPECT_EQ(back->Pan(0), -999);
}

TEST(SongMarkerStoredForm, VersionPositionName) {
    const CSongMarker marker(-1440, "Drop");
    const auto bytes = StoreBytes([&](CArchive& ar) { ar.WriteObject(&marker); });
    // The position is signed and is stored as its 32-bit two's complement: -1440 becomes
    // 0xFFFFFA60. The name follows with its length in one byte.
    const auto expected =
        Bytes().classTag("CSongMarker", 1).u16(1).u32(0xFFFFFA60u).u8(4).text("Drop").data;
    EXPECT_EQ(bytes, expected);

    std::unique_ptr<CSongMarker> back;
    EXPECT_EQ(LoadBytes(bytes, [&](CArchive& ar) { back.reset(ar.ReadObjectOf<CSongMarker>()); }),
              0u);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetVersion(), 1);
    EXPECT_EQ(back->GetPosition(), -1440);
    EXPECT_EQ(back->GetName(), "Drop");

    ExpectEndOfFileAtEveryCut(bytes, [](CArchive& ar) { delete ar.ReadObjectOf<CSongMarker>(); });
}

TEST(SongMarkerStoredForm, OtherVersionReadsNothingAfterTheWord) {
    // Only the version word is consumed. The position with 4 bytes, the length byte and the 4
    // letters remain, which makes the 9 unread bytes expected below; the marker keeps position 0
    // and an empty name.
    const auto bytes = Bytes().classTag("CSongMarker", 1).u16(2).u32(480).u8(4).text("Drop").data;
    std::unique_ptr<CSongMarker> back;
    EXPECT_EQ(LoadBytes(bytes, [&](CArchive& ar) { back.reset(ar.ReadObjectOf<CSongMarker>()); }),
              9u);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetVersion(), 2);
    EXPECT_EQ(back->GetPosition(), 0);
    EXPECT_EQ(back->GetName(), "");
}

}  // namespace
}  // namespace korvan
