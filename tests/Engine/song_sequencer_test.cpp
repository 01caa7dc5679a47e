/*
 * Drives a CSong through live commands, playback, scenes, recording and offline rendering, and
 * checks the notes, screen calls, MIDI messages and stored state that come out. Time is faked: the
 * fixture's helpers add a millisecond to a clock and call Update, which takes the queued commands
 * and moves the position, so a run repeats exactly and needs no real waiting. Notes land in a
 * recorder that reads the song's position and pan back as they go out. A live test places tracks,
 * starts playback and presses a pad to set the clock going before it sends further commands. The
 * performance tests record one fixed take, then replay it live, from the middle and through a
 * render scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

#include "Engine/archive.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/song_effects.h"
#include "Engine/song_midi_export.h"
#include "Engine/song_render_scope.h"
#include "Engine/song_screen.h"
#include "Engine/synth.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "platform/audio_output.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

// Time stands still unless a test adds to now or the code under test sleeps. SleepMs adds the full
// wait at once, so a hidden wait shows up as a jump in now instead of as a slow test.
class FakeClock : public CSongClock {
  public:
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 1000;
};

// One entry of the recorded stream. For a note-off, value holds the release mode, tick is the song
// position at the call, and transpose and pan are stored as 0, so expected lists must write them
// as 0 too.
struct Note {
    char kind;  // 'n' note-on, 'f' note-off
    int channel, key, value, transpose;
    uint32_t tick;
    int pan;  // the slot track's pan when the note-on went out
    // Compares all the fields, so a note at the right tick with the wrong pan or transposition
    // still fails a stream comparison.
    bool operator==(const Note&) const = default;
};

// GoogleTest finds this operator by argument lookup and uses it to print the notes of a failed
// comparison in readable form.
std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "{" << n.kind << " ch" << n.channel << " key" << n.key << " v" << n.value << " tr"
               << n.transpose << " @" << n.tick << " pan" << n.pan << "}";
}

// Records every note; the key map is a real synthesiser's.
class RecordingVoices : public CSongVoices {
  public:
    // Takes the pan from the song during the call, because a later pan move would hide what the
    // note went out with. masterAtNote grows here but not in NoteOff, so its index counts note-ons
    // and does not match the index in notes.
    void NoteOn(uint8_t c, uint8_t k, uint8_t v, int16_t t, uint32_t p) override {
        notes.push_back({'n', c, k, v, t, p, song ? song->TrackPan(c) : 0});
        ++sounding[{c, k}];
        masterAtNote.push_back(master);
    }
    // Undoes one NoteOn for the key and drops the entry at zero, so an empty map means that
    // nothing is left sounding. Two note-ons on a key need two note-offs. A note-off for a key
    // that is not sounding is recorded but does not disturb the counts.
    void NoteOff(uint8_t c, uint8_t k, uint8_t mode) override {
        notes.push_back({'f', c, k, mode, 0, song ? song->position : 0, 0});
        auto it = sounding.find({c, k});
        if (it != sounding.end() && --it->second == 0) sounding.erase(it);
    }
    void SetMasterVolume(float v) override { master = v; }
    void StopAllVoices() override { ++stopAll; }
    int ActiveVoices() const override { return active; }
    void BuildKeyMap(std::span<CSample* const> s) override { synth.BuildKeyMap(s); }
    // Answers from the map of the last BuildKeyMap, so a test that relies on finding samples has
    // to build the map after placing its tracks.
    CSample* LookupSample(int c, int k) const override { return synth.LookupSample(c, k); }

    std::vector<Note> notes;
    std::map<std::pair<int, int>, int> sounding;
    std::vector<float> masterAtNote;
    float master = 1.0f;
    int stopAll = 0;
    int active = 0;  // voices still sounding, as the test says
    CSynth synth;
    // Not owned, and null until the fixture sets it; notes recorded without a song get pan 0, and
    // note-offs get tick 0.
    CSong* song = nullptr;
};

// Copies the bytes of a message as it arrives, so the record does not depend on the caller's
// buffer staying alive.
class ExportRecorder : public CSongMidiExport {
  public:
    void ExportMessage(const uint8_t* b, uint32_t n, uint32_t tick) override {
        messages.push_back({std::vector<uint8_t>(b, b + n), tick});
    }
    struct Message {
        std::vector<uint8_t> bytes;
        uint32_t tick;
    };
    std::vector<Message> messages;
};

// Counts or lists the calls that the tests look at and ignores the others. The yes/no questions
// have fixed answers: the mixing page is on view, while the current track and the tempo on the
// left knob are not.
class FakeScreen : public CSongScreen {
  public:
    void ShowSongStates(const CScene&) override { ++states; }
    void UpdatePadLights() override {}
    void RedrawAllLights() override {}
    void LightTransportButton(int) override {}
    void ShowPosition(int beat, int bar) override { positions.push_back({beat, bar}); }
    void UpdateMeters(int, int) override { ++meters; }
    void ShowTrack(const CTrk* t) override { shownTracks.push_back(t); }
    void ShowTempo(int bpm) override { tempos.push_back(bpm); }
    void ShowPan(int) override {}
    void ShowVolume(int) override {}
    void ShowPitch(int) override {}
    bool LeftKnobShowsTempo() const override { return false; }
    bool ShowsCurrentTrack() const override { return false; }
    void RefreshPanel() override {}
    bool ShowsMixingPage() const override { return true; }
    void RedrawMixingPage() override { ++redraws; }
    void PreloadPictures() override {}
    int states = 0, meters = 0, redraws = 0;
    std::vector<std::pair<int, int>> positions;
    std::vector<const CTrk*> shownTracks;
    std::vector<int> tempos;
};

// t counts from the start of the pattern, not from the record before: MakeTrack gives offset,
// offset + 120, offset + 480 and so on.
struct Rec {
    uint32_t t;
    uint8_t status, data1, data2;
};

// Writes the records in the order given, between Reset, which begins the pattern, and Finalise,
// which completes it. The callers list them by rising tick.
void FillPattern(CMemMidiFile& pattern, std::initializer_list<Rec> recs) {
    pattern.Reset(0, 1, 480);
    for (const Rec& r : recs) pattern.WriteRecord(r.t, r.status, r.data1, r.data2);
    pattern.Finalise();
}

// A short decaying burst of 16-bit PCM for keys low to high, through the
// stored form of a sample.
std::unique_ptr<CSample> BurstSample(uint8_t low, uint8_t high, int frames = 400) {
    // One channel of 16-bit samples, so two bytes a frame: the default 400 frames take 800 bytes.
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The envelope starts at 9000 and falls by a factor of e every 90 frames, to about 107 at
        // frame 399. The value therefore stays well inside the 16-bit range, and the burst ends
        // close to silence.
        const auto v = int16_t(std::lround(9000.0 * std::exp(-i / 90.0) * std::sin(i * 0.3)));
        std::memcpy(pcm.data() + 2 * i, &v, 2);
    }
    test::Bytes block;
    // The fixed part adds up to 300 bytes (16 + 4 + 36 + 4 + 4 + 4 + 232) and the PCM follows it
    // directly. Its first number is the byte length of the PCM alone.
    block.zeros(16).u32(uint32_t(pcm.size())).zeros(36).u32(44100).u32(16).u32(1).zeros(232);
    block.data.insert(block.data.end(), pcm.begin(), pcm.end());
    test::Bytes record;
    // The length written here covers the fixed part and the PCM together, 300 + 800 = 1100 for the
    // default burst, so it must be taken after the PCM has been appended to the block.
    record.classTag("CSample", 9).u32(uint32_t(block.data.size())).u32(44100).u16(0xFFFF).u16(63);
    record.u8(0).u8(63).u8(99).u8(low).u8(high).u8(99).u8(99).u8(0).u32(0).u8(60);
    record.u16(0).u16(99).u8(1).zeros(160);
    record.data.insert(record.data.end(), block.data.begin(), block.data.end());
    std::unique_ptr<CSample> s;
    // Reads the record back through the archive's own object reader, so the sample is set up by
    // the loading code and not by hand. s takes ownership of the object it returns.
    test::LoadBytes(record.data, [&](CArchive& ar) { s.reset(ar.ReadObjectOf<CSample>()); });
    return s;
}

// A loaded one-bar track playing `key` four times (120 ticks long, first at
// `offset`), with a break pattern and one sample.
CTrk* MakeTrack(uint8_t key, uint32_t offset, uint32_t volume = 100, float tempo = 120.0f,
                uint16_t musicalKey = 0) {
    // Held by a smart pointer while it is being filled and released at the end: the caller gets a
    // bare pointer and passes ownership on with PlaceTrack.
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->keyMode = 0;
    t->direction->breakMode = 0;
    // The last note-off falls at offset + 1560, so offset may be at most 360 if the pattern is to
    // stay inside its loop of 1920 ticks. An offset of 240 gives notes at 240, 720, 1200 and 1680.
    std::initializer_list<Rec> recs = {
        {offset, 0x90, key, 100},        {offset + 120, 0x80, key, 64},
        {offset + 480, 0x90, key, 100},  {offset + 600, 0x80, key, 64},
        {offset + 960, 0x90, key, 100},  {offset + 1080, 0x80, key, 64},
        {offset + 1440, 0x90, key, 100}, {offset + 1560, 0x80, key, 64}};
    FillPattern(t->direction->pattern, recs);
    t->direction->patternLoaded = 1;
    t->direction->loopTicks = 1920;
    // The break pattern plays the next key up for 60 ticks, so a note from it can be told from a
    // note of the main pattern by its key.
    t->player = std::make_unique<CTrack>();
    FillPattern(t->player->pattern,
                {{0, 0x90, uint8_t(key + 1), 90}, {60, 0x80, uint8_t(key + 1), 64}});
    t->player->loopTicks = 1920;
    // One sample covers both the main key and the break key. Tests that place several tracks
    // therefore space their keys at least two apart.
    t->samples.push_back(BurstSample(key, uint8_t(key + 1)));
    t->tempo = tempo;
    t->key = musicalKey;
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    t->SetVolume(volume);
    t->SetPitch(0);
    t->name = "track" + std::to_string(key);
    return t.release();
}

class SongTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings belong to the whole process, so a copy is kept here and put back in
        // TearDown; otherwise a test that changes them would affect the tests run after it.
        settings = GetProcessSettings();
        // Fast updates are the fixture's normal case; the slow panel test switches them off for
        // itself.
        GetProcessSettings().fastPanelUpdates = 1;
        song = std::make_unique<CSong>();
        song->SetClock(&clock);
        song->SetVoices(&voices);
        voices.song = song.get();
        // Without pad pans a placed track keeps its own pan, which is why the expected notes carry
        // 63 unless a test moves it.
        song->songPrefs.usePadPans = 0;
    }
    void TearDown() override { GetProcessSettings() = settings; }

    // One update per millisecond until the position reaches `tick`.
    void RunTo(uint32_t tick) {
        // At 120 beats per minute a millisecond is 0.96 ticks, so the position rises by 0 or 1 per
        // round and the loop stops exactly on the tick; at 130 it is 1.04 and may step over it.
        // The guard ends a run whose position stands still. Press a pad first: while the song
        // waits for one the position stays at 0 and the guard runs out.
        for (int guard = 0; song->playing && song->position < tick && guard < 1000000; ++guard) {
            ++clock.now;
            song->Update();
        }
    }
    // The command goes in with the next update; the position it was applied at.
    uint32_t Press(uint32_t command, uint32_t phase = CSong::kKeyDown) {
        // The millisecond added before the update can move the position, so a press after
        // RunTo(1000) may apply at 1001. Tests that need the exact tick use the returned value.
        EXPECT_EQ(song->QueueLive(command, phase), 0);
        ++clock.now;
        song->Update();
        return song->position;
    }
    void Tap(uint32_t command) {
        Press(command, CSong::kKeyDown);
        Press(command, CSong::kKeyUp);
    }
    void RunUntilStopped() {
        // The guard allows a million milliseconds; a song that still plays after that fails the
        // assertion instead of hanging the test run. The assertion leaves this helper but not the
        // test that called it.
        for (int guard = 0; song->playing && guard < 1000000; ++guard) {
            ++clock.now;
            song->Update();
        }
        ASSERT_EQ(song->playing, 0);
    }
    void ExpectNothingHanging() {
        // Checks both sides: the recorder's count of notes without a note-off, and the song's own
        // table, where 0x80 stands in the entries with no note. 0x80 lies above the 7-bit MIDI
        // data range, so it cannot be mistaken for a note value.
        EXPECT_TRUE(voices.sounding.empty());
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 128; ++k) ASSERT_EQ(song->noteTable[c][k], 0x80) << c << " " << k;
    }

    CProcessSettings settings;
    FakeClock clock;
    RecordingVoices voices;
    // Declared last so that it is destroyed first: it holds pointers to the clock and the voices
    // above.
    std::unique_ptr<CSong> song;
};

// ---- slots ----

TEST_F(SongTest, NewSongHoldsEmptyTracksAndNewScenes) {
    EXPECT_EQ(song->IsMixEmpty(), 1);
    EXPECT_EQ(song->mixTitle, "Untitled Mix");
    for (int i = 0; i < 16; ++i) {
        // An empty slot points to its own placeholder track, not to null. Whether a slot is in use
        // is told by loaded, or by comparing it with emptyTrack.
        EXPECT_EQ(song->slotTrack[i], song->emptyTrack[i]);
        EXPECT_EQ(song->slotTrack[i]->name, "Empty Track");
        EXPECT_EQ(song->slotTrack[i]->loaded, 0);
        EXPECT_EQ(song->scenes[0].Volume(i), 75);
        EXPECT_EQ(song->scenes[7].Pan(i), 63);
    }
    EXPECT_EQ(song->scenes[3][CScene::kTimingState], 1);
    EXPECT_EQ(song->scenes[3].Tempo(), 120);
    EXPECT_EQ(song->songUntouched, 1);
}

// The first track placed sets the mix: its tempo 96 and key 5 are taken over and marked as set.
// The second arrives with 140 and 9, changes neither, and has its own fileTempo brought to 96. Its
// samples get the slot number as their channel.
TEST_F(SongTest, FirstTrackGivesTempoAndKeyAndTheSecondLeavesThem) {
    song->PlaceTrack(MakeTrack(36, 0, 100, 96.0f, 5), 0, 1);
    EXPECT_EQ(song->tempo, 96.0f);
    EXPECT_EQ(song->mixTempo, 96.0f);
    EXPECT_EQ(song->key, 5);
    EXPECT_EQ(song->tempoSet, 1);
    EXPECT_EQ(song->keySet, 1);
    EXPECT_EQ(song->songUntouched, 0);
    EXPECT_EQ(song->modified, 1);
    song->PlaceTrack(MakeTrack(40, 0, 100, 140.0f, 9), 1, 1);
    EXPECT_EQ(song->tempo, 96.0f);
    EXPECT_EQ(song->key, 5);
    EXPECT_EQ(song->slotTrack[1]->samples[0]->channel, 1);
    EXPECT_EQ(song->slotTrack[1]->fileTempo, 96.0f);
    EXPECT_EQ(song->IsMixEmpty(), 0);
}

// Placing a track over another destroys the old one, so a is not used again after the replacement.
// The list of samples does not close up: the freed entry is filled again and b's sample stays at
// index 1.
TEST_F(SongTest, ReplacingATrackRemovesExactlyItsSamples) {
    CTrk* a = MakeTrack(36, 0);
    CTrk* b = MakeTrack(40, 0);
    song->PlaceTrack(a, 0, 1);
    song->PlaceTrack(b, 1, 1);
    CSample* bSample = b->samples[0].get();
    ASSERT_EQ(song->mixSamples.size(), 2u);
    song->PlaceTrack(MakeTrack(50, 0), 0, 1);  // destroys a
    EXPECT_EQ(song->mixSamples.size(), 2u);    // the emptied entry was reused
    EXPECT_EQ(song->mixSamples[1], bSample);
    // The map is built from the list as it stands after the replacement, so slot 0 finds key 50
    // and no longer finds key 36.
    voices.BuildKeyMap(song->mixSamples);
    EXPECT_EQ(voices.LookupSample(0, 36), nullptr);
    EXPECT_NE(voices.LookupSample(0, 50), nullptr);
    EXPECT_EQ(voices.LookupSample(1, 40), bSample);

    song->ClearSlot(1);
    EXPECT_EQ(song->slotTrack[1], song->emptyTrack[1]);
    // Looks for the address alone; nothing is read through bSample after its slot has been
    // cleared.
    EXPECT_EQ(std::count(song->mixSamples.begin(), song->mixSamples.end(), bSample), 0);
}

// With pad pans on, slot 2 forces pan 95 on the track. With them off, the track's own 20 survives
// placement in slot 6.
TEST_F(SongTest, AutoPanningGivesThePadsPan) {
    song->songPrefs.usePadPans = 1;
    CTrk* t = MakeTrack(36, 0);
    song->PlaceTrack(t, 2, 1);
    EXPECT_EQ(t->pan, 95);
    song->songPrefs.usePadPans = 0;
    CTrk* u = MakeTrack(38, 0);
    u->SetPan(20);
    song->PlaceTrack(u, 6, 1);
    EXPECT_EQ(u->pan, 20);
}

// Three tracks go over the limit but one box appears. The memory of having warned belongs to the
// song, so a second CSong shows its own box.
TEST_F(SongTest, BigMixWarningIsShownOncePerMix) {
    test::CapturedBoxes boxes;
    song->trackDataWarnMB = 1;  // any track is enough
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PlaceTrack(MakeTrack(38, 0), 1, 1);
    song->PlaceTrack(MakeTrack(40, 0), 2, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The 39 characters compared end after "Megs of", so the check takes in the limit of 1 but not
    // the wording behind it.
    EXPECT_EQ(boxes.boxes[0].text.substr(0, 39), "WARNING!\nMixes with more than 1 Megs of");
    CSong other;
    other.trackDataWarnMB = 1;
    other.PlaceTrack(MakeTrack(36, 0), 0, 1);
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(SongTest, AssembledTrackCopiesTheSlotsPatternsAndFoundSamples) {
    song->PlaceTrack(MakeTrack(36, 0), 3, 1);
    song->slotDirection[3]->muteTable[5] = 1;
    song->slotDirection[3]->trackName = "Groove";
    // AssembleTrack finds its samples by looking up the keys of the patterns, so the map has to
    // exist before the call.
    voices.BuildKeyMap(song->mixSamples);
    std::unique_ptr<CTrk> t = song->AssembleTrack(3);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "Groove");
    // The assembled track has volume 75, although the track in the slot was made with 100.
    EXPECT_EQ(t->volume, 75);
    EXPECT_EQ(t->tempo, song->mixTempo);
    EXPECT_EQ(t->loaded, 1);
    // The slot's mute entry of 1 is left behind: mutes refer to other slots of this mix and are
    // not copied into the new track.
    EXPECT_EQ(t->direction->muteTable[5], 0);
    EXPECT_EQ(t->direction->pattern.Size(), song->slotDirection[3]->pattern.Size());
    ASSERT_EQ(t->samples.size(), 1u);  // key 36 of the main pattern and 37 of the break: one sample
    EXPECT_EQ(t->sampleRate, 44100);
    EXPECT_EQ(song->AssembleTrack(4), nullptr);
}

// ---- playing ----

TEST_F(SongTest, PadLockBreakBankAndFadedStop) {
    song->PlaceTrack(MakeTrack(36, 0, 100), 0, 1);
    // Slot 8 is what pad 0 reaches in the other bank. The volume of 50 turns the pattern's
    // velocity of 100 into the 50 expected on channel 8, and the offset of 240 puts its notes
    // between those of track 0.
    song->PlaceTrack(MakeTrack(40, 240, 50), 8, 1);
    song->songPrefs.fadeOutOnStop = 1;
    // The fade ends 1850 ticks after a stop at about 3000, so near 4850: after the note-on at 4800
    // but before its note-off at 4920. The last note must therefore be released by the end of the
    // fade, with mode 0x80.
    song->songPrefs.fadeOutTicks = 1850;
    song->StartPlayback(CSong::kCmdPlay, 0);
    ASSERT_EQ(song->waitingForPad, 1);
    // Half a second passes without a pad; the position must stay at 0 and no note may go out.
    clock.now += 500;
    song->Update();
    EXPECT_EQ(song->position, 0u);
    EXPECT_TRUE(voices.notes.empty());

    Press(0);  // the pad starts the clock at position 0
    EXPECT_EQ(song->waitingForPad, 0);
    EXPECT_EQ(song->currentTrack, 0);
    RunTo(700);
    Press(CSong::kCmdLock);
    Press(CSong::kCmdLock, CSong::kKeyUp);
    EXPECT_TRUE(song->slotTrack[0]->IsLocked());
    RunTo(800);
    Press(0, CSong::kKeyUp);  // locked: keeps playing
    RunTo(1000);
    // The note begun at 960 would end at 1080, so the break cuts it short: the stream shows a
    // note-off with mode 0x80 at this tick in place of the pattern's own.
    const uint32_t breakTick = Press(CSong::kCmdBreak);  // a locked track without its key drops out
    RunTo(1500);
    Press(CSong::kCmdBreak, CSong::kKeyUp);  // back, locked, on the beat
    EXPECT_TRUE(song->slotTrack[0]->IsLocked());
    RunTo(2100);
    Press(0);
    RunTo(2200);
    // Track 0 is locked, so it plays on without its key: channel 0 has a note at 2400 while track
    // 8 plays its own at 2640, which is 1920 + 720.
    Press(CSong::kCmdBank);  // the held key moves to pad 8
    EXPECT_TRUE(song->slotTrack[8]->IsKeyDown());
    EXPECT_FALSE(song->slotTrack[0]->IsKeyDown());
    RunTo(2800);
    Press(CSong::kCmdBank, CSong::kKeyUp);  // and back: track 8 stops
    EXPECT_TRUE(song->slotTrack[0]->IsKeyDown());
    RunTo(3000);
    // The position of the stop is kept because the fade's end, its levels and the last note-off
    // are all worked out from it.
    const uint32_t stopTick = Press(CSong::kCmdStop);
    EXPECT_EQ(song->fadeOn, 1);
    EXPECT_EQ(song->fadeStart, stopTick);
    EXPECT_EQ(song->fadeEnd, stopTick + 1850);
    RunUntilStopped();

    const std::vector<Note> expected = {
        {'n', 0, 36, 100, 0, 0, 63},
        {'f', 0, 36, 64, 0, 120, 0},
        {'n', 0, 36, 100, 0, 480, 63},
        {'f', 0, 36, 64, 0, 600, 0},
        {'n', 0, 36, 100, 0, 960, 63},
        {'f', 0, 36, 0x80, 0, breakTick, 0},  // the break
        // Restarted players send the note-off pending in their pattern
        // (nothing sounds on that key; the synthesiser ignores it).
        {'f', 0, 36, 64, 0, 1560, 0},
        {'n', 0, 36, 100, 0, 1920, 63},
        {'f', 0, 36, 64, 0, 2040, 0},
        {'f', 8, 40, 64, 0, 2280, 0},
        {'n', 0, 36, 100, 0, 2400, 63},
        {'f', 0, 36, 64, 0, 2520, 0},
        {'n', 8, 40, 50, 0, 2640, 63},
        {'f', 8, 40, 64, 0, 2760, 0},
        {'n', 0, 36, 100, 0, 2880, 63},
        {'f', 0, 36, 64, 0, 3000, 0},
        {'n', 0, 36, 100, 0, 3360, 63},
        {'f', 0, 36, 64, 0, 3480, 0},
        {'n', 0, 36, 100, 0, 3840, 63},
        {'f', 0, 36, 64, 0, 3960, 0},
        {'n', 0, 36, 100, 0, 4320, 63},
        {'f', 0, 36, 64, 0, 4440, 0},
        {'n', 0, 36, 100, 0, 4800, 63},
        {'f', 0, 36, 0x80, 0, stopTick + 1850, 0},  // fade end
    };
    EXPECT_EQ(voices.notes, expected);
    ExpectNothingHanging();
    // The fade: full level before the stop, falling by 1/1000 a tick, none 1000 ticks on.
    ASSERT_EQ(voices.masterAtNote.size(), 11u);
    EXPECT_FLOAT_EQ(voices.masterAtNote[6], 1.0f);  // tick 2880
    // For a stop at tick 3000 this gives 1 - 0.36 = 0.64 here and 0.16 at tick 3840. By tick 4320
    // the level has reached zero, although the song runs on to the end of the fade.
    EXPECT_NEAR(voices.masterAtNote[7], 1.0f - (3360.0f - float(stopTick)) / 1000.0f, 1e-5);
    EXPECT_NEAR(voices.masterAtNote[8], 1.0f - (3840.0f - float(stopTick)) / 1000.0f, 1e-5);
    EXPECT_LE(voices.masterAtNote[9], 0.0f);  // tick 4320
    EXPECT_EQ(song->transport, 0);
    EXPECT_EQ(song->fxLatched, 0);
}

// The stop falls in the beat that began at 960, and one bar of 1920 ticks counted from there gives
// 2880. The end is measured from the start of the beat and not from the moment of the press.
TEST_F(SongTest, StopOnTheDownbeatEndsAtTheNextBarFromTheBeat) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->songPrefs.stopOnDownbeat = 1;
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    Press(CSong::kCmdLock);
    RunTo(1000);
    const uint32_t stopTick = Press(CSong::kCmdStop);
    EXPECT_GE(stopTick, 1000u);  // in the beat from 960
    EXPECT_EQ(song->stopAtTick, 2880u);
    RunUntilStopped();
    EXPECT_EQ(song->position, 2880u);
    // The tick at 2880 still runs; the note it starts is released with the stop.
    ASSERT_GE(voices.notes.size(), 2u);
    EXPECT_EQ(voices.notes[voices.notes.size() - 2], (Note{'n', 0, 36, 100, 0, 2880, 63}));
    EXPECT_EQ(voices.notes.back(), (Note{'f', 0, 36, 0x80, 0, 2880, 0}));
    ExpectNothingHanging();
}

// The pitch of -7 reaches the first note because the effect is latched on by starting. Once it is
// switched off the next note goes out with 0, although the track's pitch is unchanged.
TEST_F(SongTest, PitchEffectIsLatchedAfterStartAndModifierBTogglesWithLock) {
    CTrk* t = MakeTrack(36, 0);
    t->SetPitch(-7);
    song->PlaceTrack(t, 0, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    ASSERT_FALSE(voices.notes.empty());
    EXPECT_EQ(voices.notes[0].transpose, -7);
    // B with lock unlatches it; releasing B then switches the effect off.
    Press(CSong::kCmdLock);
    Press(CSong::kCmdFx);
    Press(CSong::kCmdLock, CSong::kKeyUp);
    Press(CSong::kCmdFx, CSong::kKeyUp);
    EXPECT_EQ(song->fxLatched, 0);
    EXPECT_FALSE(song->slotTrack[0]->IsFxOn());
    // Tick 500 lies between the note-on at 480 and its note-off at 600, so the last recorded entry
    // is the note-on to check.
    RunTo(500);
    EXPECT_EQ(voices.notes.back().transpose, 0);
}

TEST_F(SongTest, LiveQueueIsNewestFirstStopsAtTheEmptyCommandAndDropsThe22nd) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PlaceTrack(MakeTrack(40, 0), 1, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    // Pad 1 down, then pad 1 up: applied newest first, so the key ends held.
    song->QueueLive(1, CSong::kKeyDown);
    song->QueueLive(1, CSong::kKeyUp);
    ++clock.now;
    song->Update();
    EXPECT_TRUE(song->slotTrack[1]->IsKeyDown());
    // Entries before a 26 wait for the next update.
    song->QueueLive(1, CSong::kKeyUp);
    // The empty command is the newest entry, so it is taken first and ends that update's work. The
    // release queued before it stays behind, which is the one entry counted below.
    song->QueueLive(CSong::kCmdNone, CSong::kKeyDown);
    ++clock.now;
    song->Update();
    EXPECT_TRUE(song->slotTrack[1]->IsKeyDown());
    EXPECT_EQ(song->liveCount, 1);
    ++clock.now;
    song->Update();
    EXPECT_FALSE(song->slotTrack[1]->IsKeyDown());
    // The queue is empty here, so exactly 21 entries fit; the next call returns -1 and its command
    // is not kept.
    for (int i = 0; i < 21; ++i) EXPECT_EQ(song->QueueLive(CSong::kCmdNone, 25), 0);
    EXPECT_EQ(song->QueueLive(3, 25), -1);
}

// A pad without a loaded track becomes the current track but leaves the song waiting. The 300 ms
// that follow do not count either: the song is at position 0 when a loaded pad starts it.
TEST_F(SongTest, EmptyPadDoesNotStartTheClock) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(5);
    EXPECT_EQ(song->waitingForPad, 1);
    EXPECT_EQ(song->currentTrack, 5);
    clock.now += 300;
    Press(0);
    EXPECT_EQ(song->waitingForPad, 0);
    EXPECT_EQ(song->position, 0u);
}

// The output opens with the play button, but the song's time begins with the
// first pad: the effects start again there, their sweeps from the start, as
// a render of the take starts them. Nothing sounded in between.
TEST_F(SongTest, TheEffectsStartAgainWithTheFirstPad) {
    MixerOpen(32, 44100);
    // The output works on these four variables by reference, so they are declared before it and
    // must live as long as it does.
    int32_t open = 0, wave = 0, asio = 0, fill = 0;
    CAudioOutput output(open, wave, asio, fill);
    int restarts = 0;
    output.SetEffectsRestart([&] { ++restarts; });
    song->SetOutput(&output);
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    ASSERT_EQ(song->waitingForPad, 1);
    EXPECT_EQ(restarts, 1);  // the stream's own start
    clock.now += 300;
    Press(0);
    ASSERT_EQ(song->waitingForPad, 0);
    EXPECT_EQ(restarts, 2);
    Press(0);
    EXPECT_EQ(restarts, 2);  // later pads leave the effects running
    song->Halt();
    // The output is local to the test and is destroyed before the fixture's song, so the song has
    // to let go of it here.
    song->SetOutput(nullptr);
}

TEST_F(SongTest, MuteGroupSilencesWhileHeldAndRestoresOnRelease) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PlaceTrack(MakeTrack(40, 0), 1, 1);
    // The entry sits in the table of the muting track and is indexed by the muted one: pressing
    // pad 1 silences track 0.
    song->slotDirection[1]->muteTable[0] = 1;
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    Press(CSong::kCmdLock);
    Press(CSong::kCmdLock, CSong::kKeyUp);
    // Track 0 is locked before its key goes up, since an unlocked track would stop with its key
    // and leave nothing to mute.
    Press(0, CSong::kKeyUp);
    ASSERT_TRUE(song->slotTrack[0]->IsLocked());
    RunTo(300);
    Press(1);
    EXPECT_FALSE(song->slotTrack[0]->IsPlaying());
    // While the mute is in force the entry also carries bit 4, so it reads 5. The release of pad 1
    // clears that bit and leaves the configured 1.
    EXPECT_EQ(song->slotDirection[1]->muteTable[0], 1 | 4);
    Press(1, CSong::kKeyUp);
    EXPECT_TRUE(song->slotTrack[0]->IsPlaying());
    EXPECT_TRUE(song->slotTrack[0]->IsLocked());
    EXPECT_EQ(song->slotDirection[1]->muteTable[0], 1);
}

TEST_F(SongTest, MasterVolumeFollowsHeadroomAndSoundingTracks) {
    // Keys 36 to 46 in steps of two, because each sample also covers the key above its own.
    for (int i = 0; i < 6; ++i) song->PlaceTrack(MakeTrack(uint8_t(36 + 2 * i), 0), i, 1);
    song->headroom = 0.05f;
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    Press(CSong::kCmdLock);
    for (int i = 1; i < 6; ++i) Press(uint32_t(i));
    RunTo(480);
    // Six tracks sound with a headroom of 0.05 each: 1 - 6 x 0.05 = 0.7.
    EXPECT_NEAR(voices.master, 0.7f, 1e-6);
}

TEST_F(SongTest, ExportGetsPanBendAndTempoMessages) {
    ExportRecorder exporter;
    song->SetMidiExport(&exporter);
    CTrk* t = MakeTrack(36, 0);
    song->PlaceTrack(t, 2, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(2);
    // Export is switched on after the start and the pad, so the list holds just the three messages
    // of the knob moves below.
    song->midiExportOn = 1;
    song->SetPitch(-7, CSong::Show::no);  // knobTrack is slot 2's
    song->SetPan(100, CSong::Show::no);
    song->SetTempo(100.0f, 0);
    ASSERT_EQ(exporter.messages.size(), 3u);
    // The range of -24 to 24 is spread over 14 bits: -7 lies 17/48 of the way up, and 17/48 of
    // 16384 is 5802.67, rounded to 5803. The low seven bits, 43, go first, then the high seven,
    // 45. The 2 in 0xE2 is the channel, taken from the slot.
    EXPECT_EQ(exporter.messages[0].bytes, (std::vector<uint8_t>{0xE2, 5803 & 0x7F, 5803 >> 7}));
    // Controller 10 is pan in MIDI, again on channel 2.
    EXPECT_EQ(exporter.messages[1].bytes, (std::vector<uint8_t>{0xB2, 10, 100}));
    // The MIDI tempo message gives microseconds per quarter note in three bytes, highest first:
    // 60000000 / 100 = 600000 = 0x0927C0.
    EXPECT_EQ(exporter.messages[2].bytes,
              (std::vector<uint8_t>{0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}));  // 600000 us
    // At the top the scale would reach 16384, one more than 14 bits can hold, so 24 gives 16383.
    // The centre stays at exactly 8192.
    EXPECT_EQ(PitchBendValue(24), 16383);
    EXPECT_EQ(PitchBendValue(-24), 0);
    EXPECT_EQ(PitchBendValue(0), 8192);
}

TEST_F(SongTest, DisplayShowsBeatAndBar) {
    FakeScreen screen;
    song->SetScreen(&screen);
    song->position = 5000;
    song->RefreshDisplay();
    ASSERT_FALSE(screen.positions.empty());
    // With 480 ticks a beat and 1920 a bar, 5000 lies in beat 10 counted from 0, which is the
    // third of its bar, and in the third bar.
    EXPECT_EQ(screen.positions.back(), (std::pair<int, int>{3, 3}));
    song->position = 5100;  // same beat: nothing new
    song->RefreshDisplay();
    EXPECT_EQ(screen.positions.size(), 1u);
    song->position = 5300;  // next beat, same bar
    song->RefreshDisplay();
    // Tick 5300 is in the next beat, the fourth of the same bar. A bar of 0 tells the screen that
    // the bar has not changed.
    EXPECT_EQ(screen.positions.back(), (std::pair<int, int>{4, 0}));
}

TEST_F(SongTest, WorksWithoutAScreen) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    // Playback and the stop must run with a null screen, so the drawing calls on their way have to
    // check for it.
    song->SetScreen(nullptr);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    RunTo(1000);
    Press(CSong::kCmdStop);
    EXPECT_EQ(song->playing, 0);
    ExpectNothingHanging();
}

// Bank pressed with lock held stays swapped after its release, so the held key now belongs to
// track 8. The finger still lets go of pad 0, and that release has to end track 8, or its key
// would stay down for good.
TEST_F(SongTest, KeyUpOfAMovedKeyReachesTheOtherBank) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PlaceTrack(MakeTrack(40, 0), 8, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    Press(CSong::kCmdLock);
    Press(CSong::kCmdBank);  // with lock: the bank stays swapped
    Press(CSong::kCmdLock, CSong::kKeyUp);
    Press(CSong::kCmdBank, CSong::kKeyUp);
    EXPECT_EQ(song->bankLatched, 1);
    ASSERT_TRUE(song->slotTrack[8]->IsKeyDown());
    Press(0, CSong::kKeyUp);  // pad 0's key is not held: the release is pad 8's
    EXPECT_FALSE(song->slotTrack[8]->IsKeyDown());
    EXPECT_FALSE(song->slotTrack[8]->IsPlaying());
    EXPECT_TRUE(song->slotTrack[0]->IsPlaying());  // locked before the swap
}

TEST_F(SongTest, MetersMoveOnEveryThirdRefresh) {
    FakeScreen screen;
    song->SetScreen(&screen);
    for (int i = 0; i < 7; ++i) song->RefreshDisplay();
    // Seven refreshes give three meter updates, so they come with the first, fourth and seventh.
    // Counting up to the third refresh first would give two.
    EXPECT_EQ(screen.meters, 3);
    EXPECT_EQ(screen.states, 7);
}

// ---- scenes ----

TEST_F(SongTest, SceneRestartsLockedTracksAndStopsTheOthers) {
    for (int i = 0; i < 4; ++i) song->PlaceTrack(MakeTrack(uint8_t(36 + 2 * i), 0), i, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(3);
    Press(CSong::kCmdLock);
    Press(CSong::kCmdLock, CSong::kKeyUp);
    Press(3, CSong::kKeyUp);
    // Volume 40 goes into the scene, and 90 is set afterwards so that applying the scene has
    // something to undo.
    song->slotTrack[3]->SetVolume(40);
    Press(CSong::kCmdStoreFirst + 1);  // scene 2
    EXPECT_EQ(song->scenes[1].Volume(3), 40);
    EXPECT_TRUE(song->scenes[1].StateWord(3) & CKorvanEvent::lockedBit);

    song->StopTrack(3);
    song->slotTrack[3]->SetVolume(90);
    Press(1);  // track 1 plays, unlocked, key held
    Press(2);
    Press(2, CSong::kKeyUp);
    // Started directly and not with its pad, so track 2 plays while its key is up. The scene then
    // stops it but spares track 1, whose key is still held; neither was playing when the scene was
    // stored.
    song->slotTrack[2]->Start();  // track 2 plays without its key
    Press(CSong::kCmdSceneFirst + 1);
    EXPECT_TRUE(song->slotTrack[3]->IsPlaying());
    EXPECT_TRUE(song->slotTrack[3]->IsLocked());
    EXPECT_EQ(song->slotTrack[3]->volume, 40);
    EXPECT_TRUE(song->slotTrack[1]->IsPlaying());  // its key is held
    EXPECT_FALSE(song->slotTrack[2]->IsPlaying());
}

TEST_F(SongTest, SceneWithoutLoadedTracksChangesNothing) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    CScene record;
    // A scene made from no tracks has no loaded state in it, so its tempo of 77 must not replace
    // the 120 of the mix.
    record.MakeNew({}, 77.0f);
    song->ApplyScene(record, 1);
    EXPECT_EQ(song->tempo, 120.0f);
}

TEST_F(SongTest, CaptureTakesStatesAndModifiers) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    Press(CSong::kCmdBank);
    CScene r;
    song->CaptureScene(r);
    EXPECT_EQ(r[CScene::kBankOn], 1);
    // The bank key is still down when the scene is taken, so both the swap and the held key are
    // captured. The effect is on and latched from the start of playback, without a key press.
    EXPECT_EQ(r[CScene::kBankHeld], 1);
    EXPECT_EQ(r[CScene::kFxOn], 1);
    EXPECT_EQ(r[CScene::kFxLatched], 1);
    EXPECT_EQ(r[CScene::kCurrentTrack], 0);
    EXPECT_EQ(r.StateWord(0), song->slotTrack[0]->StateWord());
    // The song also keeps a running scene of its own. Up to kLockHeld it must agree with the fresh
    // capture.
    for (int i = 0; i <= CScene::kLockHeld; ++i) EXPECT_EQ(song->liveScene[i], r[i]) << i;
}

// ---- names, track files ----

TEST_F(SongTest, TitleFolderAndTrackNamesFollowTheMix) {
    song->SetTitleFromPath("C:\\Mixes\\Night Drive.mix");
    EXPECT_EQ(song->mixTitle, "Night Drive");
    song->SetSongFolder("C:\\Mixes\\Night Drive.mix");
    EXPECT_EQ(song->songFolder, "C:\\Mixes\\");
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PlaceTrack(MakeTrack(38, 0), 1, 1);
    song->PlaceTrack(MakeTrack(40, 0), 3, 1);  // after the gap at slot 2: not named
    song->NameTracksAfterMix();
    EXPECT_EQ(song->slotTrack[0]->name, "Night Drive0");
    EXPECT_EQ(song->slotTrack[1]->name, "Night Drive1");
    EXPECT_EQ(song->slotTrack[3]->name, "track40");
    EXPECT_EQ(song->extraTrack->name, "Night DriveB");
    const std::string caption = song->MixCaption();
    EXPECT_EQ(caption.substr(0, 14), "Night Drive / ");
    EXPECT_EQ(caption.substr(caption.size() - 4), " Meg");
}

TEST_F(SongTest, SavedTrackFileCarriesTheMixTempoAndNoAutomaticRatios) {
    song->SetTempo(133.0f, 0);
    CTrk* t = MakeTrack(36, 0);
    t->autoPitch = 1;
    t->autoTime = 1;
    t->pitchRatio = 0.8;
    t->timeRatio = 1.25;
    song->PlaceTrack(t, 5, 1);
    // Set after placement, because placing a track changes its tempo data to fit the mix. The
    // track now says 100 while the mix says 133, and the file has to carry the 133.
    t->tempo = 100.0f;
    // The process id keeps test runs that share the temporary folder from writing to the same
    // file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("korvan_song_track_" + std::to_string(getpid()) + ".trk");
    ASSERT_EQ(song->SaveTrackFile(5, path.string()), 1);

    // The track as it goes into the file, stored through the same stream.
    t->tempo = 133.0f;
    // The expected bytes come from the same track with the changes the file should show: the mix
    // tempo, automatic fitting off and both ratios at 1. The track is put back after storing.
    t->autoPitch = t->autoTime = 0;
    t->pitchRatio = t->timeRatio = 1.0;
    const std::vector<uint8_t> expected = test::StoreBytes([&](CArchive& ar) { t->Serialize(ar); });
    t->tempo = 100.0f;
    t->autoPitch = t->autoTime = 1;
    t->pitchRatio = 0.8;
    t->timeRatio = 1.25;
    t->SetChannel(5);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, expected);

    // The slot's track is as it was, still on its channel.
    EXPECT_EQ(t->tempo, 100.0f);
    EXPECT_EQ(t->autoPitch, 1);
    EXPECT_EQ(t->autoTime, 1);
    EXPECT_EQ(t->pitchRatio, 0.8);
    EXPECT_EQ(t->timeRatio, 1.25);
    EXPECT_EQ(t->direction->midiChan, 5);
    EXPECT_EQ(t->samples[0]->channel, 5);

    std::unique_ptr<CTrk> back = ReadTrackFile(path.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tempo, 133.0f);
    EXPECT_EQ(back->autoPitch, 0);
    std::filesystem::remove(path);
    // The first file has been removed just before, so a file found at this path could only come
    // from the empty slot.
    EXPECT_EQ(song->SaveTrackFile(6, path.string()), 0);  // an empty slot writes nothing
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---- more live commands ----

TEST_F(SongTest, BreakLatchesWithLockAndASecondPressSkipsTheRelease) {
    // Follows three flags: breakLatched keeps the break on after its key goes up, breakHeld says
    // the key is down, and breakHeldAgain marks a second press without a release between. The
    // track is locked, so it must still be playing when the break finally ends.
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    Press(CSong::kCmdLock);   // locks the held track
    Press(CSong::kCmdBreak);  // with lock held: latched
    Press(CSong::kCmdLock, CSong::kKeyUp);
    Press(CSong::kCmdBreak, CSong::kKeyUp);
    EXPECT_EQ(song->breakLatched, 1);
    EXPECT_TRUE(song->slotTrack[0]->IsBreakOn());
    // Held again while held: the next release is ignored.
    Press(CSong::kCmdBreak);
    Press(CSong::kCmdBreak);
    EXPECT_EQ(song->breakHeldAgain, 1);
    Press(CSong::kCmdBreak, CSong::kKeyUp);
    EXPECT_EQ(song->breakHeld, 1);
    // Lock while A is held toggles the latch off; A's release then ends the break.
    Press(CSong::kCmdLock);
    EXPECT_EQ(song->breakLatched, 0);
    Press(CSong::kCmdBreak, CSong::kKeyUp);
    EXPECT_EQ(song->breakHeld, 0);
    EXPECT_FALSE(song->slotTrack[0]->IsBreakOn());
    EXPECT_TRUE(song->slotTrack[0]->IsPlaying());
}

TEST_F(SongTest, TimingTrackKeysPadMarkerAndSceneStart) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PlaceTrack(MakeTrack(38, 0), 1, 1);
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    // The timing track starts with the first pad. The two timing keys then put it into the
    // stopping and starting states, so these checks see the request and not yet its completion.
    EXPECT_EQ(song->timingTrack.playState, CTrack::kPlaying);
    Press(CSong::kCmdTimingStop);
    EXPECT_EQ(song->timingTrack.playState, CTrack::kStopping);
    Press(CSong::kCmdTimingStart);
    EXPECT_EQ(song->timingTrack.playState, CTrack::kStarting);
    Press(CSong::kCmdPadMarker);
    Press(1);  // the marker starts and locks
    EXPECT_TRUE(song->slotTrack[1]->IsLocked());
    EXPECT_EQ(song->padMarker, 0);
    Press(CSong::kCmdPadMarker);
    Press(1);  // and stops a locked track
    EXPECT_FALSE(song->slotTrack[1]->IsPlaying());
    Press(CSong::kCmdStop);

    // A scene key as the start command starts the clock at once.
    song->StoreScene(song->scenes[0]);
    song->scenes[0][CScene::kStateWord + 0] = int16_t(0x0103);  // loaded, playing, locked
    song->StartPlayback(CSong::kCmdSceneFirst, 0);
    EXPECT_EQ(song->waitingForPad, 0);
    EXPECT_TRUE(song->slotTrack[0]->IsLocked());
}

TEST_F(SongTest, CutOnStopStopsAllVoices) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->cutOnStop = 1;
    song->StartPlayback(CSong::kCmdPlay, 0);
    Press(0);
    const uint32_t before = clock.now;
    Press(CSong::kCmdStop);
    EXPECT_EQ(voices.stopAll, 1);
    EXPECT_EQ(song->playing, 0);
    // A wait inside the stop would go through SleepMs and move the clock. The single millisecond
    // is the one Press itself adds.
    EXPECT_EQ(clock.now - before, 1u);  // the stop itself does not wait
    ExpectNothingHanging();
}

// The stop's ring-out runs from the updates that follow it: the output stays
// open while voices sound (a cut: for 50 ms), closes after them or after the
// limit, and a start in the meantime keeps it open for the new playback.
TEST_F(SongTest, StopRingsOutFromTheFollowingUpdates) {
    MixerOpen(32, 44100);
    int32_t open = 0, wave = 0, asio = 0, fill = 0;
    CAudioOutput output(open, wave, asio, fill);
    song->SetOutput(&output);
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    // Leaves the song stopped with the ring-out just begun. A failed assertion in here returns
    // from the lambda alone, and the test goes on.
    auto playAndStop = [&] {
        song->StartPlayback(CSong::kCmdPlay, 0);
        Press(0);
        ASSERT_EQ(open, 1);
        Press(CSong::kCmdStop);
        ASSERT_EQ(song->playing, 0);
    };
    // A case first waits stillOpenAfterMs and expects the output to be open, then waits
    // closedAfterMs more and expects it closed. A 0 in the first skips that check. The sums show
    // the limits: 9990 + 10 is the ten seconds allowed for voices that do not end, and 40 + 10 is
    // the 50 ms of a cut.
    struct Case {
        const char* what;
        int cut;
        int active;
        uint32_t stillOpenAfterMs, closedAfterMs;
    } cases[] = {
        {"voices sounding", 0, 2, 3000, 0},
        {"nothing sounding", 0, 0, 0, 0},
        {"voices that never end", 0, 1, 9990, 10},
        {"cut", 1, 1, 40, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        song->cutOnStop = c.cut;
        voices.active = c.active;
        playAndStop();
        if (c.stillOpenAfterMs > 0) {
            clock.now += c.stillOpenAfterMs;
            song->Update();
            EXPECT_TRUE(song->RingingOut());
            EXPECT_EQ(open, 1);
        }
        // Applies to the first case alone: its voices fall silent now, and the next update has to
        // close the output without more time passing.
        if (c.active > 0 && c.closedAfterMs == 0) voices.active = 0;
        clock.now += c.closedAfterMs;
        song->Update();
        EXPECT_FALSE(song->RingingOut());
        EXPECT_EQ(open, 0);
    }
    // A render takes the output away: the ring-out ends with it first.
    voices.active = 1;
    playAndStop();
    EXPECT_TRUE(song->RingingOut());
    song->SetOutput(nullptr);
    EXPECT_FALSE(song->RingingOut());
    EXPECT_EQ(open, 0);
    song->SetOutput(&output);
    // A play during the ring-out: the output stays open and plays on.
    song->cutOnStop = 0;
    voices.active = 3;
    playAndStop();
    EXPECT_TRUE(song->RingingOut());
    song->StartPlayback(CSong::kCmdPlay, 0);
    EXPECT_FALSE(song->RingingOut());
    EXPECT_EQ(song->playing, 1);
    EXPECT_EQ(open, 1);
    Press(0);
    // Twenty seconds is twice the ring-out limit, with voices still reported as sounding. If the
    // earlier stop's deadline were still running, it would close the output in the middle of the
    // new playback.
    clock.now += 20000;
    song->Update();
    EXPECT_EQ(open, 1);
    // Taken down in this order: the song drops the output, then the output closes, then the mixer
    // beneath it.
    song->SetOutput(nullptr);
    output.CloseOutput();
    MixerClose();
}

TEST_F(SongTest, SelectedTrackIsTheOneTheKnobsActOn) {
    FakeScreen screen;
    song->SetScreen(&screen);
    CTrk* first = MakeTrack(36, 0);
    CTrk* sixth = MakeTrack(38, 0);
    song->PlaceTrack(first, 0, 1);
    song->PlaceTrack(sixth, 5, 1);
    song->SelectTrack(5);
    song->SetVolume(40, CSong::Show::no);
    EXPECT_EQ(song->currentTrack, 5);
    EXPECT_EQ(sixth->volume, 40);
    EXPECT_EQ(first->volume, 100);
    // SelectTrack draws once by default, and the volume change with Show::no adds no drawing.
    ASSERT_EQ(screen.shownTracks.size(), 1u);
    EXPECT_EQ(screen.shownTracks[0], sixth);

    // The caller draws the panel itself.
    song->SelectTrack(0, CSong::Show::no);
    song->SetVolume(30, CSong::Show::no);
    EXPECT_EQ(first->volume, 30);
    EXPECT_EQ(screen.shownTracks.size(), 1u);

    // kNoTrack is a valid choice and gives the knobs the extra track. The values just outside the
    // range, kNoTrack + 1 and -1, are ignored and leave the choice as it was.
    song->SelectTrack(CSong::kNoTrack, CSong::Show::no);
    EXPECT_EQ(song->currentTrack, CSong::kNoTrack);
    EXPECT_EQ(song->knobTrack, song->extraTrack);
    song->SelectTrack(CSong::kNoTrack + 1);
    song->SelectTrack(-1);
    EXPECT_EQ(song->currentTrack, CSong::kNoTrack);
    EXPECT_EQ(song->knobTrack, song->extraTrack);
}

// The ranges are 0 to 100 for volume, 0 to 127 for pan and -24 to 24 for pitch, and a step past an
// end stops there. VolumeDown(130) from 100 gives 0, not a wrapped value. Pans of 120 and 5 lie
// close enough to the ends for one step to reach them.
TEST_F(SongTest, KnobSettersClampAndLeaveEmptyTracksAlone) {
    CTrk* t = MakeTrack(36, 0);
    song->PlaceTrack(t, 0, 1);
    song->knobTrack = t;
    song->SetVolume(250, CSong::Show::no);
    EXPECT_EQ(t->volume, 100);
    song->VolumeDown(130);
    EXPECT_EQ(t->volume, 0);
    song->SetPan(120, CSong::Show::no);
    song->PanRight();
    EXPECT_EQ(t->pan, 127);
    song->SetPan(5, CSong::Show::no);
    song->PanLeft();
    EXPECT_EQ(t->pan, 0);
    song->SetPitch(30, CSong::Show::no);
    EXPECT_EQ(t->pitch, 24);
    song->PitchDown(60);
    EXPECT_EQ(t->pitch, -24);
    song->knobTrack = song->emptyTrack[1];
    song->SetVolume(10, CSong::Show::no);
    // A placeholder track keeps its 75: the song ignores the knob because the track is not loaded.
    EXPECT_EQ(song->emptyTrack[1]->volume, 75);
    song->knobTrack = nullptr;
    song->VolumeUp(5);  // nothing to act on
}

TEST_F(SongTest, SlowPanelDrawsABurstOnceAfterItSettles) {
    GetProcessSettings().fastPanelUpdates = 0;
    FakeScreen screen;
    song->SetScreen(&screen);
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PlaceTrack(MakeTrack(38, 0), 1, 1);
    clock.now = 10000;
    song->currentTrack = 0;
    song->RefreshDisplay();  // long since the last change: drawn at once
    ASSERT_EQ(screen.shownTracks.size(), 1u);
    // Five changes 20 ms apart, ending on track 1. None may be drawn while they keep coming. After
    // the last one 200 ms is still too soon and 300 ms is enough, and then the final track is
    // drawn once.
    for (int i = 0; i < 5; ++i) {
        clock.now += 20;
        song->currentTrack = uint16_t(i % 2 == 0 ? 1 : 0);
        song->RefreshDisplay();
    }
    EXPECT_EQ(screen.shownTracks.size(), 1u);
    clock.now += 200;
    song->RefreshDisplay();
    EXPECT_EQ(screen.shownTracks.size(), 1u);
    clock.now += 100;
    song->RefreshDisplay();
    ASSERT_EQ(screen.shownTracks.size(), 2u);
    EXPECT_EQ(screen.shownTracks[1], song->slotTrack[1]);
}

TEST_F(SongTest, RenderDrivesTicksWithoutTheClockAndNeverStopsItself) {
    song->PlaceTrack(MakeTrack(36, 0), 0, 1);
    song->PrepareRender(CSong::kCmdNone, 0);
    EXPECT_EQ(song->waitingForPad, 1);
    song->rendering = 1;
    // Takes over what a first pad would do: the waiting flag is cleared by hand and the track is
    // started and locked directly. The clock is not moved at all in this test.
    song->waitingForPad = 0;
    song->StartTrack(0);
    song->Lock(0);
    // While rendering is set, a requested stop must not end playback. The caller decides when the
    // ticks end.
    song->RequestStop(0);
    for (uint32_t p = 0; p <= 1000; ++p) song->Tick(p);
    EXPECT_EQ(song->playing, 1);
    // Positions 0 to 1000 inclusive make 1001 ticks.
    EXPECT_EQ(song->tickCount, 1001u);
    ASSERT_GE(voices.notes.size(), 4u);
    EXPECT_EQ(voices.notes[0].tick, 0u);
    // The entry between is the note-off at 120, so index 2 is the second note-on.
    EXPECT_EQ(voices.notes[2].tick, 480u);
}

// ---- performances ----

struct Performance {
    std::vector<Note> notes;
    uint32_t stopTick = 0;
};

// Adds one fixed take to the fixture. Build must come before Record, and the tests depend on the
// ticks and values used in both.
class SongPerformanceTest : public SongTest {
  protected:
    void Build() {
        song->PlaceTrack(MakeTrack(36, 0), 0, 1);
        // The offset, volume and pitch differ from those of track 0, so a replay that mixed up the
        // two tracks would give a different note stream.
        CTrk* t = MakeTrack(40, 240, 80);
        t->SetPitch(3);
        song->PlaceTrack(t, 1, 1);
    }
    // Records a performance that moves pads, lock, pan, volume, pitch and tempo.
    void Record() {
        song->transport = CSong::kRecordPerformance;
        song->StartPlayback(CSong::kCmdPlay, 0);
        // Waits a little before the first pad, so the take also covers time that must not count as
        // song time.
        clock.now += 50;
        song->Update();
        Press(0);
        RunTo(500);
        Press(CSong::kCmdLock);
        Press(CSong::kCmdLock, CSong::kKeyUp);
        Press(0, CSong::kKeyUp);
        RunTo(700);
        Press(1);
        RunTo(900);
        song->SetVolume(60, CSong::Show::yes);  // the knobs act on track 1
        song->SetPan(20, CSong::Show::yes);
        RunTo(1300);
        song->SetPitch(-5, CSong::Show::yes);
        RunTo(1700);
        // Goes from 120 to 130 in the middle of the take, so the replay has to follow the change
        // to land on the same ticks.
        song->TempoUp(10.0f);
        RunTo(2300);
        // Track 1 was not locked, so it ends here, while the locked track 0 plays on to the stop.
        Press(1, CSong::kKeyUp);
        RunTo(3000);
        // Names its slot directly and so does not depend on the track the knobs act on, which is
        // still track 1.
        song->SetPan(0, 55);
        RunTo(3100);
        Press(CSong::kCmdStop);
        ASSERT_EQ(song->playing, 0);
    }
};

TEST_F(SongPerformanceTest, PlaybackRepeatsTheRecordedNoteStream) {
    Build();
    Record();
    const std::vector<Note> recorded = voices.notes;
    ASSERT_GT(recorded.size(), 10u);
    EXPECT_GT(song->sessionList.Count(), 40u);
    EXPECT_EQ(song->sessionList.HasPerformance(), 1);
    std::map<int, int> types;
    for (const auto& e : song->sessionList.GetEvents()) ++types[e->GetType()];
    EXPECT_EQ(types[CKorvanEvent::typeTempo], 3);     // start, the change, the end marker
    // One pan move is on track 1 at about 900 and the other on track 0 at about 3000. Volume and
    // pitch were moved once each, on track 1.
    EXPECT_EQ(types[CKorvanEvent::typePan], 16 + 2);  // the opening values and two moves
    EXPECT_EQ(types[CKorvanEvent::typeVolume], 16 + 1);
    EXPECT_EQ(types[CKorvanEvent::typePitch], 16 + 1);

    // Put the tracks back as they were before the recording.
    song->slotTrack[1]->SetVolume(80);
    song->slotTrack[1]->SetPan(63);
    song->slotTrack[1]->SetPitch(3);
    song->slotTrack[0]->SetPan(63);
    song->SetTempo(120.0f, 0);
    voices.notes.clear();

    song->transport = CSong::kPlayPerformance;
    song->StartPlayback(CSong::kCmdPlay, 0);
    // A replay starts its clock at once, since the pad presses come from the recording.
    EXPECT_EQ(song->waitingForPad, 0);
    RunUntilStopped();
    // Compares the whole stream, ticks and pans included. The replay also has to stop at the
    // recorded place, or there would be extra or missing notes at the end.
    EXPECT_EQ(voices.notes, recorded);
    EXPECT_EQ(song->slotTrack[1]->volume, 60);
    EXPECT_EQ(song->slotTrack[1]->pitch, -5);
    EXPECT_EQ(song->slotTrack[0]->pan, 55);
    EXPECT_EQ(song->tempo, 130.0f);
    // The pitch change reached the notes, and so did the volume.
    bool transposedDown = false, quieter = false;
    for (const Note& n : recorded) {
        if (n.kind == 'n' && n.channel == 1 && n.transpose == -5) transposedDown = true;
        if (n.kind == 'n' && n.channel == 1 && n.value == 60) quieter = true;
    }
    EXPECT_TRUE(transposedDown);
    EXPECT_TRUE(quieter);
    ExpectNothingHanging();
}

TEST_F(SongPerformanceTest, PlaybackFromTheMiddleTakesTheRecordedStates) {
    Build();
    Record();
    // The three points lie after track 0 was locked, during the play of track 1, and after track 1
    // was released, so the states to restore differ.
    for (uint32_t from : {600u, 1000u, 2500u}) {
        song->transport = CSong::kPlayPerformance;
        song->StartPlayback(CSong::kCmdPlay, from);
        for (int i = 0; i < 2; ++i) {
            const uint16_t expected = song->sessionList.TrackStateAt(i, from);
            // The comparison is limited to the low five bits of the state word.
            EXPECT_EQ(song->TrackStateWord(i) & 0x1F, expected & 0x1F)
                << "track " << i << " at " << from;
        }
        EXPECT_NEAR(double(song->position), double(from), 1.0);
        Press(CSong::kCmdStop);
        RunUntilStopped();
    }
}

TEST_F(SongPerformanceTest, RecordingWithoutAPadLeavesNoPerformance) {
    Build();
    song->transport = CSong::kRecordPerformance;
    song->StartPlayback(CSong::kCmdPlay, 0);
    // The stop comes while the song still waits for a pad. The list must then be quite empty,
    // without even the opening values and the end marker that a finished take holds.
    Press(CSong::kCmdStop);
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->sessionList.Count(), 0u);
}

// ---- render mode ----

class CountingEffects : public CSongEffects {
  public:
    void SetTempo(double) override {}
    void StartFxRecording() override {}
    void StartFxReplay() override {}
    void ReplayNow() override { ++replays; }
    void ClearFxRecordingMark() override {}
    void ClearFxEvents() override {}
    int replays = 0;
};

// Ticks the render from 0 until the performance asks for the stop.
void RenderUntilStop(CSong& song, CSongRenderScope& render) {
    // While rendering the song stays in play, so the request for a stop is what ends the loop. The
    // limit of 100000 ticks ends it if the performance does not ask.
    for (uint32_t p = 0; !song.stopRequested && p < 100000; ++p) render.Tick(p);
    ASSERT_TRUE(song.stopRequested);
}

TEST_F(SongPerformanceTest, AudioRenderPlaysTheRecordingAndPutsTheSongBack) {
    Build();
    Record();
    const size_t events = song->sessionList.Count();
    CountingEffects studioEffects, renderEffects;
    int32_t open = 0, wave = 0, asio = 0, fill = 0;
    CAudioOutput output(open, wave, asio, fill);
    CSynth synth;
    song->SetEffects(&studioEffects);
    song->SetOutput(&output);
    song->SetSynth(&synth);
    // The record bit of the last recording is still set.
    song->transport = CSong::kPlayPerformance | CSong::kRecordPerformance;
    voices.notes.clear();
    {
        // The inner block sets the life of the scope. Its constructor swaps in the render's
        // effects, takes the output away and marks the synthesiser as offline, and its destructor
        // puts everything back, which is checked after the block.
        CSongRenderScope render(*song, renderEffects);
        EXPECT_EQ(song->effects, &renderEffects);
        EXPECT_EQ(song->output, nullptr);
        EXPECT_EQ(synth.offlineRender, 1);
        ASSERT_TRUE(render.Start());
        EXPECT_EQ(song->transport, CSong::kPlayPerformance);
        EXPECT_EQ(song->rendering, 1);
        EXPECT_EQ(song->sessionList.Count(), events);
        RenderUntilStop(*song, render);
        EXPECT_EQ(song->playing, 1);  // the render ends the song itself
    }
    EXPECT_FALSE(voices.notes.empty());
    EXPECT_GT(renderEffects.replays, 0);
    EXPECT_EQ(studioEffects.replays, 0);
    EXPECT_EQ(song->effects, &studioEffects);
    EXPECT_EQ(song->output, &output);
    EXPECT_EQ(synth.offlineRender, 0);
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->rendering, 0);
}

TEST_F(SongPerformanceTest, MidiRenderStampsTheMessagesWithTheirTicks) {
    Build();
    Record();
    ExportRecorder studioExport, file;
    CountingEffects studioEffects;
    song->SetMidiExport(&studioExport);
    song->SetEffects(&studioEffects);
    voices.notes.clear();
    {
        // Given an exporter in place of effects, the scope renders MIDI: the effects are taken
        // away and the messages go to file instead of the studio's exporter.
        CSongRenderScope render(*song, file);
        EXPECT_EQ(song->effects, nullptr);
        EXPECT_EQ(song->midiExport, &file);
        ASSERT_TRUE(render.Start());
        RenderUntilStop(*song, render);
    }
    for (const Note& n : voices.notes) EXPECT_NE(n.kind, 'n');  // nothing sounded
    EXPECT_TRUE(studioExport.messages.empty());
    // The pan move recorded near tick 900 and the change to 130 bpm near
    // 1700 carry the ticks they were replayed at.
    auto tickOf = [&](const std::vector<uint8_t>& head) -> int64_t {
        // Returns the tick of the first message that begins with the given bytes. The -1 for no
        // match lies far outside the tolerances below, so a missing message fails the check.
        for (const auto& m : file.messages)
            if (m.bytes.size() >= head.size() &&
                std::equal(head.begin(), head.end(), m.bytes.begin()))
                return m.tick;
        return -1;
    };
    // Pan 20 on channel 1 appears first with the recorded move, since the opening value of that
    // track is 63.
    EXPECT_NEAR(double(tickOf({0xB1, 10, 20})), 900.0, 10.0);
    // 60000000 / 130 is 461538 in whole microseconds, which is 0x070AE2.
    EXPECT_NEAR(double(tickOf({0xFF, 0x51, 0x03, 0x07, 0x0A, 0xE2})), 1700.0, 10.0);
    EXPECT_EQ(song->midiExport, &studioExport);
    EXPECT_EQ(song->midiExportOn, 0);
    EXPECT_EQ(song->effects, &studioEffects);
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->rendering, 0);
}

}  // namespace
}  // namespace korvan
