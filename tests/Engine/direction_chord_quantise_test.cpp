// The direction player's chord start on the quantise grid (key mode 4) and
// the second fill-in break mode (5), which hands over like mode 4.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "Engine/direction_track.h"

namespace korvan {
namespace {

struct Rec {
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

void FillPattern(CMemMidiFile& pattern, std::initializer_list<Rec> recs) {
    pattern.Reset(0, 1, 480);
    for (const Rec& r : recs) pattern.WriteRecord(r.t, r.status, r.data1, r.data2);
    pattern.Finalise();
}

// A slot on channel 2 with its direction and break players, silent and reset
// at 0 as at the start of playback; collects what the song would dispatch.
struct Slot {
    CDirectionTrack dir;
    CTrack brk;
    CTrack scratch;
    std::vector<Msg> heard;

    Slot(uint16_t keyMode, uint16_t breakMode, std::initializer_list<Rec> main,
         std::initializer_list<Rec> breakRecs) {
        dir.midiChan = 2;
        dir.keyMode = keyMode;
        dir.breakMode = breakMode;
        FillPattern(dir.pattern, main);
        dir.loopTicks = 1920;
        dir.playState = CTrack::kSilent;
        dir.ResetDirection(0);
        brk.midiChan = 2;
        FillPattern(brk.pattern, breakRecs);
        brk.loopTicks = 1920;
        brk.Reset(0);
        brk.playState = breakMode != 0 ? CTrack::kPlaying : CTrack::kSilent;
        scratch.midiChan = 2;
        scratch.playState = CTrack::kSilent;
    }

    void Tick(uint32_t pos) {
        uint8_t out[125];
        uint32_t length = 0;
        const int result = dir.Generate(pos, out, sizeof out, length, &brk, &scratch);
        ASSERT_LE(length, sizeof out);
        if (result < 0 || result > 2) {
            EXPECT_EQ(length, 0u) << "a result of " << result << " sends nothing";
            return;
        }
        EXPECT_EQ(result, length == 0 ? 0 : (length == 3 ? 1 : 2)) << "at " << pos;
        for (uint32_t i = 0; i < length; i += 3)
            heard.push_back({pos, out[i], out[i + 1], out[i + 2]});
    }
    void Play(uint32_t from, uint32_t to, uint32_t step) {
        for (uint32_t pos = from; pos <= to; pos += step) Tick(pos);
    }
};

// Key mode 4 remembers the chord passed over while silent (note-ons within
// the chord window) and, on a key press between grid points, waits for the
// next boundary of the 240-tick grid before replaying it, unless a break
// mode that starts at once (1 or 4) is set.
TEST(DirectionChordQuantise, KeyModeFourReplaysTheChordOnTheNextBoundary) {
    struct Case {
        uint32_t gap;  // between the two note-ons of the chord
        uint16_t breakMode;
        uint32_t replayAt;
        std::vector<uint8_t> keys;
    } cases[] = {
        {100, 0, 240, {36, 40}}, {120, 0, 240, {36, 40}}, {130, 0, 240, {40}},
        {100, 1, 150, {36, 40}}, {100, 4, 150, {36, 40}}, {100, 2, 240, {36, 40}},
        {100, 5, 240, {36, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gap " << c.gap << " breakMode " << c.breakMode);
        Slot slot(4, c.breakMode,
                  {{0, 0x90, 36, 100},
                   {c.gap, 0x90, 40, 90},
                   {400, 0x80, 36, 64},
                   {400, 0x80, 40, 64},
                   {1200, 0x90, 38, 1}},
                  {});
        ASSERT_EQ(slot.dir.quantStep, 240u);
        ASSERT_EQ(slot.dir.chordWindow, 120u);
        slot.Play(0, 140, 10);
        ASSERT_TRUE(slot.heard.empty()) << "a silent track sends nothing";
        slot.dir.KeyDown();
        for (uint32_t pos : {150u, 150u, 200u, 239u, 240u, 260u}) slot.Tick(pos);
        std::vector<Msg> want;
        for (uint8_t key : c.keys)
            want.push_back({c.replayAt, 0x92, key, uint8_t(key == 36 ? 100 : 90)});
        EXPECT_EQ(slot.heard, want);
        EXPECT_EQ(slot.dir.attackActive, 1);
    }
}

// Break modes 4 and 5 fill with the break pattern from the key press until
// the first main message, end the break's held note there and go on with the
// main pattern on the same beat.
TEST(DirectionChordQuantise, BreakModesFourAndFiveHandOverAtTheFirstMainMessage) {
    for (uint16_t breakMode : {4, 5}) {
        SCOPED_TRACE(::testing::Message() << "breakMode " << breakMode);
        Slot slot(0, breakMode, {{960, 0x90, 36, 100}, {1060, 0x80, 36, 64}},
                  {{240, 0x90, 50, 90},
                   {340, 0x80, 50, 64},
                   {720, 0x90, 52, 90},
                   {1000, 0x80, 52, 64},
                   {1200, 0x90, 50, 90}});
        slot.Play(0, 100, 20);
        slot.dir.KeyDown();
        slot.Play(120, 1300, 20);
        const std::vector<Msg> want = {
            {240, 0x92, 50, 90},   {340, 0x82, 50, 64},  {720, 0x92, 52, 90},
            {960, 0x82, 52, 0x80}, {960, 0x92, 36, 100}, {1060, 0x82, 36, 64},
        };
        EXPECT_EQ(slot.heard, want);
        EXPECT_EQ(slot.dir.playState, CTrack::kPlaying);
        EXPECT_EQ(slot.brk.heldCount, 0);
    }
}

}  // namespace
}  // namespace korvan
