// The korvan command line run in-process: the dispatcher, `info` on track
// files made in code, and `maketrack` from generated wave files.
#include "Mains/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/sample.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "platform/v_global.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;

// A 16-bit mono 44.1 kHz wave of `frames` frames of a shaped tone.
std::vector<uint8_t> WaveBytes(int frames) {
    Bytes b;
    const uint32_t length = uint32_t(frames) * 2;
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk with its
    // header, 8 for the data header, together 36, and then the audio. For 88200 frames the audio
    // is 176400 bytes.
    b.text("RIFF").u32(36 + length).text("WAVEfmt ").u32(16);
    // PCM, one channel. The byte rate of 88200 is 44100 frames of 2 bytes, and has to agree with
    // the frame size and the 16 bits that follow.
    b.u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16);
    b.text("data").u32(length);
    // A sine of at most 12000 that fades out in a straight line, down to a factor of 2 / (frames +
    // 1) at the last frame. The value goes through int16_t first so that negative samples keep
    // their two's complement bits when written as unsigned.
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(
            int16_t(std::lround(12000 * std::sin(i * 0.05) * (1.0 - i / (frames + 1.0))))));
    return b.data;
}

struct Outcome {
    int code;
    std::string out, err;
};

// Runs the command in this process and returns what it wrote to the two streams it was given. Text
// sent to the process's own stderr is not included, which is why the studio test captures that
// separately.
Outcome RunKorvan(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunCommandLine(args, out, err);
    return {code, out.str(), err.str()};
}

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name together give each test a folder of its own, so tests
        // can run side by side. Removing it first clears what an earlier run with the same id
        // left.
        dir_ = std::filesystem::temp_directory_path() /
               ("korvan-cli-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& leaf) const { return (dir_ / leaf).string(); }
    std::string WriteFile(const std::string& leaf, const std::vector<uint8_t>& bytes) const {
        const std::string path = Path(leaf);
        // The stream is a temporary and is closed at the end of the statement, so the file is
        // complete before the path is returned to a command that reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::vector<uint8_t> ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make a default iterator, which stands for the end of the stream. A file
        // that cannot be opened gives an empty vector, so a comparison with expected bytes fails
        // instead of crashing.
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
    }
    std::filesystem::path dir_;
};

// ---- the dispatcher ----------------------------------------------------------

TEST_F(CommandLine, DispatchesByFirstArgument) {
    // The version is set by the test, so that the --version case can expect a fixed text.
    SetProgramVersion("9.8.7");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;  // expected in stdout ("" for nothing at all)
        const char* err;  // expected in stderr ("" for nothing at all)
    } cases[] = {
        {{"--help"}, 0, "usage: korvan [MIX]", ""},
        {{"--help"}, 0, "korvan maketrack WAV OUT.trk [--beats N | --tempo BPM]", ""},
        {{"-h"}, 0, "korvan info FILE", ""},
        {{"--version"}, 0, "korvan 9.8.7\n", ""},
        {{"--loud"}, 2, "", "korvan: unknown option --loud"},
        {{"mix", "extra"}, 2, "", "korvan: unknown command mix"},
        {{"info"}, 2, "", "usage: korvan info FILE\n"},
        {{"info", "a.trk", "b.trk"}, 2, "", "usage: korvan info FILE\n"},
        {{"maketrack", "a.wav"},
         2,
         "",
         "usage: korvan maketrack WAV OUT.trk [--beats N | --tempo BPM] [--pitch HALFSTEPS]"},
    };
    // The expected texts are searched for as parts, so a usage text can be checked one line at a
    // time; --help is listed twice for that reason. "mix extra" is refused because a first word
    // followed by another is looked up as a command, while a single one is taken as a mix.
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE("korvan" + line);
        const Outcome r = RunKorvan(c.args);
        EXPECT_EQ(r.code, c.code);
        if (*c.out)
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, "");
        if (*c.err)
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

// A mix argument, or none, is the studio; where no display can be opened it
// says so and fails (the video driver named here does not exist, so no
// studio window ever opens).
TEST_F(CommandLine, StudioWithoutADisplayFailsWithItsReason) {
    const char* kept = std::getenv("SDL_VIDEODRIVER");
    // Copied because the pointer from getenv may no longer be valid after setenv changes the
    // variable. Afterwards the pointer itself serves only to tell whether the variable was set at
    // all.
    const std::string before = kept ? kept : "";
    ::setenv("SDL_VIDEODRIVER", "korvan-no-such-display", 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{Path("demo.mix")}, std::vector<std::string>{}}) {
        // The studio reports on the process's stderr, as it runs outside any
        // command stream.
        ::testing::internal::CaptureStderr();
        const Outcome r = RunKorvan(args);
        // The two error texts are joined, so the check holds whichever of the two ways the reason
        // takes.
        const std::string err = r.err + ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(err.find("the studio needs a display"), std::string::npos) << err;
    }
    if (kept)
        ::setenv("SDL_VIDEODRIVER", before.c_str(), 1);
    else
        ::unsetenv("SDL_VIDEODRIVER");
}

TEST_F(CommandLine, UsageListsEverySubcommand) {
    const Outcome r = RunKorvan({"--help"});
    // Goes through the command table itself, so a command added there is checked without a change
    // here.
    for (const CCommand& c : Commands()) {
        EXPECT_NE(r.out.find(std::string("korvan ") + c.name + " " + c.usage), std::string::npos)
            << c.name;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << c.name;
    }
}

// ---- info on track files -----------------------------------------------------

struct Note {
    uint32_t time;
    uint8_t status, key, velocity;
};

// Fills a pattern the way a loader would: reset, records in time order, Finalise, and only then
// the loop, which is worked out from the finished records. It takes the base type, so it serves
// both the player and the direction track.
void WritePattern(CTrack& player, const std::vector<Note>& notes) {
    player.pattern.Reset(0, 1, 480);
    for (const Note& n : notes) player.pattern.WriteRecord(n.time, n.status, n.key, n.velocity);
    player.pattern.Finalise();
    player.SetLoopFromPattern();
    player.patternLoaded = 1;
}

// A track with settings away from the defaults, notes in both patterns (one
// left open, one ended by a note-on of velocity 0) and two samples of shaped
// audio with their own key ranges.
std::unique_ptr<CTrk> ShapedTrack() {
    auto t = std::make_unique<CTrk>();
    // The track gets a pool of its own before anything is put into it, and the scope below stays
    // in force while the patterns and samples are made.
    t->trackPool = std::make_unique<CVGlobal>();
    EXPECT_EQ(t->trackPool->ReserveMemoryPool(400000), 1);
    CCurrentPoolScope scope(t->DataPool());
    t->player = std::make_unique<CTrack>();
    t->direction = std::make_unique<CDirectionTrack>();
    // Key 36 sounds from 0 to 240 and key 48 from 480 to 960, where a note-on of velocity 0 ends
    // it; the one at 1440 is never ended. The control change at 3000 is no note, but it lengthens
    // the loop: 3000 rounds up to 3840 ticks, where the last note alone would give 1920.
    WritePattern(*t->direction, {{0, 0x90, 36, 100},
                                 {240, 0x80, 36, 0},
                                 {480, 0x90, 48, 90},
                                 {960, 0x90, 48, 0},
                                 {1440, 0x90, 36, 110},
                                 {3000, 0xB0, 7, 100}});
    t->direction->keyMode = 3;
    t->direction->breakMode = 2;
    WritePattern(*t->player, {{120, 0x90, 50, 64}, {600, 0x80, 50, 0}});
    const std::pair<uint8_t, uint8_t> ranges[] = {{36, 47}, {48, 60}};
    int shape = 1;
    for (auto [low, high] : ranges) {
        // 1000 frames and 2000 frames of audio, each with the silent tail
        // a loaded sample carries.
        std::vector<uint8_t> pcm(size_t(2000 * shape) + CSample::kSilentTail);
        // Fills the audio only; the tail keeps the zeros the vector was made with. A frame is 2
        // bytes, so 2000 bytes are 1000 frames, or 0.023 seconds at 44100 Hz, and twice that is
        // 0.045.
        for (size_t i = 0; i < 2000u * shape; ++i) pcm[i] = uint8_t(i * shape + 7);
        CSample seed;
        // The seed only serves to make the copy. The returned sample is a separate object, which
        // is handed to the track's list below and outlives both the seed and the buffer's loop
        // round.
        CSample* s = seed.Copy(pcm.data(), uint32_t(pcm.size()), 0);
        EXPECT_TRUE(s);
        s->lowKey = low;
        s->highKey = high;
        s->rootKey = uint8_t(low + 2);
        s->SetRate(44100);
        // The second sample gets no name on purpose: the summary then has to print "-" in its
        // place.
        s->SetName(shape == 1 ? "kick" : "");
        t->samples.emplace_back(s);
        ++shape;
    }
    t->key = 7;
    t->tempo = 96.5f;
    t->SetVolume(90);
    t->SetPan(40);
    t->SetPitch(-3);
    t->SetSwing(60);
    t->SetTimeShift(-15);
    t->comment = "made in the test";
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    return t;
}

TEST_F(CommandLine, InfoSummarisesATrackFile) {
    std::unique_ptr<CTrk> track = ShapedTrack();
    const std::string path = Path("shaped.trk");
    WriteTrackFile(*track, path);

    CapturedBoxes boxes;
    const Outcome r = RunKorvan({"info", path});
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole text is compared, so column widths and order count as well. The lengths come from
    // the patterns above: 240 - 0 is 240, 960 - 480 is 480, and the note without an end reads
    // "open". A beat is 480 ticks, which makes the loop of 3840 ticks 8 beats.
    const std::string expected = "Track file " + path +
                                 "\n"
                                 "  version      8\n"
                                 "  tempo        96.50 bpm\n"
                                 "  key          Eb (7)\n"
                                 "  volume       90\n"
                                 "  pan          40\n"
                                 "  pitch        -3 semitones\n"
                                 "  swing        60\n"
                                 "  time shift   -15 ticks\n"
                                 "  loop length  8 beats (3840 ticks)\n"
                                 "  key mode     3\n"
                                 "  break mode   2\n"
                                 "  sample rate  44100 Hz, 16 bits\n"
                                 "  comment      made in the test\n"
                                 "Main pattern: 3 notes, loop 3840 ticks\n"
                                 "      time  key  velocity  length\n"
                                 "         0   36       100     240\n"
                                 "       480   48        90     480\n"
                                 "      1440   36       110    open\n"
                                 "Break pattern: 1 note, loop 1920 ticks\n"
                                 "      time  key  velocity  length\n"
                                 "       120   50        64     480\n"
                                 "Samples: 2\n"
                                 "   #  keys     root  seconds   frames  name\n"
                                 "   0   36-47     38    0.023     1000  kick\n"
                                 "   1   48-60     50    0.045     2000  -\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(CommandLine, InfoRefusesWhatItCannotRead) {
    std::unique_ptr<CTrk> track = ShapedTrack();
    const std::string good = Path("good.trk");
    WriteTrackFile(*track, good);
    // The damaged files are made from a good one, so that each differs from a readable track in
    // one known way: half its length, or the version at its start.
    std::vector<uint8_t> bytes = ReadFile(good);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    std::vector<uint8_t> newer = bytes;
    newer[0] = 99;  // a layout version no reader knows
    std::filesystem::create_directories(dir_ / "folder.trk");

    struct Case {
        const char* what;
        std::string path;
        const char* err;
        int box;   // the message box number shown, 0 for none
        int code;  // 2: the name alone says the file cannot be summed up
    } cases[] = {
        {"no such file", Path("absent.trk"), "no such file", 0, 1},
        {"a folder", Path("folder.trk"), "is a folder", 0, 1},
        {"a folder without an extension", dir_.string(), "is a folder", 0, 1},
        {"unknown kind", WriteFile("notes.txt", {1, 2, 3}), "no summary for \".txt\" files", 0, 2},
        {"no extension", WriteFile("README", {1, 2, 3}), "files without an extension", 0, 2},
        {"cut in half", WriteFile("cut.trk", cut), "not read as a track file", 132, 1},
        {"unknown version", WriteFile("newer.trk", newer), "not read as a track file", 132, 1},
        {"empty", WriteFile("empty.trk", {}), "not read as a track file", 132, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedBoxes boxes;
        const Outcome r = RunKorvan({"info", c.path});
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // A file that gets as far as the track reader brings exactly one box with its number as
        // well as the text on the error stream. The others are refused by name or kind beforehand
        // and must show none.
        if (c.box) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption,
                      "Korvan Studio Error Message #" + std::to_string(c.box));
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
    }
}

// Looks at one line of the summary only; it is enough to show that the upper-case name reached the
// track reader.
TEST_F(CommandLine, InfoTakesTheExtensionInAnyCase) {
    std::unique_ptr<CTrk> track = ShapedTrack();
    const std::string path = Path("LOUD.TRK");
    WriteTrackFile(*track, path);
    const Outcome r = RunKorvan({"info", path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("  key          Eb (7)\n"), std::string::npos);
}

// ---- maketrack -----------------------------------------------------------------

TEST_F(CommandLine, MakeTrackWritesAVersion8TrackAtTheAskedTempoOrBeats) {
    // Two seconds of audio.
    const std::string wave = WriteFile("loop.wav", WaveBytes(88200));
    // The note's end follows from how the length was given. With beats, the sample is fitted to
    // the loop and the note ends one tick before it: 1920 - 1 is 1919. With a tempo, the playing
    // time decides: 2.0022 s at 60.5 bpm are 969.05 ticks, cut down to 969.
    struct Case {
        std::vector<std::string> options;
        const char* said;
        float tempo;
        uint32_t loopTicks, noteOff;
    } cases[] = {
        // 4 beats in 2 s: 120 bpm, the note ends a tick before the bar.
        {{"--beats", "4"}, "120.00 bpm, loop of 4 beats", 120.0f, 1920, 1919},
        {{"--beats", "8"}, "240.00 bpm, loop of 8 beats", 240.0f, 3840, 3839},
        // At a tempo the note lasts the sample with its silent tail of 96
        // frames: 2.0022 s are 1601 ticks at 100 bpm; the loop rounds up to
        // the bar.
        {{"--tempo", "100"}, "100.00 bpm, loop of 4 beats", 100.0f, 1920, 1601},
        {{"--tempo", "60.5"}, "60.50 bpm, loop of 4 beats", 60.5f, 1920, 969},
        // Neither: the whole beats nearest to 120 bpm.
        {{}, "120.00 bpm, loop of 4 beats", 120.0f, 1920, 1919},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // The same name is used in every round, so from the second on the command has to replace
        // an existing track.
        const std::string out = Path("made.trk");
        std::vector<std::string> args = {"maketrack", wave, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = RunKorvan(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "wrote " + out + ": " + c.said + "\n");

        const std::vector<uint8_t> bytes = ReadFile(out);
        ASSERT_GE(bytes.size(), 2u);
        // The layout version is stored in two bytes, low byte first.
        EXPECT_EQ(bytes[0] | bytes[1] << 8, 8) << "layout version";
        std::unique_ptr<CTrk> t = ReadTrackFile(out);
        ASSERT_TRUE(t);
        EXPECT_FLOAT_EQ(t->fileTempo, c.tempo);
        ASSERT_TRUE(t->direction);
        EXPECT_EQ(t->direction->LoopTicks(), c.loopTicks);
        ASSERT_EQ(t->samples.size(), 1u);
        // The tolerance leaves room for the silent tail: 96 frames at 44100 Hz are about 0.0022
        // seconds.
        EXPECT_NEAR(t->samples[0]->DurationSeconds(), 2.0, 0.01);

        const Outcome info = RunKorvan({"info", out});
        EXPECT_EQ(info.code, 0);
        char line[64];
        // Builds the line of the note table as the summary prints it. The note starts at tick 0,
        // so its length is the same number as the tick at which it ends.
        std::snprintf(line, sizeof line, "         0   60       127  %6u\n", c.noteOff);
        EXPECT_NE(info.out.find(line), std::string::npos) << info.out;
        // The listing counts 88200 frames, the length of the wave, without the silent tail added
        // to the sample.
        EXPECT_NE(info.out.find("   0   21-108    60    2.000    88200  "), std::string::npos)
            << info.out;
    }
}

TEST_F(CommandLine, MakeTrackRefusesBadArgumentsAndLeavesTheOldTrack) {
    const std::string wave = WriteFile("loop.wav", WaveBytes(88200));
    const std::string notWave = WriteFile("words.wav", {'n', 'o', 't', ' ', 'a', 'w', 'a', 'v'});
    // Five bytes that are no track at all. They only have to be recognisable, since a refused
    // command must leave an existing output file as it was.
    const std::string old = WriteFile("old.trk", {1, 2, 3, 4, 5});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* err;
        int code = 2;  // 1 once the wave has been read
    } cases[] = {
        {"no wave", {Path("absent.wav"), old}, "no such wave file", 1},
        {"not a wave", {notWave, old}, "not a wave file the studio can read", 1},
        {"not a track name", {wave, Path("out.wav")}, "must end in .trk"},
        {"zero beats", {wave, old, "--beats", "0"}, "--beats takes a whole number"},
        {"beats not a number", {wave, old, "--beats", "four"}, "--beats takes a whole number"},
        {"part beats", {wave, old, "--beats", "2.5"}, "--beats takes a whole number"},
        {"tempo zero", {wave, old, "--tempo", "0"}, "--tempo takes beats per minute"},
        {"tempo too high", {wave, old, "--tempo", "1000"}, "--tempo takes beats per minute"},
        {"tempo not a number", {wave, old, "--tempo", "nan"}, "--tempo takes beats per minute"},
        {"both", {wave, old, "--beats", "4", "--tempo", "90"}, "give --beats or --tempo, once"},
        {"option without value", {wave, old, "--beats"}, "usage: korvan maketrack"},
        {"unknown option", {wave, old, "--bars", "2"}, "unknown option --bars"},
        {"third file", {wave, old, Path("more.trk")}, "usage: korvan maketrack"},
        // 9999 beats in 2 s would be a tempo of 299970.
        {"tempo out of range",
         {wave, old, "--beats", "9999"},
         "the tempo must lie from 1 to 999",
         1},
    };
    // Code 2 stands for arguments refused as written, 1 for a failure found in the files. That is
    // why 9999 beats gives 1: the number is a valid count, and only the length of the wave shows
    // that the tempo would be too high. "nan" needs a case of its own because the C library's
    // number conversion accepts it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedBoxes boxes;
        std::vector<std::string> args = {"maketrack"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = RunKorvan(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Checked after each case, so the case that overwrote the file is the one reported.
        EXPECT_EQ(ReadFile(old), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    }
    // A refused command must not leave a new file behind either, neither under the wrong extension
    // nor under the surplus name.
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(Path("more.trk")));
}

TEST_F(CommandLine, MakeTrackReportsAnUnwritableTrack) {
    const std::string wave = WriteFile("loop.wav", WaveBytes(44100));
    // The wave is good and the arguments are in order, so the failure comes from the writing
    // itself: the command does not make missing folders. The message names the command and the
    // path before the reason, whose wording is left open here.
    const Outcome r = RunKorvan({"maketrack", wave, Path("no/such/folder/out.trk")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("korvan maketrack: " + Path("no/such/folder/out.trk") + ": "),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace korvan
