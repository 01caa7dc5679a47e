/*
 * Checks how a live performance becomes a list of timed events and how that list drives the tracks
 * again. Recording compares two snapshots of the sixteen tracks and emits an event for each
 * difference; playback walks the list with a cursor and calls a CPerformanceTarget. The fake
 * target here logs the calls and also runs the real state operations, so the tests can check both
 * the order of the calls and the state words they leave. In those words 0x0100 is loaded, 0x0200
 * selected, 0x01 playing, 0x02 locked, 0x04 break, 0x08 pitch effect and 0x10 key held.
 */
#include "Engine/performance_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace korvan {
namespace {

using E = CKorvanEvent;
using Calls = std::vector<std::string>;

// Sixteen tracks driven by the real track operations; every call is written down.
class FakeSong : public CPerformanceTarget {
  public:
    // Tracks start loaded and silent, with word 0x0100 and play state 4, the same pair that the
    // silent cases below set up. Pitch 0 matters too: it keeps a plain PitchEffectOn from having
    // an effect.
    FakeSong() {
        for (auto& state : states) state.SetLoaded();
        playStates.fill(4);
        pitch.fill(0);
    }

    uint16_t TrackStateWord(int track) const override { return states[track].GetValue(); }
    void StartTrack(int track) override { Op("start", track, &CTrackStateOps::Start); }
    void StopTrack(int track) override { Op("stop", track, &CTrackStateOps::Stop); }
    void KeyDown(int track) override { Op("keydown", track, &CTrackStateOps::KeyDown); }
    void KeyUp(int track) override { Op("keyup", track, &CTrackStateOps::KeyUp); }
    void Lock(int track) override { Op("lock", track, &CTrackStateOps::Lock); }
    void Unlock(int track) override { Op("unlock", track, &CTrackStateOps::Unlock); }
    void BreakOn(int track) override { Op("breakon", track, &CTrackStateOps::BreakOn); }
    void BreakOff(int track) override { Op("breakoff", track, &CTrackStateOps::BreakOff); }
    // The two forms are logged differently, "fxon!" when the effect is forced at pitch zero and
    // "fxon" otherwise. The plain form is logged even when pitch 0 keeps it from changing the
    // state, so a call in the log does not prove that bit 0x08 was set.
    void PitchEffectOn(int track, bool evenAtPitchZero) override {
        calls.push_back((evenAtPitchZero ? "fxon! " : "fxon ") + std::to_string(track));
        if (evenAtPitchZero || pitch[track] != 0)
            CTrackStateOps::PitchEffectOn(states[track], playStates[track]);
    }
    void PitchEffectOff(int track) override { Op("fxoff", track, &CTrackStateOps::PitchEffectOff); }
    void SetTempo(double bpm) override { calls.push_back("tempo " + std::to_string(bpm)); }
    void RequestStop(uint32_t tick) override {
        calls.push_back("requeststop " + std::to_string(tick));
    }
    void SetCurrentTrack(int track) override {
        calls.push_back("current " + std::to_string(track));
    }
    void SetPan(int track, int value) override { Set("pan", track, value); }
    void SetVolume(int track, int value) override { Set("volume", track, value); }
    void SetPitch(int track, int value) override { Set("pitch", track, value); }
    bool ShowsPlayedTrack() const override { return showPlayed; }
    void ShowPlayedTrack(int track) override { calls.push_back("show " + std::to_string(track)); }

    // The snapshot the recorder would take.
    CSessionStateSnapshot Capture(float tempo) const {
        CSessionStateSnapshot s;
        s.tempo = tempo;
        for (int i = 0; i < kPerformanceTracks; ++i) {
            s.stateWord[i] = states[i].GetValue();
            // Pan and volume depend only on the track number, so over a series of captures they
            // are recorded once and later events come from the state words.
            s.pan[i] = static_cast<int16_t>(10 + i);
            s.volume[i] = static_cast<int16_t>(70 + i);
            s.pitch[i] = pitch[i];
        }
        return s;
    }

    // The live state of a track is held as an event because the track operations change the state
    // bits of an event in place.
    std::array<E, kPerformanceTracks> states;
    std::array<uint16_t, kPerformanceTracks> playStates{};
    std::array<int16_t, kPerformanceTracks> pitch{};
    bool showPlayed = false;
    Calls calls;

  private:
    // Logs the call first and then runs the real operation on both the state word and the play
    // state, which have to change together.
    void Op(const char* name, int track, CTrackStateChange (*op)(E&, uint16_t&)) {
        calls.push_back(std::string(name) + " " + std::to_string(track));
        op(states[track], playStates[track]);
    }
    // Only logs: the pitch array is left alone, so a played pitch event does not change what
    // PitchEffectOn does later. Tests that need a pitch set it in the array themselves.
    void Set(const char* name, int track, int value) {
        calls.push_back(std::string(name) + " " + std::to_string(track) + " " +
                        std::to_string(value));
    }
};

std::vector<E> Record(uint32_t tick, const CSessionStateSnapshot& current,
                      const CSessionStateSnapshot& previous, bool stopPending = false) {
    std::vector<E> out;
    RecordSnapshotChanges(tick, current, previous, stopPending,
                          [&](const E& e) { out.push_back(e); });
    return out;
}

void ExpectEvents(const std::vector<E>& got, const std::vector<E>& want) {
    // The size check must stop the helper, since the loop would otherwise read past the end of the
    // shorter list. It ends only this helper, and the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].SameEventAs(want[i]))
            << "event " << i << ": type " << got[i].GetType() << " track " << got[i].GetTrack()
            << " value " << got[i].GetValue() << " ticks " << got[i].GetTicks() << ", want type "
            << want[i].GetType() << " track " << want[i].GetTrack() << " value "
            << want[i].GetValue() << " ticks " << want[i].GetTicks();
    }
}

// A mix of slots: empty, loaded and silent, playing in several ways, selected.
CSessionStateSnapshot ShapedSnapshot() {
    CSessionStateSnapshot s;
    s.tempo = 126.5f;
    const uint16_t words[kPerformanceTracks] = {0x0100, 0x0000, 0x0101, 0x0113, 0x0200, 0x0300,
                                                0x0107, 0x0100, 0x0000, 0x0119, 0x0100, 0x0100,
                                                0x0100, 0x0301, 0x0100, 0x0000};
    // The settings differ from track to track, so a value recorded for the wrong track shows. Pan
    // runs from 0 to 120, volume from 100 down to 55, and pitch from -24 to 21, which covers
    // negative values.
    for (int i = 0; i < kPerformanceTracks; ++i) {
        s.stateWord[i] = words[i];
        s.pan[i] = static_cast<int16_t>(i * 8);
        s.volume[i] = static_cast<int16_t>(100 - i * 3);
        s.pitch[i] = static_cast<int16_t>(i * 3 - 24);
    }
    return s;
}

TEST(SessionStateSnapshot, ResetMarksEverySettingUnset) {
    CSessionStateSnapshot s = ShapedSnapshot();
    s.Reset();
    EXPECT_EQ(s.tempo, 0.0f);
    for (int i = 0; i < kPerformanceTracks; ++i) {
        EXPECT_EQ(s.stateWord[i], 0);
        // -999 lies outside the values used for settings, so a real 0 still differs from "unset"
        // and gets recorded by the first comparison.
        EXPECT_EQ(s.pan[i], -999);
        EXPECT_EQ(s.volume[i], -999);
        EXPECT_EQ(s.pitch[i], -999);
    }
}

TEST(PerformanceRecording, FirstComparisonAtTickZero) {
    const CSessionStateSnapshot current = ShapedSnapshot();
    const CSessionStateSnapshot previous;
    std::vector<E> want{E(0, E::typeTempo, 126.5)};
    // Empty (1, 8, 15) and loaded-and-silent tracks, selected or not (0, 5, 7, 10, 11, 12,
    // 14), open without a state event; track 4 is selected but holds no track data.
    const std::vector<uint16_t> withState{2, 3, 4, 6, 9, 13};
    // For each track the order is state, pan, volume, pitch, after the single tempo event at the
    // front.
    for (uint16_t i = 0; i < kPerformanceTracks; ++i) {
        if (std::find(withState.begin(), withState.end(), i) != withState.end())
            want.emplace_back(0, E::typeState, i, current.stateWord[i]);
        want.emplace_back(0, E::typePan, i, current.pan[i]);
        want.emplace_back(0, E::typeVolume, i, current.volume[i]);
        want.emplace_back(0, E::typePitch, i, current.pitch[i]);
    }
    const auto got = Record(0, current, previous);
    // One tempo event, 16 tracks with 3 settings each, and 6 state events make 55.
    EXPECT_EQ(got.size(), 1u + 48u + 6u);
    ExpectEvents(got, want);
    // Pitches must survive being stored as event values with their sign. The last event is the
    // pitch of track 15, 15 * 3 - 24 = 21; index 3 is that of track 0, which has no state event
    // before its pan and volume.
    EXPECT_EQ(got[got.size() - 1].GetSignedValue(), 21);
    EXPECT_EQ(got[3].GetSignedValue(), -24);
}

// The word 0x0100 is left out only at tick 0. Later it has to be written, or the stop of track 2
// would be lost on playback. Track 7 differs only in the selected bit, and that is recorded as
// well.
TEST(PerformanceRecording, LoadedSilentTrackIsRecordedAfterTickZero) {
    CSessionStateSnapshot previous = ShapedSnapshot();
    CSessionStateSnapshot current = previous;
    current.stateWord[2] = 0x0100;  // track 2 stops
    current.stateWord[7] = 0x0300;  // track 7 is selected
    ExpectEvents(Record(35, current, previous),
                 {E(35, E::typeState, 2, 0x0100), E(35, E::typeState, 7, 0x0300)});
}

// The fields are changed here in a mixed order, but the events come out with the tempo first and
// then by track number, and within track 3 as state, pan and volume. Comparing a snapshot with
// itself gives no events.
TEST(PerformanceRecording, ChangesInTempoThenTrackOrder) {
    const CSessionStateSnapshot previous = ShapedSnapshot();
    CSessionStateSnapshot current = previous;
    current.tempo = 90.0f;
    current.pitch[12] = 5;
    current.volume[3] = 0;
    current.stateWord[3] = 0x0103;
    current.pan[3] = 127;
    current.stateWord[14] = 0x0111;
    ExpectEvents(Record(1234, current, previous),
                 {E(1234, E::typeTempo, 90.0), E(1234, E::typeState, 3, 0x0103),
                  E(1234, E::typePan, 3, 127), E(1234, E::typeVolume, 3, 0),
                  E(1234, E::typePitch, 12, 5), E(1234, E::typeState, 14, 0x0111)});
    EXPECT_TRUE(Record(1235, current, current).empty());
}

// With a stop pending, each playing track gets a closing 0x0100 at the current tick, even though
// its word has not changed. The end marker is a tempo of 0 placed 10 ticks later, at 9610 here, so
// that it sorts after the closing events. Track 13 goes from 0x0301 to 0x0100, so the selected bit
// is dropped too.
TEST(PerformanceRecording, StopPendingClosesPlayingTracksThenEndMarker) {
    CSessionStateSnapshot previous = ShapedSnapshot();
    CSessionStateSnapshot current = previous;
    current.volume[0] = 55;
    // Playing tracks of the shaped snapshot: 2, 3, 6, 9, 13.
    ExpectEvents(Record(9600, current, previous, true),
                 {E(9600, E::typeVolume, 0, 55), E(9600, E::typeState, 2, 0x0100),
                  E(9600, E::typeState, 3, 0x0100), E(9600, E::typeState, 6, 0x0100),
                  E(9600, E::typeState, 9, 0x0100), E(9600, E::typeState, 13, 0x0100),
                  E(9610, E::typeTempo, 0.0)});

    // With no track playing, only the end marker is written, at 50 + 10 = 60.
    CSessionStateSnapshot silent;
    silent.tempo = 120.0f;
    ExpectEvents(Record(50, silent, silent, true), {E(60, E::typeTempo, 0.0)});
}

// A new event goes behind those already at its tick, so events of one tick keep the order in which
// they were inserted. For tick 100 the answer is index 3, after both events at 100, and past the
// last tick it is the end of the list.
TEST(PerformanceList, InsertionGoesAfterSameAndSmallerTicks) {
    const std::vector<E> list{E(50, E::typePan, 0, 1), E(100, E::typePan, 0, 2),
                              E(100, E::typePan, 0, 3), E(150, E::typePan, 0, 4)};
    struct Case {
        int32_t ticks;
        long index;
    };
    for (const Case& c : {Case{0, 0}, Case{50, 1}, Case{99, 1}, Case{100, 3}, Case{149, 3},
                          Case{150, 4}, Case{4800, 4}}) {
        EXPECT_EQ(InsertionPoint(list.begin(), list.end(), c.ticks) - list.begin(), c.index)
            << c.ticks;
    }
    const std::vector<E> empty;
    EXPECT_EQ(InsertionPoint(empty.begin(), empty.end(), 5), empty.end());
}

// An event carries the whole wanted word, and playback works out the calls from the difference to
// the live word. Bit 0x01 decides first: if neither word has it, nothing happens, even for 0x011E;
// if only the live word has it, one stop is enough whatever other bits are set; if only the event
// has it, the track is started afresh.
TEST(PerformancePlayback, StateEventDrivesTheTrack) {
    struct Case {
        const char* name;
        uint16_t live;
        uint16_t playState;
        uint16_t event;
        Calls calls;
        uint16_t after;
    };
    // A fresh start with the key held goes through start, stop and keydown. In "fresh start
    // everything" the result is 0x0117 and not 0x011F, because the fake's pitch is 0 and the plain
    // fxon does nothing. In "all off" the key goes up on an unlocked track, which silences it: the
    // word ends at 0x0100 although the event says 0x0101, and no breakoff or fxoff follows. A
    // locked track keeps playing when its key goes up, as "lock then release the key" shows.
    const Case cases[] = {
        {"neither playing", 0x0100, 4, 0x0100, {}, 0x0100},
        {"silent event on silent track", 0x0100, 4, 0x011E, {}, 0x0100},
        {"start", 0x0100, 4, 0x0101, {"start 6"}, 0x0101},
        {"start locked", 0x0100, 4, 0x0103, {"start 6", "lock 6", "lock 6"}, 0x0103},
        {"fresh start held", 0x0100, 4, 0x0111, {"start 6", "stop 6", "keydown 6"}, 0x0111},
        {"fresh start everything",
         0x0100,
         4,
         0x011F,
         {"start 6", "lock 6", "stop 6", "keydown 6", "lock 6", "breakon 6", "fxon 6"},
         0x0117},
        {"stop however many bits", 0x011F, 1, 0x0100, {"stop 6"}, 0x0100},
        {"stop on a word without loaded", 0x0101, 1, 0x0000, {"stop 6"}, 0x0100},
        {"lock then release the key", 0x0111, 1, 0x0103, {"lock 6", "keyup 6"}, 0x0103},
        {"unlock and break, fx at pitch zero",
         0x0103,
         1,
         0x010D,
         {"unlock 6", "breakon 6", "fxon! 6"},
         0x010D},
        {"all off", 0x011F, 1, 0x0101, {"unlock 6", "keyup 6"}, 0x0100},
        {"break off and fx off", 0x010F, 7, 0x0103, {"breakoff 6", "fxoff 6"}, 0x0103},
        {"same word", 0x0113, 1, 0x0113, {}, 0x0113},
    };
    for (const auto& c : cases) {
        FakeSong song;
        E live(0, E::typeState, 6, c.live);
        // Word and play state are set as a pair, since the operations read and change both.
        song.states[6] = live;
        song.playStates[6] = c.playState;
        int shown = -1;
        ApplyPerformanceEvent(E(480, E::typeState, 6, c.event), 480, song, shown);
        EXPECT_EQ(song.calls, c.calls) << c.name;
        EXPECT_EQ(song.states[6].GetValue(), c.after) << c.name;
        EXPECT_EQ(shown, -1) << c.name;
    }
}

TEST(PerformancePlayback, FreshStartWithPitchTurnsEffectOn) {
    FakeSong song;
    // A nonzero pitch is what lets the plain fxon work: here bit 0x08 does end up in the word,
    // unlike in the fresh start at pitch 0 above.
    song.pitch[6] = -5;
    int shown = -1;
    ApplyPerformanceEvent(E(0, E::typeState, 6, 0x0119), 0, song, shown);
    EXPECT_EQ(song.calls, (Calls{"start 6", "stop 6", "keydown 6", "fxon 6"}));
    EXPECT_EQ(song.states[6].GetValue(), 0x0119);
    EXPECT_EQ(song.playStates[6], 0);
}

TEST(PerformancePlayback, TempoPanVolumePitchEvents) {
    struct Case {
        E event;
        Calls calls;
    };
    // A tempo of 0 is the end marker and asks for a stop at the tick passed to the call, 77, not
    // at the event's own tick 10. Pan, volume and pitch make their track the current one before
    // setting the value.
    const Case cases[] = {
        {E(10, E::typeTempo, 133.5), {"tempo 133.500000"}},
        {E(10, E::typeTempo, 0.0), {"requeststop 77"}},
        {E(10, E::typePan, 4, 127), {"current 4", "pan 4 127"}},
        {E(10, E::typeVolume, 15, 88), {"current 15", "volume 15 88"}},
        {E(10, E::typePitch, 0, -7), {"current 0", "pitch 0 -7"}},
        // Outside input: no slot 16 or above, no type 0 or 6.
        {E(10, E::typePan, 16, 50), {}},
        {E(10, E::typeState, 300, 0x0101), {}},
        {E(10, 0, 1, 1), {}},
        {E(10, 6, 1, 1), {}},
    };
    for (const auto& c : cases) {
        FakeSong song;
        song.showPlayed = false;
        int shown = -1;
        ApplyPerformanceEvent(c.event, 77, song, shown);
        EXPECT_EQ(song.calls, c.calls) << "type " << c.event.GetType();
    }
}

TEST(PerformancePlayback, ShowsThePlayedTrackWhenItChanges) {
    const std::vector<E> list{
        E(0, E::typePan, 3, 40),       E(0, E::typeVolume, 3, 80),
        E(0, E::typeState, 5, 0x0100),  // silent: not shown
        E(0, E::typeState, 5, 0x0101), E(0, E::typeTempo, 120.0),
        E(0, E::typePitch, 0, 2),
    };
    // A track is shown only when it differs from the one shown last, so the second event of track
    // 3 adds no "show". The tempo event counts as track 0: "show 0" comes before its tempo call,
    // and the pitch event on track 0 after it shows nothing new. The closing "requeststop 0" comes
    // from reaching the end of the list.
    FakeSong song;
    song.showPlayed = true;
    CPerformanceCursor cursor;
    PlayPerformanceUntil(list, cursor, 0, song);
    EXPECT_EQ(song.calls, (Calls{"show 3", "current 3", "pan 3 40", "current 3", "volume 3 80",
                                 "show 5", "start 5", "show 0", "tempo 120.000000", "current 0",
                                 "pitch 0 2", "requeststop 0"}));
    EXPECT_EQ(cursor.shownTrack, 0);

    FakeSong quiet;
    CPerformanceCursor other;
    PlayPerformanceUntil(list, other, 0, quiet);
    // rfind with position 0 matches only at the start of the string, so this tests for a prefix.
    for (const auto& call : quiet.calls) EXPECT_NE(call.rfind("show", 0), 0u) << call;
}

TEST(PerformancePlayback, OnePassTakesOneChangeOfAKindPerTrackAndTick) {
    // Track 1 started and stopped at tick 5 (two live passes), its pan set
    // twice at 5, other tracks and kinds between; at tick 6 (a new tick, so
    // in the same pass) stopped again and the end.
    const std::vector<E> list{E(5, E::typeState, 1, 0x0101), E(5, E::typePan, 1, 10),
                              E(5, E::typeState, 2, 0x0101), E(5, E::typeState, 1, 0x0100),
                              E(5, E::typePan, 1, 20),       E(6, E::typeState, 1, 0x0100),
                              E(6, E::typeTempo, 0.0)};
    FakeSong song;
    CPerformanceCursor cursor;
    const size_t passEnds[] = {3, 7};
    // The first pass stops before index 3, the second state event of track 1 at tick 5, and
    // reports events held back. The second pass takes the rest up to 7: its two state events for
    // track 1 lie at ticks 5 and 6, so they do not collide.
    for (size_t end : passEnds) {
        const CPlayUntilResult r = PlayPerformanceUntil(list, cursor, 6, song, 100, true);
        EXPECT_EQ(cursor.current, end);
        EXPECT_EQ(r.heldBack, end < list.size()) << end;
    }
    // Without passes everything due goes at once.
    CPerformanceCursor all;
    FakeSong once;
    EXPECT_FALSE(PlayPerformanceUntil(list, all, 6, once).heldBack);
    EXPECT_EQ(all.current, list.size());
}

TEST(PerformancePlayback, PlaysUpToTheTickAndEndsAfterTheLast) {
    const std::vector<E> list{E(0, E::typePan, 1, 10), E(0, E::typePan, 2, 20),
                              E(10, E::typePan, 3, 30), E(20, E::typeTempo, 0.0)};
    FakeSong song;
    CPerformanceCursor cursor;

    // Only the two events at tick 0 are due by 5. At 9 nothing is due, but the list is not used
    // up, so ended stays false.
    auto r = PlayPerformanceUntil(list, cursor, 5, song);
    EXPECT_TRUE(r.anyDue);
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(cursor.current, 2u);

    song.calls.clear();
    r = PlayPerformanceUntil(list, cursor, 9, song);
    EXPECT_FALSE(r.anyDue);
    EXPECT_FALSE(r.ended);
    EXPECT_TRUE(song.calls.empty());

    r = PlayPerformanceUntil(list, cursor, 25, song);
    EXPECT_TRUE(r.anyDue);
    EXPECT_TRUE(r.ended);
    // The stop is requested twice, once by the tempo 0 marker and once for reaching the end of the
    // list, both with the current tick 25 and not the marker's 20.
    EXPECT_EQ(song.calls, (Calls{"current 3", "pan 3 30", "requeststop 25", "requeststop 25"}));

    song.calls.clear();
    // Once the list is used up, later calls still report ended but must not ask for the stop
    // again.
    r = PlayPerformanceUntil(list, cursor, 30, song);
    EXPECT_FALSE(r.anyDue);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(song.calls.empty());
}

TEST(PerformancePlayback, AtMostTheGivenNumberOfEventsPerCall) {
    // One event more than a single call may take, so the first call has to leave exactly one for
    // the second.
    std::vector<E> list(kMostEventsPerPlay + 1, E(0, E::typeVolume, 7, 64));
    FakeSong song;
    CPerformanceCursor cursor;
    auto r = PlayPerformanceUntil(list, cursor, 0, song);
    EXPECT_EQ(cursor.current, kMostEventsPerPlay);
    EXPECT_FALSE(r.ended);
    // Each volume event makes two calls, "current" and "volume".
    EXPECT_EQ(song.calls.size(), 2 * kMostEventsPerPlay);
    r = PlayPerformanceUntil(list, cursor, 0, song);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(cursor.current, list.size());
    EXPECT_EQ(song.calls.back(), "requeststop 0");

    CPerformanceCursor small;
    FakeSong other;
    const std::vector<E> five(5, E(3, E::typePan, 1, 9));
    // With a limit of 2 the five events go as 2, 2 and 1, and only the call that takes the last
    // one reports ended.
    EXPECT_FALSE(PlayPerformanceUntil(five, small, 3, other, 2).ended);
    EXPECT_EQ(small.current, 2u);
    EXPECT_FALSE(PlayPerformanceUntil(five, small, 3, other, 2).ended);
    EXPECT_TRUE(PlayPerformanceUntil(five, small, 3, other, 2).ended);
    EXPECT_EQ(small.current, 5u);
}

TEST(PerformancePlayback, TrackStatesFromTheLastStateEventAtOrBefore) {
    const std::vector<E> list{
        E(0, E::typeState, 1, 0x0101),   E(100, E::typeState, 1, 0x0113),
        E(100, E::typePan, 1, 5),        E(101, E::typeState, 1, 0x0100),
        E(50, E::typeState, 2, 0x0103),  E(200, E::typeState, 3, 0x0101),
        E(10, E::typeState, 99, 0x0101),  // no such track
    };
    // The tick itself counts, so track 1 reads 0x0113 at 100 and 0x0101 at 99. Track 2 has its
    // event at 50 listed after one at 101, so the search cannot stop at the first later tick. A
    // track without an event by then, such as track 3, reads 0.
    const auto at100 = TrackStatesAt(list, 100);
    EXPECT_EQ(at100[1], 0x0113);
    EXPECT_EQ(at100[2], 0x0103);
    EXPECT_EQ(at100[3], 0);
    EXPECT_EQ(TrackStatesAt(list, 101)[1], 0x0100);
    EXPECT_EQ(TrackStatesAt(list, 99)[1], 0x0101);
}

TEST(PerformancePlayback, StartingInTheMiddleDrivesLoadedTracks) {
    struct Case {
        uint16_t word;
        Calls calls;
        uint16_t after;
    };
    // Unlike a live event, a jump does not compare with what the track is doing: 0x0101 calls
    // start though the track already plays, and the key held before the jump stays in the word,
    // giving 0x0111. A word of 0x0100 always stops. The last case ends at 0x0117 because its plain
    // fxon has no effect at pitch 0.
    const Case cases[] = {
        {0x0000, {}, 0x0111},  // no event: left alone
        {0x0201, {}, 0x0111},  // without loaded: left alone
        {0x0100, {"stop 8"}, 0x0100},
        {0x0101, {"start 8"}, 0x0111},
        {0x011F, {"start 8", "keydown 8", "lock 8", "breakon 8", "fxon 8"}, 0x0117},
    };
    for (const auto& c : cases) {
        FakeSong song;
        song.states[8] = E(0, E::typeState, 8, 0x0111);  // held before the jump
        song.playStates[8] = 1;
        std::array<uint16_t, kPerformanceTracks> words{};
        words[8] = c.word;
        ApplyTrackStates(words, song);
        EXPECT_EQ(song.calls, c.calls) << std::hex << c.word;
        EXPECT_EQ(song.states[8].GetValue(), c.after) << std::hex << c.word;
    }
}

TEST(PerformancePlayback, StartAtTickZeroTakesNoStates) {
    const std::vector<E> list{E(0, E::typeState, 4, 0x0103), E(960, E::typeState, 4, 0x0100)};
    FakeSong song;
    CPerformanceCursor cursor;
    StartPerformanceAt(list, cursor, 0, song);
    // At tick 0 the event itself is played, with the same calls as the "start locked" case,
    // including the second lock. A start further in takes the gathered states instead, which lock
    // once.
    EXPECT_EQ(song.calls, (Calls{"start 4", "lock 4", "lock 4"}));

    FakeSong later;
    CPerformanceCursor seeked;
    seeked.current = 1;  // the list has placed playback at the first event at or after 480
    StartPerformanceAt(list, seeked, 480, later);
    EXPECT_EQ(later.calls, (Calls{"start 4", "lock 4"}));
    // The cursor stays at 1 because the event at 960 is not yet due at 480; the caller has to
    // place it before starting.
    EXPECT_EQ(seeked.current, 1u);
}

// What is recorded live comes back the same, tick by tick.
TEST(PerformancePlayback, RecordedStatesReplay) {
    struct Step {
        uint32_t tick;
        int track;
        const char* op;
    };
    const Step script[] = {
        {0, 2, "keydown"},    {0, 4, "start"},     {3, 2, "lock"},    {5, 2, "keyup"},
        {5, 9, "keydown"},    {8, 9, "breakon"},   {9, 2, "breakon"}, {12, 2, "breakoff"},
        {12, 9, "keyup"},     {14, 2, "fxon"},     {15, 4, "lock"},   {15, 4, "keydown"},
        {16, 4, "keyup"},     {17, 2, "keydown"},  {18, 2, "unlock"}, {20, 2, "keyup"},
        {21, 11, "keydown"},  {22, 11, "breakon"}, {23, 11, "lock"},  {24, 11, "keyup"},
        {25, 11, "breakoff"}, {26, 4, "stop"},
    };
    FakeSong live;
    // Both songs need this pitch, because the fxon at tick 14 would otherwise leave bit 0x08 unset
    // in one of them.
    live.pitch[2] = 3;
    auto perform = [](FakeSong& song, const Step& s) {
        const std::string op = s.op;
        if (op == "keydown") song.KeyDown(s.track);
        if (op == "keyup") song.KeyUp(s.track);
        if (op == "start") song.StartTrack(s.track);
        if (op == "stop") song.StopTrack(s.track);
        if (op == "lock") song.Lock(s.track);
        if (op == "unlock") song.Unlock(s.track);
        if (op == "breakon") song.BreakOn(s.track);
        if (op == "breakoff") song.BreakOff(s.track);
        if (op == "fxon") song.PitchEffectOn(s.track, false);
    };

    std::vector<E> list;
    std::vector<std::array<uint16_t, kPerformanceTracks>> liveWords;
    CSessionStateSnapshot previous;
    size_t next = 0;
    // The script has to be in tick order, as next only moves forward, and the size test comes
    // first so that script is not read past its end.
    for (uint32_t tick = 0; tick <= 30; ++tick) {
        while (next < std::size(script) && script[next].tick == tick) perform(live, script[next++]);
        // The snapshot is taken after the operations of the tick, so the lock and keydown of track
        // 4 at tick 15 reach the recorder as one changed word.
        const CSessionStateSnapshot current = live.Capture(120.0f);
        RecordSnapshotChanges(tick, current, previous, tick == 30,
                              [&](const E& e) { list.push_back(e); });
        previous = current;
        liveWords.push_back(current.stateWord);
    }

    FakeSong replay;
    replay.pitch[2] = 3;
    CPerformanceCursor cursor;
    for (uint32_t tick = 0; tick < 30; ++tick) {
        PlayPerformanceUntil(list, cursor, tick, replay);
        for (int i = 0; i < kPerformanceTracks; ++i)
            EXPECT_EQ(replay.states[i].GetValue(), liveWords[tick][i])
                << "track " << i << " tick " << tick;
    }
    // Tick 30 holds the closing events and 40 the end marker. After both, each track must be
    // loaded and silent.
    const auto end = PlayPerformanceUntil(list, cursor, 40, replay);
    EXPECT_TRUE(end.ended);
    for (int i = 0; i < kPerformanceTracks; ++i) EXPECT_EQ(replay.states[i].GetValue(), 0x0100);
    // 40 ticks at 120 BPM are only about 0.04 s, so the length is raised to the one-second
    // minimum.
    EXPECT_DOUBLE_EQ(PerformanceLengthSeconds(list, 120.0), 1.0);
}

TEST(PerformanceLength, SecondsFromTempoSegments) {
    struct Case {
        const char* name;
        std::vector<E> list;
        double startTempo;
        double seconds;
    };
    // The expected times follow from 480 ticks to a beat: 4800 ticks are 10 beats, or 5 s at 120
    // BPM. In "tempo changes" the first 960 ticks take 1 s at 120 and the next 960 take 2 s at 60;
    // the start tempo of 100 does not count, since a tempo event sits at tick 0. In the last case
    // 480 ticks at 60 take 1 s and 960 at 240 take 0.5 s. An empty list stays at 0 and is not
    // raised to one second.
    const Case cases[] = {
        {"end marker at 4800", {E(4800, E::typeTempo, 0.0)}, 120.0, 5.0},
        {"end marker at 240 raised to one second", {E(240, E::typeTempo, 0.0)}, 120.0, 1.0},
        {"empty", {}, 120.0, 0.0},
        {"last event of any type",
         {E(0, E::typePan, 1, 2), E(9600, E::typeVolume, 1, 3)},
         60.0,
         20.0},
        {"tempo changes",
         {E(0, E::typeTempo, 120.0), E(960, E::typeTempo, 60.0), E(1440, E::typePan, 0, 1),
          E(1920, E::typeTempo, 0.0)},
         100.0,
         3.0},
        {"start tempo times the first segment",
         {E(480, E::typeTempo, 240.0), E(1440, E::typeTempo, 0.0)},
         60.0,
         1.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(PerformanceLengthSeconds(c.list, c.startTempo), c.seconds) << c.name;
}

TEST(PerformanceLength, DamagedTemposStayFinite) {
    // An end marker in the middle, then more ticks: timed at the slowest tempo, not divided by 0.
    const std::vector<E> list{E(480, E::typeTempo, 0.0), E(960, E::typeTempo, std::nan("")),
                              E(1440, E::typePan, 0, 1)};
    // The start tempo of 0, the marker's 0 and the NaN each count as 1 BPM, so 1440 ticks, or 3
    // beats, last 3 * 60 = 180 s.
    const double seconds = PerformanceLengthSeconds(list, 0.0);
    EXPECT_TRUE(std::isfinite(seconds));
    EXPECT_DOUBLE_EQ(seconds, 180.0);
}

}  // namespace
}  // namespace korvan
