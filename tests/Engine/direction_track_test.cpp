/*
 * Plays small patterns through a direction player tick by tick and compares the MIDI messages that
 * come out, with their positions, against hand-worked lists. Slot stands in for the song: it hands
 * the break and scratch players to the direction player, then runs the scratch player at the same
 * position. Key and lock calls just change state; their effect is heard at the next Tick, so the
 * order of calls and ticks is part of each test. The last tests cover the stored record, byte for
 * byte and cut short.
 */
#include "Engine/direction_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "Engine/archive.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::ExpectEndOfFileAtEveryCut;
using test::LoadBytes;
using test::StoreBytes;

struct Rec {
    // Ticks from the start of the pattern, not from the record before; the pattern itself stores
    // the gaps.
    uint32_t t;
    uint8_t status, data1, data2;
};

struct Msg {
    uint32_t pos;
    uint8_t status, data1, data2;
    bool operator==(const Msg&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Msg& m) {
    return out << "{" << m.pos << ", " << std::hex << int(m.status) << " " << std::dec
               << int(m.data1) << " " << int(m.data2) << "}";
}

// The pattern has 480 ticks to the quarter note, so the 1920-tick loops used below last four
// quarters. Channels in the records do not decide what is heard: a 0x90 record comes out as 0x92
// from a player on channel 2.
void FillPattern(CMemMidiFile& pattern, std::initializer_list<Rec> recs) {
    pattern.Reset(0, 1, 480);
    for (const Rec& r : recs) pattern.WriteRecord(r.t, r.status, r.data1, r.data2);
    pattern.Finalise();
}

// One slot as the song drives it: the direction player with its break and
// scratch players, all on channel 2, reset at 0 as at the start of playback.
struct Slot {
    CDirectionTrack dir;
    CTrack brk;
    CTrack scratch;
    std::vector<Msg> heard;  // what the song would dispatch
    std::vector<int> results;

    Slot(uint16_t keyMode, uint16_t breakMode, std::initializer_list<Rec> main,
         std::initializer_list<Rec> breakRecs = {}) {
        dir.midiChan = 2;
        dir.keyMode = keyMode;
        dir.breakMode = breakMode;
        FillPattern(dir.pattern, main);
        dir.loopTicks = 1920;
        dir.playState = CTrack::kSilent;
        // The reset must come after the pattern, channel and loop length are set, because it
        // already looks into the pattern: a note-on at tick 0 is remembered here for a later
        // replay.
        dir.ResetDirection(0);
        brk.midiChan = 2;
        FillPattern(brk.pattern, breakRecs);
        brk.loopTicks = 1920;
        brk.Reset(0);
        brk.playState = breakMode != 0 ? CTrack::kPlaying : CTrack::kSilent;
        scratch.midiChan = 2;
        scratch.playState = CTrack::kSilent;
        scratch.ended = 0;
        // Key modes 7 and 8 play their slice once; in the other modes the scratch player repeats
        // it until it is stopped or given a new one.
        scratch.looping = keyMode == 7 || keyMode == 8 ? 0 : 1;
    }

    int Tick(uint32_t pos) {
        uint8_t out[125];
        // Starts at a wrong value on purpose: Generate has to set the length even when it sends
        // nothing, or the 33 messages that 99 bytes stand for would contradict the result.
        uint32_t length = 99;
        const int result = dir.Generate(pos, out, sizeof out, length, &brk, &scratch);
        EXPECT_LE(length, sizeof out);
        const int n = int(length / 3);
        if (result >= 0 && result <= 2) {
            EXPECT_EQ(result, n == 0 ? 0 : (n == 1 ? 1 : 2)) << "at " << pos;
            for (uint32_t i = 0; i < length; i += 3)
                heard.push_back({pos, out[i], out[i + 1], out[i + 2]});
        } else {
            EXPECT_EQ(length, 0u) << "a result of " << result << " sends nothing";
        }
        results.push_back(result);
        // Runs after the direction player, which may have just filled, started or stopped the
        // scratch player. A new slice is therefore heard on the tick that took it, and the
        // note-offs of a stopped one go out on that same tick.
        if (scratch.playState != CTrack::kSilent) {
            uint32_t scratchLength = 0;
            const int r = scratch.Generate(pos, out, sizeof out, scratchLength);
            if (r == 1 || r == 2)
                for (uint32_t i = 0; i < scratchLength; i += 3)
                    heard.push_back({pos, out[i], out[i + 1], out[i + 2]});
        }
        return result;
    }

    void Play(uint32_t from, uint32_t to, uint32_t step) {
        for (uint32_t pos = from; pos <= to; pos += step) Tick(pos);
    }

    // Hands over the messages and empties the list, so each later check sees just what was played
    // since the last call.
    std::vector<Msg> Take() {
        std::vector<Msg> got;
        got.swap(heard);
        return got;
    }
};

std::vector<uint32_t> NoteOnPositions(const std::vector<Msg>& msgs, uint8_t key) {
    std::vector<uint32_t> at;
    for (const Msg& m : msgs)
        if ((m.status & 0xF0) == 0x90 && m.data1 == key) at.push_back(m.pos);
    return at;
}

int CountNoteOffs(const std::vector<Msg>& msgs, uint8_t key) {
    return int(std::count_if(msgs.begin(), msgs.end(), [key](const Msg& m) {
        return (m.status & 0xF0) == 0x80 && m.data1 == key;
    }));
}

// ---- track operations ----

TEST(DirectionOperations, LockAndPitchEffectFlagsFollowTheStateWord) {
    CDirectionTrack dir;
    dir.Lock();
    EXPECT_EQ(dir.lockFlag, 0) << "lock needs a playing track";
    dir.Start();
    EXPECT_EQ(dir.playState, CTrack::kPlaying);
    dir.Lock();
    EXPECT_EQ(dir.lockFlag, 1);
    EXPECT_EQ(dir.stateEvent.IsLocked(), 1);
    dir.Unlock();
    EXPECT_EQ(dir.lockFlag, 0);
    dir.Lock();
    dir.PitchEffectOn();
    EXPECT_EQ(dir.fxFlag, 1);
    dir.PitchEffectOff();
    EXPECT_EQ(dir.fxFlag, 0);
    dir.PitchEffectOn();
    dir.stateEvent.SetLoaded();
    dir.Stop();
    EXPECT_EQ(dir.lockFlag, 0);
    EXPECT_EQ(dir.fxFlag, 0);
    // Stop clears the lock and effect bits of the state word but leaves the loaded bit, 0x0100.
    // The track is stopping, not yet silent, since the note-offs still have to go out in the next
    // Generate.
    EXPECT_EQ(dir.stateEvent.GetValue(), 0x0100);
    EXPECT_EQ(dir.playState, CTrack::kStopping);
    dir.KeyDown();
    // A key press gives the starting state, in which the key mode may replay or wait, whereas
    // Start above goes straight to playing.
    EXPECT_EQ(dir.playState, CTrack::kStarting);
    dir.KeyUp();
    EXPECT_EQ(dir.playState, CTrack::kStopping);
}

TEST(DirectionRemember, ResetRemembersTheFirstNoteOn) {
    CDirectionTrack dir;
    dir.midiChan = 6;
    dir.keyMode = 1;
    FillPattern(dir.pattern, {{0, 0x90, 44, 99}, {10, 0x80, 44, 64}});
    dir.loopTicks = 1920;
    dir.ResetDirection(0);
    uint8_t out[12];
    uint32_t length = 0;
    EXPECT_EQ(dir.ReplayRecent(out, sizeof out, length), 1);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(out[0], 0x96);
    EXPECT_EQ(out[1], 44);
    EXPECT_EQ(out[2], 99);
    length = 0;
    EXPECT_EQ(dir.ReleaseRecent(out, sizeof out, length), 1);
    EXPECT_EQ(out[0], 0x86);
    // The note-off repeats the velocity of the remembered note-on, 99, and not the 64 of the
    // pattern's own note-off.
    EXPECT_EQ(out[2], 99);
    length = 0;
    EXPECT_EQ(dir.ReleaseRecent(out, sizeof out, length), 0) << "each replayed note ends once";
}

// ---- key modes 1 to 4 ----

TEST(DirectionReplay, KeyModeOneReplaysTheLastNoteAndEndsItAfterTheHold) {
    // The hold counts from the replay at 520 and keeps main messages back until it is over. With
    // 240 it ends at 760, so the message at 960 is the first to get through and the replayed note
    // ends just before it. With 600 it ends at 1120, and the next message is the loop's first note
    // at 0 + 1920.
    struct Case {
        uint32_t attackHold;
        std::vector<Msg> want;
    } cases[] = {
        {240,
         {{520, 0x92, 36, 100},
          {960, 0x82, 36, 100},
          {960, 0x92, 38, 90},
          {1060, 0x82, 38, 64},
          {1920, 0x92, 36, 100}}},
        // A longer hold passes the note at 960 (and its note-off) over.
        {600, {{520, 0x92, 36, 100}, {1920, 0x82, 36, 100}, {1920, 0x92, 36, 100}}},
    };
    for (const Case& c : cases) {
        Slot slot(
            1, 0,
            {{0, 0x90, 36, 100}, {100, 0x80, 36, 64}, {960, 0x90, 38, 90}, {1060, 0x80, 38, 64}});
        slot.dir.attackHold = c.attackHold;
        slot.Play(0, 500, 50);
        EXPECT_TRUE(slot.Take().empty());
        slot.dir.KeyDown();
        EXPECT_EQ(slot.Tick(520), 1);
        slot.Play(540, 2000, 20);
        EXPECT_EQ(slot.Take(), c.want) << "attackHold " << c.attackHold;
    }
}

TEST(DirectionReplay, KeyModeTwoContinuesWhenANoteIsPending) {
    Slot slot(
        2, 0,
        {{0, 0x90, 36, 100}, {480, 0x90, 38, 100}, {580, 0x80, 38, 64}, {960, 0x90, 40, 100}});
    slot.Play(0, 400, 50);
    slot.dir.KeyDown();
    // The note at 480 is due on the very tick that handles the key press, so it takes the place of
    // the replay; key 36, remembered from tick 0, stays unheard.
    EXPECT_EQ(slot.Tick(480), 1);
    const std::vector<Msg> want = {{480, 0x92, 38, 100}};
    EXPECT_EQ(slot.Take(), want) << "nothing replayed, the pattern just goes on";
    EXPECT_EQ(slot.dir.playState, CTrack::kPlaying);
}

TEST(DirectionReplay, KeyModeTwoWaitsForTheQuantiseBoundary) {
    struct Case {
        uint16_t breakMode;
        uint32_t replayAt;
    } cases[] = {{0, 240}, {1, 50}, {4, 50}, {2, 240}};
    for (const Case& c : cases) {
        Slot slot(2, c.breakMode, {{0, 0x90, 36, 100}, {100, 0x80, 36, 64}, {1200, 0x90, 38, 1}});
        slot.Play(0, 50, 50);
        slot.dir.KeyDown();
        // The default grid is 240 ticks, so a press handled at 50 waits for 240 and must not go
        // off early at 239. Break modes 1 and 4 skip the wait and replay at 50. The second tick at
        // 50 and the one at 260 check that the chord is not sent again.
        for (uint32_t pos : {50u, 50u, 100u, 200u, 239u, 240u, 260u}) slot.Tick(pos);
        const std::vector<Msg> want = {{c.replayAt, 0x92, 36, 100}};
        EXPECT_EQ(slot.Take(), want) << "breakMode " << c.breakMode;
    }
}

TEST(DirectionReplay, KeyModeThreeReplaysTheChordInsideTheWindow) {
    struct Case {
        uint32_t gap;
        std::vector<uint8_t> keys;
    } cases[] = {{100, {36, 40}}, {120, {36, 40}}, {130, {40}}};
    // The default window is 120 ticks and includes its end: a gap of 120 still gives both keys,
    // while 130 leaves just the later one.
    for (const Case& c : cases) {
        Slot slot(
            3, 0,
            {{0, 0x90, 36, 100}, {c.gap, 0x90, 40, 100}, {400, 0x80, 36, 64}, {400, 0x80, 40, 64}});
        slot.Play(0, 300, 10);
        slot.dir.KeyDown();
        slot.Tick(300);
        std::vector<uint8_t> keys;
        for (const Msg& m : slot.Take()) {
            EXPECT_EQ(m.status, 0x92);
            keys.push_back(m.data1);
        }
        EXPECT_EQ(keys, c.keys) << "gap " << c.gap;
    }
}

// ---- break modes ----

TEST(DirectionBreak, ModeTwoLockSwapsToTheBreakPatternOnTheSameBeat) {
    Slot slot(0, 2,
              {{0, 0x90, 36, 100},
               {100, 0x80, 36, 64},
               {480, 0x90, 36, 100},
               {580, 0x80, 36, 64},
               {960, 0x90, 36, 100},
               {1060, 0x80, 36, 64},
               {1440, 0x90, 36, 100},
               {1540, 0x80, 36, 64}},
              {{0, 0x90, 50, 90},
               {100, 0x80, 50, 64},
               {480, 0x90, 50, 90},
               {580, 0x80, 50, 64},
               {960, 0x90, 50, 90},
               {1060, 0x80, 50, 64},
               {1440, 0x90, 50, 90},
               {1540, 0x80, 50, 64}});
    slot.dir.Start();
    slot.Play(0, 1000, 40);
    std::vector<Msg> main = slot.Take();
    EXPECT_EQ(NoteOnPositions(main, 36), (std::vector<uint32_t>{0, 480, 960}));
    EXPECT_TRUE(NoteOnPositions(main, 50).empty());

    // Key 36 has sounded since 960 and its note-off at 1060 is not yet reached, so the swap at
    // 1040 must end it. That note-off carries 0x80, which tells it from the pattern's own 64.
    slot.dir.Lock();
    slot.Play(1040, 3000, 40);
    std::vector<Msg> locked = slot.Take();
    ASSERT_FALSE(locked.empty());
    EXPECT_EQ(locked.front(), (Msg{1040, 0x82, 36, 0x80})) << "the main note ends at the swap";
    EXPECT_TRUE(NoteOnPositions(locked, 36).empty());
    // The break player has kept pace while unheard, so it enters at its note at 1440 instead of
    // starting over; 1920, 2400 and 2880 come from its next pass, at 0, 480 and 960.
    EXPECT_EQ(NoteOnPositions(locked, 50), (std::vector<uint32_t>{1440, 1920, 2400, 2880}));

    slot.dir.Unlock();
    slot.Play(3040, 3900, 40);
    std::vector<Msg> back = slot.Take();
    // The main pattern has moved on silently as well: 1440 + 1920 = 3360, then 0 + 3840. The
    // break's last note, from 2880, ended at the tick at 3000.
    EXPECT_EQ(NoteOnPositions(back, 36), (std::vector<uint32_t>{3360, 3840}));
    EXPECT_TRUE(NoteOnPositions(back, 50).empty());
    EXPECT_EQ(CountNoteOffs(back, 50), 0) << "the break note had ended before the unlock";
}

TEST(DirectionBreak, ModeOneBreakPlaysAlongUntilLocked) {
    Slot slot(0, 1, {{0, 0x90, 36, 100}, {960, 0x90, 36, 100}},
              {{0, 0x90, 50, 90}, {480, 0x90, 51, 90}, {960, 0x90, 52, 90}, {1000, 0x80, 52, 1}});
    slot.dir.Start();
    slot.Play(0, 500, 20);
    std::vector<Msg> along = slot.Take();
    EXPECT_EQ(NoteOnPositions(along, 36), (std::vector<uint32_t>{0}));
    EXPECT_EQ(NoteOnPositions(along, 50), (std::vector<uint32_t>{0}));
    EXPECT_EQ(NoteOnPositions(along, 51), (std::vector<uint32_t>{480}));
    // In this mode the lock silences the break and leaves the main pattern running. Keys 50 and 51
    // have no note-offs in the break pattern, so the two heard here can come just from the lock.
    slot.dir.Lock();
    slot.Play(520, 1100, 20);
    std::vector<Msg> locked = slot.Take();
    EXPECT_EQ(CountNoteOffs(locked, 50), 1);
    EXPECT_EQ(CountNoteOffs(locked, 51), 1);
    EXPECT_EQ(NoteOnPositions(locked, 36), (std::vector<uint32_t>{960}));
    EXPECT_TRUE(NoteOnPositions(locked, 52).empty());
    EXPECT_EQ(slot.brk.heldCount, 0);
}

TEST(DirectionBreak, ModeFourBreakFillsUntilTheFirstMainMessage) {
    Slot slot(0, 4, {{960, 0x90, 36, 100}, {1060, 0x80, 36, 64}},
              {{240, 0x90, 50, 90},
               {340, 0x80, 50, 64},
               {480, 0x90, 50, 90},
               {580, 0x80, 50, 64},
               {720, 0x90, 52, 90},
               {1000, 0x80, 52, 64},
               {1200, 0x90, 50, 90}});
    slot.Play(0, 100, 20);
    slot.dir.KeyDown();
    slot.Play(120, 1300, 20);
    // Key 52 would end at 1000 by its own record, but the first main message at 960 cuts it off,
    // and its note-off has to go out before key 36 starts. The break's note at 1200 is no longer
    // heard.
    const std::vector<Msg> want = {
        {240, 0x92, 50, 90}, {340, 0x82, 50, 64},   {480, 0x92, 50, 90},  {580, 0x82, 50, 64},
        {720, 0x92, 52, 90}, {960, 0x82, 52, 0x80}, {960, 0x92, 36, 100}, {1060, 0x82, 36, 64},
    };
    EXPECT_EQ(slot.Take(), want);
    EXPECT_EQ(slot.dir.playState, CTrack::kPlaying);
}

// ---- key modes 5 to 8 ----

TEST(DirectionSlice, KeyModeFiveStartsAndStopsTheScratchPlayer) {
    Slot slot(5, 0,
              {{0, 0x90, 36, 100},
               {100, 0x80, 36, 64},
               {240, 0x90, 38, 100},
               {340, 0x80, 38, 64},
               {1200, 0x90, 40, 100},
               {1300, 0x80, 40, 64}});
    slot.dir.sliceLength = 480;
    slot.dir.KeyDown();
    EXPECT_EQ(slot.Tick(0), CDirectionTrack::kSliceChanged);
    EXPECT_EQ(slot.scratch.playState, CTrack::kPlaying);
    EXPECT_EQ(slot.scratch.LoopTicks(), 480u);
    slot.Play(20, 1180, 20);
    std::vector<Msg> slice = slot.Take();
    // The slice holds the first 480 ticks of the main pattern and repeats with that length: key 36
    // at 0 + 480 and 0 + 960, key 38 at 240 + 480. The main pattern has nothing due between 480
    // and 1200, so nothing replaces the slice before then.
    EXPECT_EQ(NoteOnPositions(slice, 36), (std::vector<uint32_t>{0, 480, 960}));
    EXPECT_EQ(NoteOnPositions(slice, 38), (std::vector<uint32_t>{240, 720}));
    // The next slice is taken when its first message falls due.
    EXPECT_EQ(slot.Tick(1200), CDirectionTrack::kSliceChanged);
    slot.Play(1220, 1400, 20);
    EXPECT_EQ(NoteOnPositions(slot.Take(), 40), (std::vector<uint32_t>{1200}));

    slot.dir.KeyUp();
    slot.Tick(1420);
    EXPECT_EQ(slot.scratch.playState, CTrack::kSilent) << "the song ran its stop in the same tick";
    slot.Play(1440, 2400, 20);
    // Had the slice gone on, key 40 would come again at 1200 + 480 = 1680, inside the range just
    // played.
    EXPECT_TRUE(NoteOnPositions(slot.Take(), 40).empty());
}

TEST(DirectionSlice, KeyModeSevenSecondPressStopsTheSlice) {
    Slot slot(7, 0, {{0, 0x90, 36, 100}, {300, 0x80, 36, 64}, {240, 0x90, 38, 100}});
    slot.dir.ringOnStop = 0;
    slot.dir.KeyDown();
    EXPECT_EQ(slot.Tick(0), CDirectionTrack::kSliceChanged);
    slot.dir.KeyUp();
    slot.Tick(20);
    EXPECT_NE(slot.scratch.playState, CTrack::kSilent) << "key modes 7 and 8 ring on";
    slot.dir.KeyDown();
    // With this at 0 the stop sends its note-offs with velocity 64. Key 36 is ended by the second
    // press at 40, long before its own note-off at 300.
    slot.scratch.ringOnStop = 0;
    EXPECT_EQ(slot.Tick(40), CDirectionTrack::kSliceChanged);
    EXPECT_EQ(slot.scratch.playState, CTrack::kSilent);
    std::vector<Msg> heard = slot.Take();
    EXPECT_EQ(CountNoteOffs(heard, 36), 1);
    EXPECT_EQ(heard.back(), (Msg{40, 0x82, 36, 64}));
}

TEST(DirectionSlice, KeyModeSixRestartsTheSliceAtEveryBoundary) {
    Slot slot(6, 0, {{0, 0x90, 36, 100}, {60, 0x90, 38, 100}, {1500, 0x90, 40, 100}});
    slot.dir.KeyDown();
    std::vector<int> got;
    // The press falls between grid points, so the slice first starts at 240 and again at 480; a
    // result of 3 marks those ticks. The restart follows the 240-tick grid and not the slice
    // length, 960 by default, which alone would bring key 36 back at 1200.
    for (uint32_t pos : {100u, 100u, 200u, 240u, 300u, 479u, 480u}) got.push_back(slot.Tick(pos));
    EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 3, 0, 0, 3}));
    EXPECT_EQ(NoteOnPositions(slot.Take(), 36), (std::vector<uint32_t>{240, 480}));
}

// ---- stopping ----

TEST(DirectionStop, EndsEveryHeldNoteOnce) {
    struct Case {
        uint16_t keyMode, breakMode;
        int32_t ringOnStop;
        std::vector<Msg> want;
    } cases[] = {
        // Main and break both hold key 36 on the slot's channel: one note-off.
        {0, 1, 1, {{30, 0x82, 36, 0x80}, {30, 0x82, 38, 0x80}, {30, 0x82, 50, 0x80}}},
        {0, 1, 0, {{30, 0x82, 36, 64}, {30, 0x82, 38, 64}, {30, 0x82, 50, 64}}},
        // Break mode 0: the break player never sounded.
        {0, 0, 1, {{30, 0x82, 36, 0x80}, {30, 0x82, 38, 0x80}}},
    };
    for (const Case& c : cases) {
        Slot slot(c.keyMode, c.breakMode, {{0, 0x90, 36, 100}, {10, 0x90, 38, 100}},
                  {{0, 0x90, 36, 90}, {5, 0x90, 50, 90}});
        slot.dir.ringOnStop = c.ringOnStop;
        slot.dir.Start();
        // One tick at 20 catches up with the messages due at 0, 5 and 10, so the notes are already
        // held when the stop comes.
        slot.Tick(20);
        slot.Take();
        slot.dir.Stop();
        // The first tick after the stop sends the note-offs, main notes before break notes; the
        // later ticks show that none is repeated. Velocity is 0x80 with ringOnStop at 1 and 64
        // with it at 0.
        slot.Play(30, 200, 10);
        EXPECT_EQ(slot.Take(), c.want) << "breakMode " << c.breakMode;
        EXPECT_EQ(slot.dir.heldCount, 0);
        EXPECT_EQ(slot.brk.heldCount, 0);
    }
}

TEST(DirectionStop, EndsTheReplayedNotesOnce) {
    Slot slot(1, 0, {{0, 0x90, 36, 100}, {100, 0x80, 36, 64}, {960, 0x90, 38, 90}});
    // Long enough to last until 2220, so the note-off at 240 must come from the key release and
    // not from the end of the hold.
    slot.dir.attackHold = 2000;
    slot.Play(0, 200, 50);
    slot.dir.KeyDown();
    slot.Tick(220);
    slot.dir.KeyUp();
    slot.Play(240, 400, 20);
    const std::vector<Msg> want = {{220, 0x92, 36, 100}, {240, 0x82, 36, 0x80}};
    EXPECT_EQ(slot.Take(), want);
    EXPECT_EQ(slot.dir.attackActive, 0);
}

// ---- stored record ----

void FillStored(CDirectionTrack& dir) {
    FillPattern(dir.pattern, {{0, 0x92, 36, 100}, {480, 0x82, 36, 64}});
    dir.midiChan = 3;
    dir.looping = 1;
    dir.loopTicks = 1920;
    dir.forceChannel = 1;
    dir.velocityOffset = -5;
    dir.longRelease = 1;
    dir.ringOnStop = 0;
    dir.trackName = "Bass loop";
    dir.slotIndex = 5;
    dir.keyMode = 3;
    dir.spareMode1 = 0x1111;
    dir.spareMode2 = 0x2222;
    dir.breakMode = 4;
    dir.attackHold = 100;
    dir.quantStep = 120;
    dir.chordWindow = 90;
    dir.sliceLength = 720;
    // No two entries are alike and both bytes change with the index, from 0x0001 to 0x0F10, so a
    // shifted or swapped entry shows up in the comparison.
    for (int i = 0; i < 16; ++i) dir.muteTable[i] = uint16_t(i * 0x0101 + 1);
}

std::vector<uint8_t> DirectionRecord() {
    Bytes b;
    // The 13 is the size of the raw pattern bytes on the next line. Those open with their own
    // length, 9, followed by two events; 0x83 0x60 is the gap between them, 3 x 128 + 96 = 480
    // ticks.
    b.u16(1024).u32(1024).u32(13).u16(0).u16(1).u16(480);
    b.raw({0x00, 0x00, 0x00, 0x09, 0x00, 0x92, 36, 100, 0x83, 0x60, 0x82, 36, 64});
    // The player's settings come first, then the name with its length in front, the modes, the
    // four tick counts and the mute table. The velocity offset of -5 is stored as 0xFFFB.
    b.u8(3).u8(1).u32(1920).u8(1).u16(0xFFFB).u8(1).u8(0);
    b.u8(9).text("Bass loop").u16(5).u16(3).u16(0x1111).u16(0x2222).u16(4);
    b.u32(100).u32(120).u32(90).u32(720);
    for (int i = 0; i < 16; ++i) b.u16(uint16_t(i * 0x0101 + 1));
    return b.data;
}

TEST(DirectionStored, RecordAddsTheKeySettingsAfterThePlayer) {
    CDirectionTrack fresh;
    EXPECT_EQ(fresh.trackName, "username");
    EXPECT_EQ(fresh.keyMode, 1);
    EXPECT_EQ(fresh.quantStep, 240u);
    EXPECT_EQ(fresh.chordWindow, 120u);
    EXPECT_EQ(fresh.sliceLength, 960u);
    EXPECT_EQ(fresh.sliceRestart, 1);

    CDirectionTrack dir;
    FillStored(dir);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { dir.Serialize(ar); }), DirectionRecord());
    // This is 1033, while the record above takes 108 bytes, so StoredSize must not be used as the
    // exact length.
    EXPECT_EQ(dir.StoredSize(), 16u + 13u + 1004u);

    CDirectionTrack loaded;
    EXPECT_EQ(LoadBytes(DirectionRecord(), [&](CArchive& ar) { loaded.Serialize(ar); }), 0u);
    EXPECT_EQ(loaded.patternLoaded, 1);
    EXPECT_EQ(loaded.trackName, "Bass loop");
    EXPECT_EQ(loaded.slotIndex, 5);
    EXPECT_EQ(loaded.keyMode, 3);
    EXPECT_EQ(loaded.spareMode1, 0x1111);
    EXPECT_EQ(loaded.spareMode2, 0x2222);
    EXPECT_EQ(loaded.breakMode, 4);
    EXPECT_EQ(loaded.attackHold, 100u);
    EXPECT_EQ(loaded.quantStep, 120u);
    EXPECT_EQ(loaded.chordWindow, 90u);
    EXPECT_EQ(loaded.sliceLength, 720u);
    EXPECT_EQ(loaded.muteTable[15], 15 * 0x0101 + 1);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { loaded.Serialize(ar); }), DirectionRecord());
}

TEST(DirectionStored, CutRecordIsEndOfFileAtEveryByte) {
    ExpectEndOfFileAtEveryCut(DirectionRecord(), [](CArchive& ar) {
        CDirectionTrack dir;
        dir.Serialize(ar);
    });
}

TEST(DirectionStored, CutRecordLeavesTheSettingsAsTheyWere) {
    std::vector<uint8_t> bytes = DirectionRecord();
    // One byte less cuts the last mute table entry, long after the name and key mode were read in
    // full. Both must still keep their old values, so a load may take over these settings just
    // when the whole record has arrived.
    bytes.resize(bytes.size() - 1);
    CDirectionTrack dir;
    dir.keyMode = 7;
    EXPECT_THROW(LoadBytes(bytes, [&](CArchive& ar) { dir.Serialize(ar); }), CArchiveException);
    EXPECT_EQ(dir.keyMode, 7);
    EXPECT_EQ(dir.trackName, "username");
}

}  // namespace
}  // namespace korvan
