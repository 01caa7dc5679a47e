/*
 * Tracks are built either from generated wave files or piece by piece with MadeTrack, and then
 * checked through the values they pass on to their two players and their samples. The direction
 * player holds the pattern that picks samples by key, while the other player starts with an empty
 * one. Sample data comes from a memory pool, either the track's own or the one current at the
 * time, so the pool has to be in place before samples are made or copied. The tests go on from
 * computed values to loading, copying, splitting into one sample per note, and previewing.
 */
#include "Engine/trk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/synth.h"
#include "platform/v_global.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;

// ---- fixtures built in code -------------------------------------------------

std::vector<uint8_t> WaveBytes(int frames, int rate = 44100) {
    // A mono 16-bit wave: two bytes a frame, so 88200 frames are two seconds at the default rate
    // and 176400 bytes of data. The RIFF size of 36 + length counts everything after its own
    // field.
    Bytes b;
    const uint32_t length = uint32_t(frames) * 2;
    b.text("RIFF").u32(36 + length).text("WAVEfmt ").u32(16);
    b.u16(1).u16(1).u32(uint32_t(rate)).u32(uint32_t(rate) * 2).u16(2).u16(16);
    b.text("data").u32(length);
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(int16_t(std::lround(12000 * std::sin(i * 0.05)))));
    return b.data;
}

// The process number and test name in the folder keep tests that run side by side apart.
class TrackData : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("korvan-trkdata-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same name may have left behind.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The sweep direction is static and shared by all tracks, so a test could otherwise
        // inherit it from the one before.
        CTrk::autoPanUp = true;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // when the path is returned. A second call with the same leaf name overwrites the first file.
    std::string WriteWave(int frames, const std::string& leaf = "loop.wav") {
        const std::string path = (dir_ / leaf).string();
        const std::vector<uint8_t> bytes = WaveBytes(frames);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::filesystem::path dir_;
};

// A track of `count` samples with key ranges next to each other and shaped
// audio, a direction pattern of `records` and an empty break pattern.
struct Note {
    // An absolute tick, 480 to the beat.
    uint32_t time;
    uint8_t status, key, velocity;
};

// Without a pool of its own the track takes its samples from the current pool, so a caller passing
// false has to make one current first. Loop length and loaded flags are set by hand, since no
// loading method runs here.
std::unique_ptr<CTrk> MadeTrack(const std::vector<std::pair<uint8_t, uint8_t>>& ranges,
                                const std::vector<Note>& notes, bool ownPool = true) {
    auto t = std::make_unique<CTrk>();
    t->ownsPool = ownPool ? 1 : 0;
    if (ownPool) {
        t->trackPool = std::make_unique<CVGlobal>();
        EXPECT_EQ(t->trackPool->ReserveMemoryPool(400000), 1);
    }
    // From here the blocks come from the track's pool; the samples below must be made while this
    // scope lasts.
    CCurrentPoolScope scope(t->DataPool());
    t->player = std::make_unique<CTrack>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->pattern.Reset(0, 1, 480);
    for (const Note& n : notes)
        t->direction->pattern.WriteRecord(n.time, n.status, n.key, n.velocity);
    t->direction->pattern.Finalise();
    t->direction->SetLoopFromPattern();
    int shape = 1;
    for (auto [low, high] : ranges) {
        // A different step for each sample makes their audio distinguishable: byte 5 is 12 in the
        // first and 17 in the second.
        std::vector<uint8_t> pcm(400);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * shape + 7);
        // The seed has no audio of its own and serves only to call Copy. The sample it returns
        // passes to the track's list, which then owns it.
        CSample seed;
        CSample* s = seed.Copy(pcm.data(), uint32_t(pcm.size()), 0);
        EXPECT_TRUE(s);
        s->lowKey = low;
        s->highKey = high;
        // A value of 99 works out to the centre position 63, so the track's pan alone decides
        // where the sample lands.
        s->panWide = 99;
        t->samples.emplace_back(s);
        ++shape;
    }
    // The track's forwarders do nothing while this is 0.
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    return t;
}

// Reading moves the pattern's own position, which is why the reference is not const. A pattern
// that cannot be rewound gives an empty list.
std::vector<Note> NotesOf(CMemMidiFile& pattern) {
    std::vector<Note> out;
    uint32_t time;
    uint8_t msg[3];
    if (!pattern.Rewind()) return out;
    while (pattern.ReadRecord(time, msg)) out.push_back({time, msg[0], msg[1], msg[2]});
    return out;
}

// ---- values the track computes ---------------------------------------------

TEST(TrackValues, LoopBeatsRoundToTheNearestBeat) {
    struct Case {
        uint32_t loopTicks, beats;
    };
    // Half a beat is 240 ticks and rounds up: 1680 is exactly three and a half beats and gives 4,
    // 1679 gives 3, and 239 gives 0.
    const Case cases[] = {{0, 0},    {1920, 4}, {1919, 4}, {1680, 4},
                          {1679, 3}, {240, 1},  {239, 0},  {7680, 16}};
    CTrk t;
    t.direction = std::make_unique<CDirectionTrack>();
    for (const Case& c : cases) {
        t.direction->SetLoopTicks(c.loopTicks);
        EXPECT_EQ(t.LoopBeats(), c.beats) << c.loopTicks;
    }
}

// The scale applies to the sample blocks and to nothing else, and the fraction is dropped: 700 *
// 0.333 is 233 for each sample. The stream is 13 bytes here, so scale 1 gives 1020 + 13 for the
// direction, 372 for the break player, 1400 for the blocks and 584 beside them, 3389 in all.
TEST(TrackValues, MemoryEstimateCountsPatternsPlayersAndScaledBlocks) {
    std::unique_ptr<CTrk> t =
        MadeTrack({{21, 60}, {61, 108}}, {{0, 0x90, 60, 100}, {480, 0x80, 60, 0}});
    // Direction: 16 + stream + 1004; break player: 16 + 0 + 356; samples of
    // 700-byte blocks with 292 each beside them.
    const uint32_t stream = t->direction->pattern.Size();
    // Four bytes are the count at the front of the stream, so a larger size shows that the pattern
    // holds events.
    ASSERT_GT(stream, 4u);
    struct Case {
        double scale;
        uint32_t blockPart;
    };
    const Case cases[] = {{1.0, 1400}, {0.5, 700}, {1.5, 2100}, {0.333, 2 * 233}, {0.0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(t->MemoryEstimate(c.scale), 16 + stream + 1004 + 16 + 356 + c.blockPart + 2 * 292)
            << c.scale;
}

// The volume is limited to 100 before the factor is taken, so 150 gives 1.0 and not 1.5. Both
// players must receive it, or break and direction would sound at different levels.
TEST(TrackValues, VolumeSetsBothPlayersFactor) {
    struct Case {
        uint32_t v;
        uint8_t volume;
        double factor;
    };
    const Case cases[] = {{0, 0, 0.0},     {1, 1, 0.01},    {50, 50, 0.5},  {75, 75, 0.75},
                          {100, 100, 1.0}, {150, 100, 1.0}, {255, 100, 1.0}};
    CTrk t;
    t.player = std::make_unique<CTrack>();
    t.direction = std::make_unique<CDirectionTrack>();
    for (const Case& c : cases) {
        t.SetVolume(c.v);
        EXPECT_EQ(t.volume, c.volume) << c.v;
        EXPECT_DOUBLE_EQ(t.player->velocityFactor, c.factor) << c.v;
        EXPECT_DOUBLE_EQ(t.direction->velocityFactor, c.factor) << c.v;
    }
}

// The sample's own position is panWide * 127 / 198 with the fraction dropped, and the track's
// distance from 63 is added: for 150 and 100 that is 96 + 37 = 133, limited to 127. Each call
// starts again from panWide, not from the last pan, so one sample can serve all the cases without
// the moves adding up.
TEST(TrackValues, PanMovesEverySampleFromItsOwnPosition) {
    struct Case {
        uint8_t panWide;
        uint32_t trackPan;
        uint8_t samplePan;
    };
    const Case cases[] = {
        {99, 63, 63},                    // centre stays centre
        {99, 127, 127},                  // full right
        {99, 0, 0},      {150, 63, 96},  // trunc(150 * 127 / 198) = 96, unmoved
        {150, 100, 127},                 // 96 + 37 is limited
        {20, 40, 0},                     // 12 - 23 is limited
        {198, 50, 114},                  // 127 - 13
        {0, 80, 17},
    };
    std::unique_ptr<CTrk> t = MadeTrack({{0, 127}}, {});
    for (const Case& c : cases) {
        t->samples[0]->panWide = c.panWide;
        t->SetPan(c.trackPan);
        EXPECT_EQ(t->pan, c.trackPan);
        EXPECT_EQ(t->samples[0]->pan, c.samplePan) << int(c.panWide) << " " << c.trackPan;
    }
}

// A step that would pass an end stops on it and turns round: 120 + 10 is held at 127, and the next
// step goes down to 117. At the low end 5 - 10 is held at 0 and the sweep then rises.
TEST(TrackValues, AutoPanSweepsAndTurnsAtTheEnds) {
    std::unique_ptr<CTrk> t = MadeTrack({{0, 127}}, {});
    t->SetAutoPanSpeed(10);
    t->SetPan(120);
    // Set by hand because the direction is shared by all tracks and could be left over from
    // another.
    CTrk::autoPanUp = true;
    std::vector<int> pans;
    for (int i = 0; i < 4; ++i) {
        t->AutoPanStep();
        pans.push_back(t->pan);
    }
    EXPECT_EQ(pans, (std::vector<int>{127, 117, 107, 97}));

    t->SetPan(5);
    CTrk::autoPanUp = false;
    pans.clear();
    for (int i = 0; i < 3; ++i) {
        t->AutoPanStep();
        pans.push_back(t->pan);
    }
    EXPECT_EQ(pans, (std::vector<int>{0, 10, 20}));

    // Speed 0 is off; speeds are limited to 127.
    t->SetAutoPanSpeed(0);
    t->AutoPanStep();
    EXPECT_EQ(t->pan, 20);
    t->SetAutoPanSpeed(400);
    EXPECT_EQ(t->autoPanSpeed, 127);
    t->SetAutoPanSpeed(-3);
    EXPECT_EQ(t->autoPanSpeed, 0);
}

// A negative pitch switches pitchOn as a positive one does; just 0 leaves it off. Swing is limited
// to 100 before it reaches the players, while the time shift is passed on as it is, sign included.
TEST(TrackValues, PitchSwingAndTimeShift) {
    CTrk t;
    t.player = std::make_unique<CTrack>();
    t.direction = std::make_unique<CDirectionTrack>();
    struct PitchCase {
        int16_t h;
        uint16_t on;
    };
    for (PitchCase c : {PitchCase{0, 0}, {-3, 1}, {24, 1}, {-24, 1}}) {
        t.SetPitch(c.h);
        EXPECT_EQ(t.pitch, c.h);
        EXPECT_EQ(t.pitchOn, c.on);
    }
    struct SwingCase {
        uint32_t s;
        uint16_t swing;
    };
    for (SwingCase c : {SwingCase{0, 0}, {50, 50}, {75, 75}, {100, 100}, {101, 100}, {999, 100}}) {
        t.SetSwing(c.s);
        EXPECT_EQ(t.swing, c.swing);
        EXPECT_EQ(t.player->swing, c.swing);
        EXPECT_EQ(t.direction->swing, c.swing);
    }
    for (int32_t shift : {-240, 0, 35}) {
        t.SetTimeShift(shift);
        EXPECT_EQ(t.timeShift, shift);
        EXPECT_EQ(t.player->timeShift, shift);
        EXPECT_EQ(t.direction->timeShift, shift);
    }
}

// One call has to reach both players and the whole sample list, so that messages and samples stay
// on the same channel.
TEST(TrackValues, ChannelGoesToPlayersAndSamples) {
    std::unique_ptr<CTrk> t = MadeTrack({{0, 60}, {61, 127}}, {});
    t->SetChannel(9);
    EXPECT_EQ(t->player->midiChan, 9);
    EXPECT_EQ(t->direction->midiChan, 9);
    for (const auto& s : t->samples) EXPECT_EQ(s->channel, 9);
}

// Both kinds of slash end the folder, and the name is cut at the last dot, so "Hip.v2.trk" keeps
// its first dot. Without a slash the folder is empty; without a dot the name is the whole file
// name.
TEST(TrackValues, NamesFromPathsAndFromANewName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* fileName;
        const char* name;
    };
    const Case cases[] = {
        {"/tracks/funk/Deep.trk", "/tracks/funk/", "Deep.trk", "Deep"},
        {"C:\\Korvan Studio\\Tracks\\Hip.v2.trk", "C:\\Korvan Studio\\Tracks\\", "Hip.v2.trk",
         "Hip.v2"},
        {"loop.wav", "", "loop.wav", "loop"},
        {"/tracks/NoExtension", "/tracks/", "NoExtension", "NoExtension"},
    };
    for (const Case& c : cases) {
        CTrk t;
        t.SetNamesFromPath(c.path);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.folder, c.folder);
        EXPECT_EQ(t.fileName, c.fileName);
        EXPECT_EQ(t.name, c.name);
    }
    CTrk t;
    EXPECT_EQ(t.name, "noname");
    EXPECT_EQ(t.fileName, "unnamed.trk");
    t.SetNamesFromPath("/tracks/funk/Deep.trk");
    // A new name keeps the folder and rebuilds both file name and path with the extension.
    t.SetName("Deeper");
    EXPECT_EQ(t.fileName, "Deeper.trk");
    EXPECT_EQ(t.path, "/tracks/funk/Deeper.trk");
}

// The last record at 1800 rounds up to one bar of 4 beats. Two beats cut at 960, which drops the
// second note, struck exactly there; the first ended at 900 and needs no closing record. Going up
// to 8 beats only lengthens the loop: what was cut does not come back.
TEST(TrackValues, LoopBeatsCutAndExtendBothPatterns) {
    std::unique_ptr<CTrk> t = MadeTrack(
        {{0, 127}},
        {{0, 0x90, 60, 100}, {900, 0x80, 60, 0}, {960, 0x90, 62, 90}, {1800, 0x80, 62, 0}});
    EXPECT_EQ(t->LoopBeats(), 4u);
    t->SetLoopBeats(2);
    EXPECT_EQ(t->direction->LoopTicks(), 960u);
    EXPECT_EQ(t->player->LoopTicks(), 960u);
    const std::vector<Note> cut = NotesOf(t->direction->pattern);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].time, 900u);
    t->SetLoopBeats(8);
    EXPECT_EQ(t->direction->LoopTicks(), 3840u);
    EXPECT_EQ(t->LoopBeats(), 8u);
    EXPECT_EQ(NotesOf(t->direction->pattern).size(), 2u);
}

// ---- making a track from a wave file ---------------------------------------

TEST_F(TrackData, WaveOfTwoSecondsMakesAFourBeatTrackAt120) {
    struct Case {
        uint32_t beats;
        float tempo;
        uint32_t noteOff, loopTicks;
    };
    // The tempo is beats * 60 / 2 seconds, so 8 beats give 240. The note ends one tick before the
    // last beat is over, 8 * 480 - 1 = 3839. The loop is filled up to whole bars of four, which is
    // why 2 beats still loop at 1920.
    const Case cases[] = {{4, 120, 1919, 1920}, {8, 240, 3839, 3840}, {2, 60, 959, 1920}};
    const std::string wave = WriteWave(88200);
    for (const Case& c : cases) {
        CapturedBoxes boxes;
        // Loading needs the track's own pool for its samples, and the caller's current pool must
        // be back in place afterwards.
        CVGlobal* before = GetCurrentPool();
        CTrk t;
        ASSERT_EQ(t.CreateFromWave(wave, c.beats), 0);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(GetCurrentPool(), before);
        EXPECT_FLOAT_EQ(t.tempo, c.tempo);
        EXPECT_FLOAT_EQ(t.savedTempo, c.tempo);
        const std::vector<Note> notes = NotesOf(t.direction->pattern);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0].time, 0u);
        EXPECT_EQ(notes[0].status, 0x90);
        EXPECT_EQ(notes[0].key, 60);
        EXPECT_EQ(notes[0].velocity, 127);
        EXPECT_EQ(notes[1].time, c.noteOff);
        EXPECT_EQ(notes[1].status, 0x80);
        EXPECT_EQ(t.direction->LoopTicks(), c.loopTicks);
        EXPECT_EQ(t.direction->keyMode, 1);
        EXPECT_EQ(t.direction->patternLoaded, 1);
        EXPECT_EQ(t.loaded, 1);
        EXPECT_EQ(t.fromWave, 1);
        EXPECT_EQ(t.IsLoaded(), 1);
        EXPECT_EQ(t.autoPitch, 0);
        EXPECT_EQ(t.autoTime, 0);
        EXPECT_EQ(t.volume, 75);
        EXPECT_DOUBLE_EQ(t.direction->velocityFactor, 0.75);
        EXPECT_EQ(t.name, "loop");
        ASSERT_EQ(t.samples.size(), 1u);
        const CSample& s = *t.samples[0];
        // Two bytes for each of the 88200 frames, and a tail of 192 bytes behind the audio.
        EXPECT_EQ(s.DataLength(), 176400u + 192);
        EXPECT_EQ(s.sharedData, 0xFFFF);
        EXPECT_EQ(s.BlockPool(), t.trackPool.get());
        EXPECT_FLOAT_EQ(s.syncTempo, c.tempo);
        EXPECT_EQ(s.syncLoopTicks, c.loopTicks);
        // The break player exists as well, but without events, so the track plays from its
        // direction alone.
        ASSERT_TRUE(t.player);
        EXPECT_FALSE(t.player->pattern.HasEvents());
    }
}

TEST_F(TrackData, WaveAtAGivenTempoTakesItsLengthFromTheAudio) {
    // 2 s of audio and its 192-byte tail: d = 176592 / 44100 / 2 seconds.
    struct Case {
        double tempo;
        uint32_t lengthTicks, loopTicks;
    };
    // The length is d * tempo / 60 * 480 with the fraction dropped: d is about 2.0022 seconds, so
    // tempo 90 gives 1441. At 120 the tail carries the note to 1922, just past one bar, and the
    // loop becomes two bars, where a count of 4 beats would have given one.
    const Case cases[] = {{90, 1441, 1920}, {120, 1922, 3840}, {60, 961, 960 * 2}};
    const std::string wave = WriteWave(88200);
    for (const Case& c : cases) {
        CTrk t;
        ASSERT_EQ(t.CreateFromWaveAtTempo(wave, c.tempo), 0);
        EXPECT_FLOAT_EQ(t.tempo, float(c.tempo));
        EXPECT_EQ(t.samples[0]->lengthTicks, c.lengthTicks);
        const std::vector<Note> notes = NotesOf(t.direction->pattern);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1].time, c.lengthTicks);
        EXPECT_EQ(t.direction->LoopTicks(), c.loopTicks) << c.tempo;
        // Sync settings come only with a beat count.
        EXPECT_EQ(t.samples[0]->syncLoopTicks, 0u);
    }
}

TEST_F(TrackData, MissingWaveGivesMinusTwo) {
    const std::string missing = (dir_ / "absent.wav").string();
    {
        // The block ends this capture before the second one starts, so the two calls are counted
        // apart: loading by beats reports the missing file in a box, loading at a tempo just
        // returns -2.
        CapturedBoxes boxes;
        CTrk t;
        EXPECT_EQ(t.CreateFromWave(missing, 4), -2);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, missing + " not found.\n");
        EXPECT_EQ(t.loaded, 0);
        EXPECT_TRUE(t.samples.empty());
    }
    {
        CapturedBoxes boxes;
        CTrk t;
        EXPECT_EQ(t.CreateFromWaveAtTempo(missing, 100), -2);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// Sync start needs a track made from a wave and holding exactly one sample. On success it returns
// 1 and replaces the sample's tempo but keeps its loop length of 1920.
TEST_F(TrackData, SyncStartOnlyForAOneSampleWaveTrack) {
    CTrk wave;
    ASSERT_EQ(wave.CreateFromWave(WriteWave(88200), 4), 0);
    EXPECT_EQ(wave.SetSyncStart(1, 133.0f), 1u);
    EXPECT_EQ(wave.syncSample, 1);
    EXPECT_EQ(wave.samples[0]->syncStart, 1);
    EXPECT_FLOAT_EQ(wave.samples[0]->syncTempo, 133.0f);
    EXPECT_EQ(wave.samples[0]->syncLoopTicks, 1920u);

    std::unique_ptr<CTrk> plain = MadeTrack({{0, 60}, {61, 127}}, {});
    EXPECT_EQ(plain->SetSyncStart(1, 120.0f), 0u);
    EXPECT_EQ(plain->samples[0]->syncStart, 0);
    // Marked as a wave track by hand while it has two samples: the answer is then 2, and a
    // syncSample already set is cleared. Without the mark the call returned 0 and left the samples
    // alone.
    plain->fromWave = 1;
    plain->syncSample = 1;
    EXPECT_EQ(plain->SetSyncStart(1, 120.0f), 2u);
    EXPECT_EQ(plain->syncSample, 0);
}

TEST_F(TrackData, WavePatternRebuildsFromTheTrackTempo) {
    CTrk t;
    ASSERT_EQ(t.CreateFromWave(WriteWave(88200), 4), 0);
    // Setting the field does not touch the pattern, which still ends at 1919 until it is rebuilt.
    // The rebuild measures the audio with its tail, so the note-off moves to 1441, as when loading
    // at tempo 90.
    t.tempo = 90;
    t.RebuildWavePattern();
    const std::vector<Note> notes = NotesOf(t.direction->pattern);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].time, 1441u);
    EXPECT_EQ(t.direction->LoopTicks(), 1920u);
}

TEST_F(TrackData, SampleWaveIsSavedBesideTheTrack) {
    CTrk t;
    ASSERT_EQ(t.CreateFromWave(WriteWave(4410), 1), 0);
    // The names must be set before saving, because the wave goes into the track's folder under the
    // track's name.
    t.SetNamesFromPath((dir_ / "beat.trk").string());
    // The track has a single sample, so index 3 is refused.
    EXPECT_EQ(t.SaveSampleWave("", 3), -1);
    EXPECT_EQ(t.SaveSampleWave("", 0), 1);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "beat.wav"));
    CSample back;
    ASSERT_EQ(back.LoadWave((dir_ / "beat.wav").string()), 0);
    // 4410 frames are 8820 bytes. Only this audio is compared, not the tail behind it.
    EXPECT_EQ(std::vector<uint8_t>(back.Data(), back.Data() + 8820),
              std::vector<uint8_t>(t.samples[0]->Data(), t.samples[0]->Data() + 8820));
}

// ---- copies, pools and per-note samples ------------------------------------

TEST_F(TrackData, CopiesHavePoolsOfTheirOwnAndOutliveTheOriginal) {
    // Half a second over 2 beats, with a loop filled up to one bar of 1920 ticks.
    auto original = std::make_unique<CTrk>();
    ASSERT_EQ(original->CreateFromWave(WriteWave(22050), 2), 0);
    original->SetPitch(-2);
    original->SetSwing(70);
    original->comment = "copied";
    original->SetSyncStart(1, 100.0f);
    // Taken as a separate copy because Data points into the original's pool, which goes away with
    // the original.
    const std::vector<uint8_t> audio(
        original->samples[0]->Data(),
        original->samples[0]->Data() + original->samples[0]->DataLength());

    std::unique_ptr<CTrk> first = original->Copy();
    std::unique_ptr<CTrk> second = original->Copy();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->trackPool.get(), original->trackPool.get());
    EXPECT_NE(first->trackPool.get(), second->trackPool.get());
    EXPECT_EQ(first->samples[0]->BlockPool(), first->trackPool.get());
    // From here a copy that still shared a pattern, player or block with the original would read
    // freed memory.
    original.reset();

    for (CTrk* c : {first.get(), second.get()}) {
        EXPECT_EQ(c->pitch, -2);
        EXPECT_EQ(c->swing, 70);
        EXPECT_EQ(c->comment, "copied");
        EXPECT_EQ(c->loaded, 1);
        EXPECT_EQ(c->IsLoaded(), 1);
        EXPECT_EQ(c->direction->swing, 70);
        EXPECT_EQ(c->direction->LoopTicks(), 1920u);
        EXPECT_EQ(NotesOf(c->direction->pattern).size(), 2u);
        ASSERT_EQ(c->samples.size(), 1u);
        const CSample& s = *c->samples[0];
        EXPECT_EQ(std::vector<uint8_t>(s.Data(), s.Data() + s.DataLength()), audio);
        EXPECT_EQ(s.syncStart, 1);
        EXPECT_EQ(s.syncLoopTicks, 1920u);
    }
    // The copies must not depend on each other either.
    first.reset();
    const CSample& s = *second->samples[0];
    EXPECT_EQ(std::vector<uint8_t>(s.Data(), s.Data() + s.DataLength()), audio);
}

TEST(TrackCopy, InTheCurrentPoolWhenTheTrackHasNone) {
    // Declared before the scope and the tracks, so the pool outlives everything that holds blocks
    // in it.
    CVGlobal song;
    ASSERT_EQ(song.ReserveMemoryPool(300000), 1);
    CCurrentPoolScope scope(&song);
    std::unique_ptr<CTrk> t = MadeTrack({{0, 127}}, {{0, 0x90, 60, 100}}, false);
    std::unique_ptr<CTrk> c = t->Copy();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->trackPool);
    EXPECT_EQ(c->samples[0]->BlockPool(), &song);
    t.reset();
    c.reset();
    // Original and copy are both gone, so every block they took must have been given back to the
    // pool.
    for (const auto& chunk : song.Chunks()) EXPECT_EQ(chunk.used, 0);
}

TEST(TrackPerNote, EveryNoteGetsASampleOnAKeyOfItsOwn) {
    // Keys 40 and 70 play the first and second sample; key 100 has none.
    std::unique_ptr<CTrk> t = MadeTrack({{21, 60}, {61, 90}}, {{0, 0x90, 40, 100},
                                                               {100, 0x80, 40, 0},
                                                               {240, 0x90, 70, 90},
                                                               {300, 0x90, 100, 80},
                                                               {400, 0x80, 70, 0},
                                                               {480, 0x90, 40, 70},
                                                               {600, 0x80, 40, 0},
                                                               {2000, 0x90, 70, 60}});
    // The channel is also the first key handed out, so the notes get keys 2, 3 and 4.
    t->SetChannel(2);
    // Kept for the comparison below and not read through, since the split puts a new pool in its
    // place.
    CVGlobal* oldPool = t->trackPool.get();
    // Read before the split, which replaces the track's samples.
    const uint8_t firstBytes = t->samples[0]->Data()[5];
    const uint8_t secondBytes = t->samples[1]->Data()[5];

    CapturedBoxes boxes;
    ASSERT_EQ(t->PreparePerNoteSamples(1920), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(t->trackPool.get(), oldPool);
    EXPECT_EQ(t->perNoteReady, 1);
    EXPECT_EQ(t->perNoteLength, 1920u);

    // Three notes before 1920 found a sample; keys count up from channel 2.
    ASSERT_EQ(t->samples.size(), 3u);
    // Key 40 is struck twice and gets two copies of the first sample, with the second sample
    // between them in playing order.
    const uint8_t expectedData[] = {firstBytes, secondBytes, firstBytes};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t->samples[i]->lowKey, 2 + i);
        EXPECT_EQ(t->samples[i]->highKey, 2 + i);
        EXPECT_EQ(t->samples[i]->Data()[5], expectedData[i]);
        EXPECT_EQ(t->samples[i]->BlockPool(), t->trackPool.get());
    }
    const std::vector<Note> notes = NotesOf(t->direction->pattern);
    // Note-offs follow their note-on to its new key: 40 at tick 100 becomes 2, and at 600 it
    // becomes 4. The note at 300 has no sample and the one at 2000 lies beyond the length, so both
    // are gone and six records remain.
    const std::vector<std::pair<uint32_t, uint8_t>> expected = {{0, 2},   {100, 2}, {240, 3},
                                                                {400, 3}, {480, 4}, {600, 4}};
    ASSERT_EQ(notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].time, expected[i].first);
        EXPECT_EQ(notes[i].key, expected[i].second);
    }
    // The same length again changes nothing; a wave track is never split.
    EXPECT_EQ(t->PreparePerNoteSamples(1920), 0);
    t->fromWave = 1;
    EXPECT_EQ(t->PreparePerNoteSamples(960), 0);
}

// Each note needs a key of its own and there are 128 keys, so 129 notes are refused with one
// message box. The track keeps its single sample and is not marked ready.
TEST(TrackPerNote, MoreThan128NotesAreRefused) {
    std::vector<Note> notes;
    for (uint32_t i = 0; i < 129; ++i) notes.push_back({i * 10, 0x90, 60, 100});
    std::unique_ptr<CTrk> t = MadeTrack({{0, 127}}, notes);
    CapturedBoxes boxes;
    EXPECT_EQ(t->PreparePerNoteSamples(4000), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #243");
    EXPECT_EQ(t->samples.size(), 1u);
    EXPECT_EQ(t->perNoteReady, 0);

    // 128 notes fit on channel 0 but not once the keys would pass 127.
    notes.pop_back();
    // Channel 0 uses keys 0 to 127. Starting from channel 5 the same notes would need keys up to
    // 132, which is refused.
    std::unique_ptr<CTrk> fits = MadeTrack({{0, 127}}, notes);
    EXPECT_EQ(fits->PreparePerNoteSamples(4000), 1);
    EXPECT_EQ(fits->samples.size(), 128u);
    std::unique_ptr<CTrk> slot5 = MadeTrack({{0, 127}}, notes);
    slot5->SetChannel(5);
    // A capture of its own, so the box from the first refusal is not counted again.
    CapturedBoxes more;
    EXPECT_EQ(slot5->PreparePerNoteSamples(4000), 0);
    EXPECT_EQ(more.boxes.size(), 1u);
}

// ---- forwarders -------------------------------------------------------------

TEST(TrackForwarders, NothingUnlessLoadedAndEffectOnlyWithAPitch) {
    // The same calls are made before and after a condition is met: Start does nothing until the
    // track is loaded, and EffectOn does nothing while the pitch is 0.
    std::unique_ptr<CTrk> t = MadeTrack({{0, 127}}, {{0, 0x90, 60, 100}});
    t->loaded = 0;
    EXPECT_FALSE(t->Start().performed);
    EXPECT_EQ(t->IsPlaying(), 0);
    t->loaded = 1;
    EXPECT_TRUE(t->Start().performed);
    EXPECT_EQ(t->IsPlaying(), 1);
    t->SetPitch(0);
    EXPECT_FALSE(t->EffectOn().performed);
    EXPECT_EQ(t->IsFxOn(), 0);
    t->SetPitch(3);
    EXPECT_TRUE(t->EffectOn().performed);
    EXPECT_EQ(t->IsFxOn(), 1);
    EXPECT_TRUE(t->Stop().performed);
    // Stop leaves the direction in its stopping state and not yet silent, so that held notes can
    // still be ended on a later step.
    EXPECT_EQ(t->direction->playState, kPlayStateStopping);
}

// ---- preview ----------------------------------------------------------------

TEST(TrackPreview, PreviewTempoLastsUntilTheStop) {
    // SetPreviewTempo leaves savedTempo alone, which is what lets StopPreview put the 100 back. It
    // does so here even though no preview was started.
    CTrk t;
    t.savedTempo = 100.0f;
    t.SetPreviewTempo(120.0f);
    EXPECT_FLOAT_EQ(t.tempo, 120.0f);
    t.StopPreview();
    EXPECT_FLOAT_EQ(t.tempo, 100.0f);
}

// Starting registers the track's samples with the synthesiser, so the lookup for key 60 finds the
// track's own object and not a copy. Only the direction is armed to play from the top; the break
// player and the preview player stay silent. After the stop, a further step does nothing and
// returns 0.
TEST(TrackPreview, StartNeedsASynthesiser) {
    std::unique_ptr<CTrk> t = MadeTrack({{0, 127}}, {{0, 0x90, 60, 100}, {480, 0x80, 60, 0}});
    EXPECT_EQ(t->StartPreview(120.0f), 0);
    CSynth synth;
    t->synthRef = &synth;
    ASSERT_EQ(t->StartPreview(120.0f), 1);
    EXPECT_EQ(t->previewing, 1);
    EXPECT_EQ(t->direction->playState, kPlayStateFromTop);
    EXPECT_EQ(synth.LookupSample(0, 60), t->samples[0].get());
    EXPECT_EQ(t->previewPlayer.playState, CTrack::kSilent);
    EXPECT_EQ(t->player->playState, CTrack::kSilent);
    t->StopPreview();
    EXPECT_EQ(t->previewing, 0);
    EXPECT_EQ(t->PreviewStep(), 0);
}

}  // namespace
}  // namespace korvan
