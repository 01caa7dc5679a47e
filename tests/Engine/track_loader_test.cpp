/*
 * Checks how wave files and stored track files become tracks fitted to a song's tempo. The first
 * tests call the conversion, limiting and ratio-choosing functions directly; the fixture tests run
 * LoadTrackWithSettings on files written to a temporary folder and measure the sample that comes
 * out. The input is a synthetic tone because pitch shifting alters both its length and its
 * frequency while time scaling alters the length alone, so two measurements tell the operations
 * apart. The remaining tests pin down whose settings win, when the note pattern is rewritten, and
 * what a failed load leaves in the current memory pool and shows in message boxes.
 */
#include "Engine/track_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Engine/mem_midi_file.h"
#include "Engine/track_file.h"
#include "platform/string_table.h"
#include "platform/v_global.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- conversions and limits -------------------------------------------------

TEST(TrackLoaderConversions, HalfStepsAndPitchRatios) {
    // The ratio scales the length of a period, so it runs against the pitch: ratio = 2^(-halfSteps
    // / 12). Twelve half steps up give 0.5 and twelve down give 2.0.
    struct Case {
        double halfSteps, ratio;
    };
    const Case cases[] = {{0, 1.0},   {12, 0.5},    {-12, 2.0},
                          {24, 0.25}, {7, 0.66742}, {-1, 1.059463}};
    for (const Case& c : cases) {
        // The table holds ratios rounded to a few digits, hence the loose tolerances here. The
        // round trip below uses no table ratio and must agree to 1e-9.
        EXPECT_NEAR(HalfStepsToPitchRatio(c.halfSteps), c.ratio, 5e-5) << c.halfSteps;
        EXPECT_NEAR(PitchRatioToHalfSteps(c.ratio), c.halfSteps, 1e-3) << c.ratio;
        EXPECT_NEAR(PitchRatioToHalfSteps(HalfStepsToPitchRatio(c.halfSteps)), c.halfSteps, 1e-9);
    }
    // No shift is exactly no half steps; nonsense ratios read as none.
    EXPECT_EQ(PitchRatioToHalfSteps(1.0), 0.0);
    EXPECT_EQ(PitchRatioToHalfSteps(0.0), 0.0);
    EXPECT_EQ(PitchRatioToHalfSteps(-2.0), 0.0);
    EXPECT_EQ(PitchRatioToHalfSteps(kNaN), 0.0);
}

// Half steps are held to -96..96 and time ratios to 1/256..8. A NaN becomes the neutral value of
// each scale, 0 half steps or a ratio of 1. The comparisons are exact, so a value within range
// must come back unchanged.
TEST(TrackLoaderConversions, Limits) {
    struct Case {
        double in, halfSteps, timeRatio;
    };
    const Case cases[] = {
        {0.001, 0.001, 0.00390625},
        {9, 9, 8.0},
        {100, 96, 8.0},
        {-100, -96, 0.00390625},
        {1.0, 1.0, 1.0},
        {96, 96, 8.0},
        {0.5, 0.5, 0.5},
        {kNaN, 0.0, 1.0},
        {-0.25, -0.25, 0.00390625},
        {8.0, 8.0, 8.0},
        {0.00390625, 0.00390625, 0.00390625},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LimitHalfSteps(c.in), c.halfSteps) << c.in;
        EXPECT_EQ(LimitTimeRatio(c.in), c.timeRatio) << c.in;
    }
}

// ---- the automatic rules ----------------------------------------------------

TEST(TrackLoaderRules, RatiosChosenFromTheTempos) {
    // An automatic ratio is trackTempo / reference divided by the other, given ratio, so that the
    // product of both meets the tempo. With 100 against 125 and a given time of 2, pitch becomes
    // 0.8 / 2 = 0.4; with a given pitch of 0.5, time becomes 0.8 / 0.5 = 1.6. When both are
    // automatic, pitch takes the whole 0.8 and the time ratio stays as given. A track tempo of 0
    // gives nothing to follow, so the ratios stay at 1.
    struct Case {
        const char* what;
        double trackTempo, reference, pitch, time;
        bool autoPitch, autoTime;
        double wantPitch, wantTime;
    };
    const Case cases[] = {
        {"both automatic: only pitch follows", 90, 120, 1, 1, true, true, 0.75, 1.0},
        {"automatic time", 100, 125, 1, 1, false, true, 1.0, 0.8},
        {"automatic pitch", 100, 125, 1, 1, true, false, 0.8, 1.0},
        {"automatic pitch over a given time", 100, 125, 1, 2, true, false, 0.4, 2.0},
        {"automatic time over a given pitch", 100, 125, 0.5, 1, false, true, 0.5, 1.6},
        {"both automatic ignore the given time", 100, 125, 1, 2, true, true, 0.8, 2.0},
        {"equal tempos, both", 120, 120, 1, 1, true, true, 1.0, 1.0},
        {"equal tempos, pitch", 120, 120, 1, 1, true, false, 1.0, 1.0},
        {"equal tempos, time", 120, 120, 1, 1, false, true, 1.0, 1.0},
        {"given ratios, nothing automatic", 90, 120, 0.5, 1.5, false, false, 0.5, 1.5},
        {"a track without a tempo", 0, 120, 1, 1, true, true, 1.0, 1.0},
        {"no tempo, pitch falls to time", 0, 120, 1, 1, true, false, 1.0, 1.0},
        {"automatic time is limited", 999, 10, 1, 1, false, true, 1.0, 8.0},
        {"a given time is limited", 120, 120, 1, 0.001, false, false, 1.0, 0.00390625},
        {"automatic pitch after a given time hits the tempo", 240, 120, 1, 2, true, false, 1.0,
         2.0},
        {"automatic time after a given pitch hits the tempo", 60, 120, 0.5, 1, false, true, 0.5,
         1.0},
    };
    for (const Case& c : cases) {
        const CTrackRatios r =
            ChooseTrackRatios(c.trackTempo, c.reference, c.pitch, c.time, c.autoPitch, c.autoTime);
        EXPECT_DOUBLE_EQ(r.pitchRatio, c.wantPitch) << c.what;
        EXPECT_DOUBLE_EQ(r.timeRatio, c.wantTime) << c.what;
    }
}

// ---- loading ----------------------------------------------------------------

constexpr int kRate = 44100;
constexpr double kToneHz = 441.0;  // a period of exactly 100 frames

// Builds a mono 16-bit PCM wave file in memory. The RIFF size is 36 plus the data length because
// it counts what follows the first eight bytes: the form type, the 24-byte format chunk and the
// 8-byte data header. The peak of 12000 stays well inside the 16-bit range.
std::vector<uint8_t> ToneWave(int frames) {
    Bytes b;
    const uint32_t length = uint32_t(frames) * 2;
    b.text("RIFF").u32(36 + length).text("WAVEfmt ").u32(16);
    b.u16(1).u16(1).u32(kRate).u32(kRate * 2).u16(2).u16(16);
    b.text("data").u32(length);
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(
            int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * kToneHz * i / kRate)))));
    return b.data;
}

// The 16-bit PCM of a sample in seconds.
double Seconds(const CSample& s) {
    // Two bytes per frame, which holds only for mono 16-bit data such as ToneWave produces.
    return double(s.DataLength()) / 2.0 / double(kRate);
}

// The tone's frequency from the rising zero crossings of the middle half.
double ToneFrequency(const CSample& s) {
    const auto* pcm = reinterpret_cast<const int16_t*>(s.Data());
    const size_t frames = s.DataLength() / 2;
    double first = -1, last = -1;
    int crossings = 0;
    // The outer quarters are left out so that edge effects of shifting or stretching don't disturb
    // the measurement.
    for (size_t i = frames / 4; i + 1 < frames * 3 / 4; ++i) {
        if (pcm[i] < 0 && pcm[i + 1] >= 0) {
            // Places the crossing between two frames by linear interpolation: values of -300 and
            // 100 at frames i and i + 1 put it at i + 0.75.
            const double at = double(i) + double(-pcm[i]) / double(pcm[i + 1] - pcm[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    // A single crossing makes first and last equal, and the division below would be by zero.
    if (crossings < 2) return 0;
    // N crossings enclose N - 1 periods. Eleven crossings over 1000 frames give 44100 * 10 / 1000
    // = 441 Hz.
    return double(kRate) * (crossings - 1) / (last - first);
}

struct Note {
    uint32_t time;
    uint8_t status, key, velocity;
};

// Reads the pattern from its start to the first failed read. The read position moves, which is why
// the pattern can't be const. A failed rewind gives an empty list, which the callers' size checks
// turn into a test failure.
std::vector<Note> NotesOf(CMemMidiFile& pattern) {
    std::vector<Note> out;
    uint32_t time;
    uint8_t msg[3];
    if (!pattern.Rewind()) return out;
    while (pattern.ReadRecord(time, msg)) out.push_back({time, msg[0], msg[1], msg[2]});
    return out;
}

class TrackLoading : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep tests that run in parallel processes out of one
        // another's folders. The folder is removed before it is created, since an interrupted run
        // with the same id may have left files there.
        dir_ = std::filesystem::temp_directory_path() /
               ("korvan-loader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& leaf, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / leaf).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path reaches a loader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Two seconds of tone.
    std::string ToneFile(const std::string& leaf = "tone.wav") {
        return Write(leaf, ToneWave(2 * kRate));
    }

    // Settings for a song that already has a tempo; the remaining fields keep their defaults until
    // a test sets them.
    static CTrackLoadSettings Mix(float tempo) {
        CTrackLoadSettings s;
        s.songTempo = tempo;
        s.songHasTempo = 1;
        return s;
    }

    std::filesystem::path dir_;
};

TEST_F(TrackLoading, WaveAtAnotherTempoIsFittedToTheMix) {
    // A positive waveTempo is the wave's own tempo, a negative one the number of beats it holds,
    // and 0 takes the song's tempo. Four beats in two seconds are 120 beats per minute, and 120 /
    // 125 = 0.96.
    struct Case {
        const char* what;
        double waveTempo;
        int32_t autoPitch, autoTime;
        double pitchRatio, timeRatio;  // chosen
        double lengthFactor, toneHz;
    };
    // A pitch ratio of 0.8 shortens the sample to 0.8 of its length and raises the tone to 441 /
    // 0.8 = 551.25 Hz. A time ratio of 0.8 shortens it just as much but leaves the tone at 441 Hz.
    const Case cases[] = {
        {"time scaled", 100, 0, 1, 1.0, 0.8, 0.8, kToneHz},
        {"pitch shifted", 100, 1, 0, 0.8, 1.0, 0.8, kToneHz / 0.8},
        {"both automatic", 100, 1, 1, 0.8, 1.0, 0.8, kToneHz / 0.8},
        {"slower track stretched", 150, 0, 1, 1.0, 1.2, 1.2, kToneHz},
        // Two seconds as a four-beat loop is 120 beats per minute.
        {"loop of beats", -4, 0, 1, 1.0, 0.96, 0.96, kToneHz},
        {"at the song tempo", 0, 1, 1, 1.0, 1.0, 1.0, kToneHz},
        {"own tempo equals the song's", 125, 1, 1, 1.0, 1.0, 1.0, kToneHz},
    };
    const std::string wave = ToneFile();
    double original = 0;
    {
        CTrk plain;
        // The baseline is made without the loader, so the expected lengths don't depend on the
        // code under test.
        ASSERT_EQ(plain.CreateFromWaveAtTempo(wave, 125), 0);
        original = Seconds(*plain.samples[0]);
    }
    for (const Case& c : cases) {
        CapturedBoxes boxes;
        CVGlobal* before = GetCurrentPool();
        CTrackLoadSettings s = Mix(125);
        s.use = CTrackLoadSettings::Use::given;
        s.waveTempo = c.waveTempo;
        s.autoPitch = c.autoPitch;
        s.autoTime = c.autoTime;
        std::unique_ptr<CTrk> t = LoadTrackWithSettings(wave, s);
        ASSERT_TRUE(t) << c.what;
        EXPECT_TRUE(boxes.boxes.empty()) << c.what;
        // Loading may switch the current pool while it works, but has to put the caller's pool
        // back.
        EXPECT_EQ(GetCurrentPool(), before);
        EXPECT_EQ(t->fromWave, 1);
        EXPECT_NEAR(t->pitchRatio, c.pitchRatio, 1e-9) << c.what;
        EXPECT_NEAR(t->timeRatio, c.timeRatio, 1e-9) << c.what;
        // The tempo setting is kept as it was given, so the loop case stores -4 rather than the
        // 120 worked out from it.
        EXPECT_DOUBLE_EQ(t->spareRatio1, c.waveTempo) << c.what;
        ASSERT_EQ(t->samples.size(), 1u);
        const CSample& sample = *t->samples[0];
        EXPECT_NEAR(Seconds(sample), original * c.lengthFactor, 0.005) << c.what;
        EXPECT_NEAR(ToneFrequency(sample), c.toneHz, c.toneHz * 0.01) << c.what;
    }
}

TEST_F(TrackLoading, ScaledWaveTrackGetsANoteAsLongAsItsSampleAtTheSongTempo) {
    const std::string wave = ToneFile();
    // Changing the time ratio rewrites the pattern so that its note lasts as long as the scaled
    // sample at the song's tempo. A pitch shift alone leaves the notes where they were when the
    // track was made.
    struct Case {
        const char* what;
        int32_t autoPitch, autoTime;
        double timeRatio;  // given
        bool rewritten;
    };
    const Case cases[] = {
        {"automatic time", 0, 1, 1.0, true},
        {"given time ratio", 0, 0, 0.5, true},
        {"pitch only keeps the pattern", 1, 0, 1.0, false},
    };
    for (const Case& c : cases) {
        // A track made directly at the same tempo supplies the note times that an untouched
        // pattern must still have.
        CTrk made;
        ASSERT_EQ(made.CreateFromWaveAtTempo(wave, 100), 0);
        const std::vector<Note> madeNotes = NotesOf(made.direction->pattern);
        ASSERT_EQ(madeNotes.size(), 2u);

        CTrackLoadSettings s = Mix(125);
        s.use = CTrackLoadSettings::Use::given;
        s.waveTempo = 100;
        s.autoPitch = c.autoPitch;
        s.autoTime = c.autoTime;
        s.timeRatio = c.timeRatio;
        std::unique_ptr<CTrk> t = LoadTrackWithSettings(wave, s);
        ASSERT_TRUE(t) << c.what;
        // The track keeps its own tempo of 100 even after its sample has been fitted to a song at
        // 125.
        EXPECT_FLOAT_EQ(t->tempo, 100.0f) << c.what;
        const std::vector<Note> notes = NotesOf(t->direction->pattern);
        ASSERT_EQ(notes.size(), 2u) << c.what;
        // The pattern is one MIDI note: note on (0x90) for key 60 at full velocity at tick 0, then
        // its note off (0x80).
        EXPECT_EQ(notes[0].time, 0u);
        EXPECT_EQ(notes[0].status, 0x90);
        EXPECT_EQ(notes[0].key, 60);
        EXPECT_EQ(notes[0].velocity, 127);
        EXPECT_EQ(notes[1].status, 0x80);
        EXPECT_EQ(notes[1].key, 60);
        if (c.rewritten) {
            // 480 ticks per beat at 125 beats per minute: 1000 ticks a second.
            const double ticks = Seconds(*t->samples[0]) * 1000.0;
            // Two seconds scaled by 0.8 last 1.6 seconds, or about 1600 ticks; scaled by 0.5 they
            // give about 1000. One tick of slack covers rounding.
            EXPECT_NEAR(double(notes[1].time), ticks, 1.0) << c.what;
            EXPECT_EQ(t->samples[0]->lengthTicks, notes[1].time) << c.what;
            // The loop is a whole number of beats and no shorter than the note. A note of about
            // 1600 ticks therefore needs a loop of at least 1920, which is four beats of 480.
            EXPECT_EQ(t->direction->LoopTicks() % 480, 0u) << c.what;
            EXPECT_GE(t->direction->LoopTicks(), notes[1].time) << c.what;
        } else {
            EXPECT_EQ(notes[1].time, madeNotes[1].time) << c.what;
        }
    }
}

TEST_F(TrackLoading, TrackFileWithAStoredChainHasItAppliedWhenKeepingItsOwnSettings) {
    const std::string wave = ToneFile();
    const std::string path = (dir_ / "chained.trk").string();
    double original = 0;
    {
        CTrk made;
        ASSERT_EQ(made.CreateFromWave(wave, 4), 0);
        original = Seconds(*made.samples[0]);
        // One time-scale effect at half the length: value, unit, min, max, kind.
        made.chainStored = 1;
        // The chain's values lie in groups of six, one group per field, so the five fields of the
        // first effect sit at indexes 0, 6, 12, 18 and 24.
        made.chainCodes[0] = 2;
        made.chainValues[0] = 0.5;
        made.chainValues[6] = 6;
        made.chainValues[12] = 0;
        made.chainValues[18] = 4;
        made.chainValues[24] = 2;
        WriteTrackFile(made, path);
    }
    struct Case {
        const char* what;
        CTrackLoadSettings::Use use;
        double lengthFactor;
        int32_t applied;
    };
    // Only ownSettings runs the stored chain, halving the length and setting effectsApplied. The
    // tone is expected at 441 Hz in all three rows because time scaling doesn't change pitch.
    const Case cases[] = {
        {"own settings apply the chain", CTrackLoadSettings::Use::ownSettings, 0.5, 1},
        {"plain leaves it", CTrackLoadSettings::Use::plain, 1.0, 0},
        {"given settings leave it", CTrackLoadSettings::Use::given, 1.0, 0},
    };
    for (const Case& c : cases) {
        CapturedBoxes boxes;
        CTrackLoadSettings s = Mix(120);
        s.use = c.use;
        std::unique_ptr<CTrk> t = LoadTrackWithSettings(path, s);
        ASSERT_TRUE(t) << c.what;
        EXPECT_TRUE(boxes.boxes.empty()) << c.what;
        EXPECT_EQ(t->effectsApplied, c.applied) << c.what;
        ASSERT_EQ(t->samples.size(), 1u);
        EXPECT_NEAR(Seconds(*t->samples[0]), original * c.lengthFactor, 0.005) << c.what;
        EXPECT_NEAR(ToneFrequency(*t->samples[0]), kToneHz, kToneHz * 0.01) << c.what;
    }
}

TEST_F(TrackLoading, TrackFileKeepsItsOwnChoicesOrTakesTheGivenOnes) {
    const std::string wave = ToneFile();
    const std::string path = (dir_ / "slow.trk").string();
    double original = 0;
    {
        CTrk made;
        ASSERT_EQ(made.CreateFromWaveAtTempo(wave, 100), 0);
        original = Seconds(*made.samples[0]);
        // The stored choices differ from those passed in by the rows below, so the resulting
        // ratios show which side was used.
        made.autoPitch = 0;
        made.autoTime = 1;
        WriteTrackFile(made, path);
    }
    struct Case {
        const char* what;
        CTrackLoadSettings::Use use;
        int32_t autoPitch, autoTime;
        float songTempo;
        int32_t songHasTempo;
        double pitchRatio, timeRatio;
    };
    using Use = CTrackLoadSettings::Use;
    // With a track tempo of 100 and a song at 125, the file's own automatic time gives 0.8
    // although the settings passed in ask for nothing automatic. Plain ignores the automatic flags
    // passed in as well as those stored. The last row also has 125 as songTempo, but songHasTempo
    // is 0, so there is no tempo to fit to and both ratios stay at 1.
    const Case cases[] = {
        {"own automatic time", Use::ownSettings, 0, 0, 125, 1, 1.0, 0.8},
        {"plain: nothing automatic", Use::plain, 1, 1, 125, 1, 1.0, 1.0},
        {"given automatic pitch", Use::given, 1, 0, 125, 1, 0.8, 1.0},
        {"a song without a tempo yet", Use::ownSettings, 0, 0, 125, 0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        CTrackLoadSettings s = Mix(c.songTempo);
        s.songHasTempo = c.songHasTempo;
        s.use = c.use;
        s.autoPitch = c.autoPitch;
        s.autoTime = c.autoTime;
        std::unique_ptr<CTrk> t = LoadTrackWithSettings(path, s);
        ASSERT_TRUE(t) << c.what;
        EXPECT_DOUBLE_EQ(t->pitchRatio, c.pitchRatio) << c.what;
        EXPECT_DOUBLE_EQ(t->timeRatio, c.timeRatio) << c.what;
        // Both ratios scale the length, so the expected duration is the original times their
        // product.
        EXPECT_NEAR(Seconds(*t->samples[0]), original * c.pitchRatio * c.timeRatio, 0.005)
            << c.what;
    }
}

TEST_F(TrackLoading, WaveExtensionIsFoundInAnyCase) {
    const std::vector<uint8_t> tone = ToneWave(kRate / 4);
    for (const char* leaf : {"a.WAV", "b.Wav", "c.wave"}) {
        CTrackLoadSettings s = Mix(120);
        std::unique_ptr<CTrk> t = LoadTrackWithSettings(Write(leaf, tone), s);
        ASSERT_TRUE(t) << leaf;
        EXPECT_EQ(t->fromWave, 1) << leaf;
        // No wave tempo was set, so the track takes the song's 120.
        EXPECT_FLOAT_EQ(t->tempo, 120.0f);
    }
    // A folder named like a wave file does not make a track file one.
    std::filesystem::create_directories(dir_ / "x.wav");
    CapturedBoxes boxes;
    // Nothing is written at this path, so the load must fail; its last part has no extension,
    // whatever the folder is called.
    EXPECT_FALSE(LoadTrackWithSettings((dir_ / "x.wav" / "track").string(), Mix(120)));
    for (const auto& b : boxes.boxes) EXPECT_NE(b.text, LoadStringById(kMsgBadWaveFile));
}

TEST_F(TrackLoading, FailedLoadsShowTheirMessageAndLeaveNothingBehind) {
    const std::string wave = ToneFile();
    Bytes junk;
    // The size field matches the twelve bytes that follow, but they don't begin with the WAVE form
    // type.
    junk.text("RIFF").u32(12).text("JUNKjunkjunk");
    const std::string badWave = Write("bad.wav", junk.data);
    const std::string missingWave = (dir_ / "absent.wav").string();

    // The reason is compared only for the wave file message. The shift and stretch rows leave it
    // out, as their box must hold the message text and nothing more.
    struct Case {
        const char* what;
        std::string path;
        double pitchRatio, timeRatio;
        int message;
        const char* why = "";
    };
    const Case cases[] = {
        {"unreadable wave", badWave, 1.0, 1.0, kMsgBadWaveFile,
         "cannot be read: not a wave file the studio can read: damaged header"},
        {"missing wave", missingWave, 1.0, 1.0, kMsgBadWaveFile, " not found."},
        // Beyond what the routines take: the shift or stretch fails.
        {"pitch shift fails", wave, 100.0, 1.0, kMsgPitchShiftMemory},
        {"time stretch fails", wave, 1.0, 0.001, kMsgTimeStretchMemory},
        {"pitch shift fails first", wave, 100.0, 0.001, kMsgPitchShiftMemory},
    };
    // Both ways of placing a track's data are tried. Without its own pool a track draws on
    // songPool, so blocks left behind by a failed load would show up as a lower free count.
    for (const bool ownPool : {true, false}) {
        for (const Case& c : cases) {
            CVGlobal songPool;
            ASSERT_EQ(songPool.ReserveMemoryPool(4u << 20), 1);
            // Declared after the pool, so the scope ends first and never outlives the pool it
            // refers to.
            CCurrentPoolScope scope(&songPool);
            const uint32_t freeBefore = songPool.TotalFree();

            CapturedBoxes boxes;
            CTrackLoadSettings s = Mix(120);
            s.ownPool = ownPool;
            s.use = CTrackLoadSettings::Use::given;
            s.pitchRatio = c.pitchRatio;
            s.timeRatio = c.timeRatio;
            EXPECT_FALSE(LoadTrackWithSettings(c.path, s)) << c.what;
            EXPECT_EQ(GetCurrentPool(), &songPool) << c.what;
            EXPECT_EQ(songPool.TotalFree(), freeBefore) << c.what << " own pool " << ownPool;
            ASSERT_FALSE(boxes.boxes.empty()) << c.what;
            // Only the last box is examined, so a load may show others before its final message.
            const auto& last = boxes.boxes.back();
            if (c.message == kMsgBadWaveFile) {
                // The box's text, then the file and why it is refused.
                EXPECT_EQ(last.text.rfind(LoadStringById(c.message) + "\n" + c.path, 0), 0u)
                    << c.what << ": " << last.text;
                EXPECT_NE(last.text.find(c.why), std::string::npos) << c.what << ": " << last.text;
            } else {
                EXPECT_EQ(last.text, LoadStringById(c.message)) << c.what;
            }
            // The caption is string 236 formatted with the message's number, so it differs between
            // kinds of failure.
            EXPECT_EQ(last.caption, FormatStringById(236, c.message)) << c.what;
        }
    }
}

TEST_F(TrackLoading, SongPoolTracksTakeTheirDataFromTheCurrentPool) {
    CVGlobal songPool;
    ASSERT_EQ(songPool.ReserveMemoryPool(4u << 20), 1);
    CCurrentPoolScope scope(&songPool);
    CTrackLoadSettings s = Mix(125);
    s.ownPool = false;
    s.use = CTrackLoadSettings::Use::given;
    s.waveTempo = 100;
    // Asking for a time stretch means the sample checked below is the scaled one, so the result of
    // the stretch must come from the song's pool too.
    s.autoTime = 1;
    const uint32_t freeBefore = songPool.TotalFree();
    {
        // The inner block destroys the track while the pool still exists, so the free count can be
        // compared once its data has been given back.
        std::unique_ptr<CTrk> t = LoadTrackWithSettings(ToneFile(), s);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->ownsPool, 0);
        // A track that uses the song's pool has no pool of its own, and its sample block names the
        // current pool as its source.
        EXPECT_FALSE(t->trackPool);
        EXPECT_EQ(t->samples[0]->BlockPool(), &songPool);
        EXPECT_DOUBLE_EQ(t->timeRatio, 0.8);
    }
    EXPECT_EQ(songPool.TotalFree(), freeBefore);
}

}  // namespace
}  // namespace korvan
