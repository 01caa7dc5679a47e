/*
 * Feeds short hand-written MIDI patterns to a track and compares the messages that come out with
 * lists worked out by hand, then checks its stored bytes. FillPattern writes the pattern,
 * StartPlayer resets the track at 0 and sets it playing, and Play calls Generate at rising
 * positions and gathers the 3-byte messages. Swing and time shift are set before StartPlayer,
 * since its reset already schedules the first message. The storage tests build the expected bytes
 * in layers, pattern, track, then break track, and check them in both directions.
 */
#include "Engine/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Engine/archive.h"
#include "Engine/break_track.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::ExpectEndOfFileAtEveryCut;
using test::LoadBytes;
using test::StoreBytes;

// t counts ticks from the start of the pattern, not the position at which the message comes out.
struct Rec {
    uint32_t t;
    uint8_t status, data1, data2;
};

// The lists run in rising tick order. The 480 given to Reset is the beat length that the figures
// below rest on, so a bar of four beats is 1920 ticks.
void FillPattern(CMemMidiFile& pattern, std::initializer_list<Rec> recs) {
    pattern.Reset(0, 1, 480);
    for (const Rec& r : recs) pattern.WriteRecord(r.t, r.status, r.data1, r.data2);
    pattern.Finalise();
}

// pos is the position passed to Generate, which can be later than the tick the message was due at.
// The cut test puts pattern ticks there instead.
struct Msg {
    uint32_t pos;
    uint8_t status, data1, data2;
    bool operator==(const Msg&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Msg& m) {
    // std::hex stays set on the stream, so without std::dec the note and velocity would print in
    // hex too.
    return out << "{" << m.pos << ", " << std::hex << int(m.status) << " " << std::dec
               << int(m.data1) << " " << int(m.data2) << "}";
}

// Generates at every step from `from` to `to` and collects what came out.
std::vector<Msg> Play(CTrack& track, uint32_t from, uint32_t to, uint32_t step) {
    std::vector<Msg> got;
    uint8_t out[125];
    // Both ends are included, so equal ends make a single call. A step of 0 would never finish.
    for (uint32_t pos = from; pos <= to; pos += step) {
        // Generate must overwrite this even when it has nothing to send: a leftover 99 would show
        // up as 33 unexpected messages.
        uint32_t length = 99;
        const int result = track.Generate(pos, out, sizeof out, length);
        EXPECT_EQ(length % 3, 0u);
        const int n = int(length / 3);
        // The result is no count: 0, 1 or 2 stand for none, one or several messages. A negative
        // result, as after the end of a pattern, is exempt from the check.
        if (result >= 0) {
            EXPECT_EQ(result, n == 0 ? 0 : (n == 1 ? 1 : 2)) << "at " << pos;
        }
        for (uint32_t i = 0; i < length; i += 3)
            got.push_back({pos, out[i], out[i + 1], out[i + 2]});
    }
    return got;
}

// A playing player over a pattern, reset at 0.
void StartPlayer(CTrack& track, std::initializer_list<Rec> recs, uint32_t loop = 1920) {
    // The pattern has to be in place before Reset, which leaves the due position of its first
    // message in curTicks.
    FillPattern(track.pattern, recs);
    track.loopTicks = loop;
    track.Reset(0);
    track.playState = CTrack::kPlaying;
}

// At 3 beats a bar is 1440 ticks, so an end at 2000 needs two bars, 2880. At 2 beats a bar is 960,
// and 3841 just passes four of them, which gives five, 4800. An end exactly on a bar line adds no
// bar, and an end at tick 0 still gives one.
TEST(TrackLoop, LengthFromPatternEndRoundsUpToWholeBars) {
    struct Case {
        uint32_t lastTick;
        int32_t beatsPerBar;
        uint32_t loop;
    } cases[] = {
        {1919, 4, 1920}, {1920, 4, 1920}, {1921, 4, 3840}, {1, 4, 1920},
        {0, 4, 1920},    {479, 3, 1440},  {2000, 3, 2880}, {3841, 2, 4800},
    };
    for (const Case& c : cases) {
        CTrack track;
        track.beatsPerBar = c.beatsPerBar;
        FillPattern(track.pattern, {{0, 0x90, 36, 100}, {c.lastTick, 0x80, 36, 64}});
        track.SetLoopFromPattern();
        EXPECT_EQ(track.LoopTicks(), c.loop) << "last tick " << c.lastTick;
    }
    // Without records the loop becomes 0, not one bar, and the old 777 must not survive.
    CTrack empty;
    empty.loopTicks = 777;
    empty.pattern.Reset(0, 1, 480);
    empty.SetLoopFromPattern();
    EXPECT_EQ(empty.LoopTicks(), 0u);
}

TEST(TrackLoop, SetLoopAndBeats) {
    CTrack track;
    track.SetLoop(3, 3);
    EXPECT_EQ(track.beatsPerBar, 3);
    EXPECT_EQ(track.LoopTicks(), 4320u);
    EXPECT_EQ(track.LoopBeats(), 9u);
    // LoopBeats rounds to the nearest beat, halves upwards: 720 ticks are exactly one and a half
    // beats and count as 2, while 719 count as 1.
    track.SetLoopTicks(719);
    EXPECT_EQ(track.LoopBeats(), 1u);
    track.SetLoopTicks(720);
    EXPECT_EQ(track.LoopBeats(), 2u);
}

TEST(TrackPlayback, LoopRepeatsThePatternEveryLoopLength) {
    CTrack track;
    track.midiChan = 5;
    StartPlayer(track, {{0, 0x90, 36, 100}, {100, 0x80, 36, 64}, {960, 0x91, 38, 90}});
    // Tick 100 falls between steps of 40 and comes out at 120. In the second pass it is due at
    // 1920 + 100 = 2020 and comes out at 2040, so late delivery does not add up from pass to pass.
    const std::vector<Msg> got = Play(track, 0, 4000, 40);
    const std::vector<Msg> want = {
        {0, 0x95, 36, 100},   {120, 0x85, 36, 64},  {960, 0x95, 38, 90},   {1920, 0x95, 36, 100},
        {2040, 0x85, 36, 64}, {2880, 0x95, 38, 90}, {3840, 0x95, 36, 100}, {3960, 0x85, 36, 64},
    };
    EXPECT_EQ(got, want);
}

TEST(TrackPlayback, NonLoopingPatternEndsOnce) {
    CTrack track;
    StartPlayer(track, {{0, 0x90, 36, 100}, {100, 0x80, 36, 64}});
    track.looping = 0;
    uint8_t out[125];
    uint32_t length = 0;
    // One call catches up with both messages and reaches the end, yet still returns 2. Only the
    // call after it returns -1 and turns the track silent.
    EXPECT_EQ(track.Generate(200, out, sizeof out, length), 2);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(track.curTicks, 0x7FFFFFFu);
    EXPECT_EQ(track.ended, 1);
    EXPECT_EQ(track.Generate(5000, out, sizeof out, length), -1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(track.playState, CTrack::kSilent);
}

TEST(TrackPlayback, LoopOfNoLengthEndsInsteadOfHanging) {
    CTrack track;
    // With a loop of 0 the next pass would start where this one did and time would never move on,
    // so the track ends after one pass although looping is still on.
    StartPlayer(track, {{0, 0x90, 36, 100}, {100, 0x80, 36, 64}}, 0);
    const std::vector<Msg> got = Play(track, 0, 1000, 100);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(track.ended, 1);
}

TEST(TrackPlayback, PatternThatEndsWithAnOpenNoteEndsIt) {
    CTrack track;
    StartPlayer(track, {{0, 0x90, 36, 100}, {50, 0x90, 40, 100}, {60, 0x80, 40, 64}});
    track.looping = 0;
    track.ringOnStop = 0;
    // Ticks 50 and 60 both fall into the call at 100 and keep their order. Note 36 has no end in
    // the pattern, so the following call, at 200, supplies one.
    const std::vector<Msg> got = Play(track, 0, 300, 100);
    const std::vector<Msg> want = {
        {0, 0x90, 36, 100}, {100, 0x90, 40, 100}, {100, 0x80, 40, 64}, {200, 0x80, 36, 64}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(track.heldCount, 0);
}

TEST(TrackPlayback, SilentPlayerKeepsTimeAndStartsOnTheBeat) {
    CTrack track;
    StartPlayer(track, {{0, 0x90, 36, 100}, {480, 0x90, 38, 100}, {960, 0x90, 40, 100}});
    track.playState = CTrack::kSilent;
    // Silent calls still use up messages, so the track is in step when it starts to sound: the
    // next pass begins at 1920, heard at 2000, and its second note is due at 2400.
    EXPECT_TRUE(Play(track, 0, 1000, 100).empty());
    track.playState = CTrack::kPlaying;
    const std::vector<Msg> want = {{2000, 0x90, 36, 100}, {2400, 0x90, 38, 100}};
    EXPECT_EQ(Play(track, 1100, 2400, 100), want);
}

// A note start more than 120 and less than 360 ticks into its beat moves by 2.4 ticks for each
// point of swing away from 50. Swing 75 adds 60, so 250 becomes 310; swing 1 gives -117.6, cut to
// -117, so 300 becomes 183. Swing 0 means off, and note ends stay where they are.
TEST(TrackPlayback, SwingMovesNotesNearTheOffBeatOnly) {
    struct Case {
        uint16_t swing;
        uint32_t tick;
        uint8_t status;
        uint32_t due;
    } cases[] = {
        {75, 250, 0x90, 310}, {75, 100, 0x90, 100}, {100, 250, 0x90, 370},  {0, 250, 0x90, 250},
        {50, 250, 0x90, 250}, {25, 250, 0x90, 190}, {75, 1210, 0x90, 1270}, {75, 360, 0x90, 360},
        {75, 121, 0x90, 181}, {75, 120, 0x90, 120}, {75, 250, 0x80, 250},   {1, 300, 0x90, 183},
    };
    for (const Case& c : cases) {
        CTrack track;
        track.swing = c.swing;
        StartPlayer(track, {{c.tick, c.status, 36, 100}});
        EXPECT_EQ(track.curTicks, c.due) << "swing " << c.swing << " tick " << c.tick;
    }
}

TEST(TrackPlayback, NegativeTimeShiftDelaysEverything) {
    CTrack track;
    // The sign works in reverse: -240 makes a message due 240 ticks later. Until then Generate
    // returns 0, not a negative result, because the track is waiting and has not ended.
    track.timeShift = -240;
    StartPlayer(track, {{0, 0x90, 36, 100}, {480, 0x90, 38, 100}});
    uint8_t out[125];
    uint32_t length = 99;
    for (uint32_t pos : {0u, 100u, 239u}) {
        EXPECT_EQ(track.Generate(pos, out, sizeof out, length), 0);
        EXPECT_EQ(length, 0u);
    }
    const std::vector<Msg> want = {{240, 0x90, 36, 100}, {720, 0x90, 38, 100}};
    EXPECT_EQ(Play(track, 240, 1000, 40), want);
}

// The offset applies to starts and ends alike, and the start cases show both limits: 110 + 30
// gives 127 and 30 - 50 gives 0. With longRelease set, the end carries 0x80 whatever its velocity
// and offset; MIDI velocities stop at 127, so the two cannot be confused.
TEST(TrackPlayback, VelocityOffsetAndLongReleaseOnTheThirdByte) {
    struct Case {
        int16_t offset;
        int32_t longRelease;
        uint8_t onVelocity, offVelocity;
        uint8_t wantOn, wantOff;
    } cases[] = {
        {30, 0, 110, 40, 127, 70}, {-50, 0, 30, 60, 0, 10},      {10, 0, 50, 0, 60, 10},
        {0, 1, 64, 40, 64, 0x80},  {-100, 1, 127, 10, 27, 0x80},
    };
    for (const Case& c : cases) {
        CTrack track;
        track.velocityOffset = c.offset;
        track.longRelease = c.longRelease;
        StartPlayer(track, {{0, 0x90, 36, c.onVelocity}, {10, 0x80, 36, c.offVelocity}});
        const std::vector<Msg> want = {{20, 0x90, 36, c.wantOn}, {20, 0x80, 36, c.wantOff}};
        EXPECT_EQ(Play(track, 20, 20, 1), want) << "offset " << c.offset;
    }
}

TEST(TrackPlayback, ForceChannelPutsEveryMessageOnTheTrackChannel) {
    for (int32_t force : {0, 1}) {
        CTrack track;
        track.midiChan = 9;
        track.forceChannel = force;
        // The control change shows that the rule is not limited to notes. Without force, the
        // channel in the low four bits of the pattern's status passes through.
        StartPlayer(track, {{0, 0x93, 36, 100}, {0, 0xB3, 7, 100}});
        const uint8_t chan = force ? 9 : 3;
        const std::vector<Msg> want = {{0, uint8_t(0x90 | chan), 36, 100},
                                       {0, uint8_t(0xB0 | chan), 7, 100}};
        EXPECT_EQ(Play(track, 0, 0, 1), want);
    }
}

TEST(TrackPlayback, FullBufferKeepsTheRestForTheNextCall) {
    CTrack track;
    StartPlayer(track, {{0, 0x90, 36, 100}, {0, 0x90, 38, 100}, {0, 0x90, 40, 100}});
    // The capacity passed is 6, room for two messages, and the seventh byte is a guard that would
    // reveal a write past it. The third message stays pending and comes out in the next call.
    uint8_t out[7] = {0, 0, 0, 0, 0, 0, 0xEE};
    uint32_t length = 0;
    EXPECT_EQ(track.Generate(0, out, 6, length), 2);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(out[6], 0xEE);
    EXPECT_EQ(track.Generate(1, out, 6, length), 1);
    EXPECT_EQ(out[1], 40);
}

TEST(TrackStop, EndsEachHeldNoteExactlyOnce) {
    for (int32_t ring : {1, 0}) {
        CTrack track;
        track.midiChan = 4;
        track.ringOnStop = ring;
        StartPlayer(track, {{0, 0x90, 36, 100},
                            {10, 0x90, 38, 100},
                            {20, 0x90, 38, 100},  // retriggered, still one note
                            {30, 0x90, 40, 100},
                            {40, 0x80, 40, 64},
                            {1000, 0x80, 36, 64}});
        Play(track, 0, 100, 50);
        EXPECT_EQ(track.heldCount, 2);
        // Stop has no buffer to write to, so the ends come out of the next Generate call. A caller
        // that made no further call would leave the notes sounding.
        track.Stop();
        // With ringOnStop the ends carry the same 0x80 as a long release. Note 38 was started
        // twice but takes one held slot, so it gets one end.
        const uint8_t v = ring ? 0x80 : 64;
        const std::vector<Msg> want = {{200, 0x84, 36, v}, {200, 0x84, 38, v}};
        EXPECT_EQ(Play(track, 200, 200, 1), want) << "ringOnStop " << ring;
        EXPECT_EQ(track.playState, CTrack::kSilent);
        EXPECT_EQ(track.heldCount, 0);
        EXPECT_TRUE(Play(track, 300, 900, 100).empty());
    }
}

// A player ends only notes it started: one that starts sounding in the middle
// of a pass, after a note's start went by, leaves that note's end out; a
// re-triggered note is ended as often as it was started; notes past the held
// slots still get their ends.
TEST(TrackHeld, EndsOnlyTheNotesItStarted) {
    struct Case {
        const char* what;
        std::vector<Rec> pattern;
        uint32_t soundsFrom;  // silent before
        std::vector<Msg> want;
    };
    std::vector<Rec> chord, chordEnds;
    std::vector<Msg> chordWant;
    // One note more than there are slots, so the last start finds none free. The chord must also
    // fit into one call: Play's 125 bytes hold 41 messages, and any beyond that would come out a
    // tick late.
    for (uint8_t k = 0; k < CTrack::kHeldSlots + 1; ++k) {
        chord.push_back({0, 0x90, uint8_t(40 + k), 100});
        chordEnds.push_back({100, 0x80, uint8_t(40 + k), 64});
        chordWant.push_back({0, 0x90, uint8_t(40 + k), 100});
    }
    for (uint8_t k = 0; k < CTrack::kHeldSlots + 1; ++k)
        chordWant.push_back({100, 0x80, uint8_t(40 + k), 64});
    chord.insert(chord.end(), chordEnds.begin(), chordEnds.end());
    const Case cases[] = {
        {"joins in the middle of a pass",
         {{0, 0x90, 60, 100}, {1919, 0x80, 60, 64}},
         1000,
         {{1920, 0x90, 60, 100}, {3839, 0x80, 60, 64}}},
        {"re-triggered",
         {{0, 0x90, 38, 100}, {20, 0x90, 38, 100}, {40, 0x80, 38, 64}, {60, 0x80, 38, 64}},
         0,
         {{0, 0x90, 38, 100}, {20, 0x90, 38, 100}, {40, 0x80, 38, 64}, {60, 0x80, 38, 64}}},
        {"more notes than held slots", chord, 0, chordWant},
    };
    for (const Case& c : cases) {
        CTrack track;
        track.forceChannel = 0;
        track.pattern.Reset(0, 1, 480);
        for (const Rec& r : c.pattern) track.pattern.WriteRecord(r.t, r.status, r.data1, r.data2);
        track.pattern.Finalise();
        track.loopTicks = 1920;
        track.Reset(0);
        track.playState = c.soundsFrom > 0 ? CTrack::kSilent : CTrack::kPlaying;
        // In the case that joins late, the start at tick 0 goes by unheard here. Play then goes on
        // one tick later in steps of 1, so messages come out at their exact ticks.
        std::vector<Msg> got = Play(track, 0, c.soundsFrom, 10);
        track.playState = CTrack::kPlaying;
        const std::vector<Msg> after = Play(track, c.soundsFrom + 1, 3839, 1);
        got.insert(got.end(), after.begin(), after.end());
        // Playing up to 3839 covers two passes. Cases that sound from the start are judged on the
        // first alone; the one that joins late needs the second, as its first yields nothing.
        std::vector<Msg> firstPass;
        for (const Msg& m : got)
            if (c.soundsFrom > 0 || m.pos < 1920) firstPass.push_back(m);
        EXPECT_EQ(firstPass, c.want) << c.what;
    }
}

TEST(TrackStop, ReleaseHeldAppendsAfterWhatIsThere) {
    CTrack track;
    StartPlayer(track, {{0, 0x90, 36, 100}, {0, 0x90, 38, 100}});
    Play(track, 0, 0, 1);
    uint8_t out[12] = {0x80, 36, 64};  // 36 already ended in this buffer
    uint32_t length = 3;
    // Both notes are held, but the end of 36 already in the buffer is recognised and not repeated.
    // length goes in as the bytes in use and comes out as the new total.
    EXPECT_EQ(track.ReleaseHeld(out, sizeof out, length), 1);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(out[3], 0x80);
    EXPECT_EQ(out[4], 38);
    EXPECT_EQ(out[5], 64);
    EXPECT_EQ(track.heldCount, 0);
}

// 2500 is 1920 + 580, and the first message from 580 on is at 960, so it is due at 2880. For 3500
// the offset 1580 lies past the last message, so the track moves to the next pass at 3840. An
// exact hit is not skipped.
TEST(TrackSeek, LandsOnTheFirstMessageAtOrAfterThePosition) {
    struct Case {
        uint32_t pos, loopBase, curTicks;
    } cases[] = {
        {0, 0, 0}, {2500, 1920, 2880}, {2880, 1920, 2880}, {3500, 3840, 3840}, {1439, 0, 1440},
    };
    for (const Case& c : cases) {
        CTrack track;
        StartPlayer(
            track, {{0, 0x90, 36, 1}, {480, 0x90, 37, 2}, {960, 0x90, 38, 3}, {1440, 0x90, 39, 4}});
        track.Seek(c.pos);
        EXPECT_EQ(track.loopBase, c.loopBase) << "pos " << c.pos;
        EXPECT_EQ(track.curTicks, c.curTicks) << "pos " << c.pos;
        EXPECT_EQ(track.ended, 0);
    }
}

TEST(TrackCut, KeepsEarlierMessagesAndClosesOpenNotes) {
    CTrack track;
    FillPattern(track.pattern, {{0, 0x92, 36, 100},
                                {600, 0x82, 36, 64},
                                {700, 0x92, 41, 100},
                                {800, 0x92, 41, 90},
                                {900, 0x93, 38, 100},
                                {950, 0x92, 40, 100},
                                {958, 0x82, 40, 30},
                                {960, 0x82, 38, 64},
                                {1200, 0x92, 45, 100}});
    // Messages at 960 or later go, including the real end of 38. Open notes are closed on the last
    // tick inside, 959, each on its own channel, and 41 gets two ends for its two starts, where
    // Stop would send one.
    track.CutPattern(960);
    EXPECT_EQ(track.LoopTicks(), 960u);
    std::vector<Msg> got;
    uint32_t t;
    uint8_t msg[3];
    ASSERT_TRUE(track.pattern.Rewind());
    while (track.pattern.ReadRecord(t, msg)) got.push_back({t, msg[0], msg[1], msg[2]});
    const std::vector<Msg> want = {
        {0, 0x92, 36, 100},   {600, 0x82, 36, 64},  {700, 0x92, 41, 100}, {800, 0x92, 41, 90},
        {900, 0x93, 38, 100}, {950, 0x92, 40, 100}, {958, 0x82, 40, 30},  {959, 0x82, 41, 64},
        {959, 0x82, 41, 64},  {959, 0x83, 38, 64},
    };
    EXPECT_EQ(got, want);
}

TEST(TrackCopy, SettingsAndPatternCopies) {
    CTrack from;
    FillPattern(from.pattern, {{0, 0x90, 36, 100}, {480, 0x80, 36, 64}});
    from.midiChan = 7;
    from.looping = 0;
    from.loopTicks = 960;
    from.forceChannel = 0;
    from.velocityOffset = -3;
    from.longRelease = 1;
    from.ringOnStop = 0;
    from.patternLoaded = 1;
    from.timeShift = 12;
    from.velocityFactor = 0.5;
    from.swing = 66;
    from.beatsPerBar = 3;
    CTrack to;
    to.CopySettingsFrom(from);
    to.CopyPatternFrom(from);
    EXPECT_EQ(to.midiChan, 7);
    EXPECT_EQ(to.looping, 0);
    EXPECT_EQ(to.loopTicks, 960u);
    EXPECT_EQ(to.forceChannel, 0);
    EXPECT_EQ(to.velocityOffset, -3);
    EXPECT_EQ(to.longRelease, 1);
    EXPECT_EQ(to.ringOnStop, 0);
    EXPECT_EQ(to.patternLoaded, 1);
    EXPECT_EQ(to.timeShift, 12);
    EXPECT_EQ(to.velocityFactor, 0.5);
    EXPECT_EQ(to.swing, 66);
    EXPECT_EQ(to.beatsPerBar, 4);  // not a copied setting
    // The sizes must agree before std::equal runs, or it could read past the end of the copy.
    ASSERT_EQ(to.pattern.Size(), from.pattern.Size());
    EXPECT_TRUE(std::equal(from.pattern.Bytes(), from.pattern.Bytes() + from.pattern.Size(),
                           to.pattern.Bytes()));
}

TEST(TrackNextEvent, NoteOnPendingOrNextNoteOn) {
    CTrack track;
    StartPlayer(track, {{0, 0x80, 36, 64}, {100, 0xB0, 7, 1}, {300, 0x90, 38, 100}});
    // The search passes over a note end and a control change to the start at 300. After the second
    // seek that start is itself the pending message. The result is an absolute position, not a
    // pattern tick.
    track.Seek(1920);
    EXPECT_EQ(track.NextEventTicks(), 1920u + 300u);
    track.Seek(1920 + 200);
    EXPECT_EQ(track.NextEventTicks(), 1920u + 300u);
}

// ---- stored records ----

Bytes PatternBytes() {
    // Reset(0, 1, 480) then two records and Finalise: 4 + 4 + 5 bytes.
    Bytes b;
    // 13 is the length of the data below, and the last three values are the arguments of Reset.
    // The records match those in FillStored, so the two have to change together.
    b.u16(1024).u32(1024).u32(13).u16(0).u16(1).u16(480);
    b.raw({0x00, 0x00, 0x00, 0x09, 0x00, 0x92, 36, 100, 0x83, 0x60, 0x82, 36, 64});
    return b;
}

void FillStored(CTrack& track) {
    FillPattern(track.pattern, {{0, 0x92, 36, 100}, {480, 0x82, 36, 64}});
    track.midiChan = 3;
    track.looping = 1;
    track.loopTicks = 1920;
    track.forceChannel = 1;
    track.velocityOffset = -5;
    track.longRelease = 1;
    track.ringOnStop = 0;
}

std::vector<uint8_t> TrackRecord() {
    Bytes b = PatternBytes();
    // 0xFFFB is -5 in 16 bits. The last two bytes, longRelease and ringOnStop, differ so that
    // swapping them would show.
    b.u8(3).u8(1).u32(1920).u8(1).u16(0xFFFB).u8(1).u8(0);
    return b.data;
}

TEST(TrackStored, RecordIsThePatternThenSevenFields) {
    CTrack track;
    FillStored(track);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { track.Serialize(ar); }), TrackRecord());
    // This is not the length of the record, which takes 16 + 13 + 11 = 40 bytes here.
    EXPECT_EQ(track.StoredSize(), 16u + 13u + 356u);

    CTrack loaded;
    EXPECT_EQ(LoadBytes(TrackRecord(), [&](CArchive& ar) { loaded.Serialize(ar); }), 0u);
    // The record has no field for this and FillStored does not set it, so loading itself has to.
    EXPECT_EQ(loaded.patternLoaded, 1);
    EXPECT_EQ(loaded.midiChan, 3);
    EXPECT_EQ(loaded.looping, 1);
    EXPECT_EQ(loaded.loopTicks, 1920u);
    EXPECT_EQ(loaded.forceChannel, 1);
    EXPECT_EQ(loaded.velocityOffset, -5);
    EXPECT_EQ(loaded.longRelease, 1);
    EXPECT_EQ(loaded.ringOnStop, 0);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { loaded.Serialize(ar); }), TrackRecord());
}

TEST(TrackStored, CutRecordIsEndOfFileAtEveryByte) {
    // Each cut gets a new track, so nothing read from one shortened record carries over to the
    // next.
    ExpectEndOfFileAtEveryCut(TrackRecord(), [](CArchive& ar) {
        CTrack track;
        track.Serialize(ar);
    });
}

// The extra 3 + 16 bytes follow the whole track record, so the base part has to be stored first.
// The 16 values all differ, which would reveal a shifted block.
std::vector<uint8_t> BreakRecord() {
    std::vector<uint8_t> bytes = TrackRecord();
    Bytes extra;
    extra.u8(0x11).u8(0x22).u8(0x33);
    for (uint8_t i = 0; i < 16; ++i) extra.u8(uint8_t(0xA0 + i));
    bytes.insert(bytes.end(), extra.data.begin(), extra.data.end());
    return bytes;
}

TEST(BreakTrackStored, RecordAddsFourValuesAfterThePlayer) {
    CBreakTrack track;
    EXPECT_EQ(track.breakValue1, 0);
    EXPECT_EQ(track.breakData[15], 0);
    FillStored(track);
    track.breakValue1 = 0x11;
    track.breakValue2 = 0x22;
    track.breakValue3 = 0x33;
    for (uint8_t i = 0; i < 16; ++i) track.breakData[i] = uint8_t(0xA0 + i);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { track.Serialize(ar); }), BreakRecord());

    CBreakTrack loaded;
    EXPECT_EQ(LoadBytes(BreakRecord(), [&](CArchive& ar) { loaded.Serialize(ar); }), 0u);
    EXPECT_EQ(loaded.breakValue1, 0x11);
    EXPECT_EQ(loaded.breakValue2, 0x22);
    EXPECT_EQ(loaded.breakValue3, 0x33);
    EXPECT_EQ(loaded.breakData[0], 0xA0);
    EXPECT_EQ(loaded.breakData[15], 0xAF);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { loaded.Serialize(ar); }), BreakRecord());
    ExpectEndOfFileAtEveryCut(BreakRecord(), [](CArchive& ar) {
        CBreakTrack cut;
        cut.Serialize(ar);
    });
}

TEST(TrackStored, TaggedObjectsCarryTheirClassSchema) {
    CBreakTrack track;
    FillStored(track);
    // WriteObject puts a class tag in front of the fields, which a plain Serialize does not. Only
    // that tag is compared here.
    const std::vector<uint8_t> bytes = StoreBytes([&](CArchive& ar) { ar.WriteObject(&track); });
    Bytes head;
    head.classTag("CBreakTrack", 9);
    ASSERT_GE(bytes.size(), head.data.size());
    EXPECT_TRUE(std::equal(head.data.begin(), head.data.end(), bytes.begin()));
    LoadBytes(bytes, [](CArchive& ar) {
        // The stored tag decides what is built, so asking for a CTrack still yields a CBreakTrack.
        // The caller owns the object, and deleting it through the base type relies on a virtual
        // destructor.
        std::unique_ptr<CTrack> loaded(ar.ReadObjectOf<CTrack>());
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->IsKindOf(KORVAN_RUNTIME_CLASS(CBreakTrack)));
        EXPECT_EQ(loaded->loopTicks, 1920u);
    });
}

}  // namespace
}  // namespace korvan
