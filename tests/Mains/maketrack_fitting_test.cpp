// `korvan maketrack` with --pitch, --time, --fit-tempo (--auto) and --effect
// on a generated A440 sine: the track file read back, `korvan info` on it,
// the length of its audio and its pitch measured by counting zero crossings;
// out-of-range values limited and said on stderr; bad options refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/sample.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/command_line.h"
#include "support/captured_boxes.h"
#include "support/wave_file.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;

struct Outcome {
    int code;
    std::string out, err;
};

Outcome RunKorvan(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunCommandLine(args, out, err);
    return {code, out.str(), err.str()};
}

// `seconds` of a sine at `hz`, at three quarters of full scale.
std::vector<int16_t> Sine(double hz, double seconds) {
    std::vector<int16_t> out(static_cast<size_t>(std::lround(seconds * kRate)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(std::lround(24000 * std::sin(2 * M_PI * hz * double(i) / kRate)));
    return out;
}

// The first sample's 16-bit values without the silent tail.
std::vector<int16_t> Audio(const CTrk& track) {
    const CSample& s = *track.samples.at(0);
    const size_t bytes =
        s.DataLength() > CSample::kSilentTail ? s.DataLength() - CSample::kSilentTail : 0;
    std::vector<int16_t> out(bytes / 2);
    std::memcpy(out.data(), s.Data(), out.size() * 2);
    return out;
}

// Rising zero crossings per second over the middle four fifths.
double MeasuredHz(const std::vector<int16_t>& audio) {
    const size_t from = audio.size() / 10, to = audio.size() - audio.size() / 10;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (audio[i - 1] < 0 && audio[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    if (crossings < 2) return 0.0;
    return double(crossings - 1) * kRate / double(last - first);
}

class MakeTrackFitting : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan-fit-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Four beats at 120 bpm, and four at 90.
        test::WriteMonoWave(dir_ / "a440.wav", Sine(440.0, 2.0));
        test::WriteMonoWave(dir_ / "a440at90.wav", Sine(440.0, 4 * 60.0 / 90.0));
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& leaf) const { return (dir_ / leaf).string(); }

    fs::path dir_;
};

TEST_F(MakeTrackFitting, EachOptionChangesPitchLengthAndTempoAsTheLoaderWould) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after WAV OUT
        double hz, seconds;
        const char* tempo;  // as `korvan info` shows it
    } cases[] = {
        // An octave up by resampling: half as long, the four beats at 240.
        {"pitch up", {"--beats", "4", "--pitch", "12"}, 880.0, 1.0, "240.00"},
        {"pitch down", {"--beats", "4", "--pitch", "-12"}, 220.0, 4.0, "60.00"},
        {"time", {"--beats", "4", "--time", "0.5"}, 440.0, 1.0, "240.00"},
        // From 90 to 120 bpm: by pitch (the dialog's default), by time, or both
        // (then only the pitch follows).
        {"fit by pitch", {"--tempo", "90", "--fit-tempo", "120"}, 440.0 / 0.75, 2.0, "120.00"},
        {"fit by time",
         {"--tempo", "90", "--fit-tempo", "120", "--auto", "time"},
         440.0,
         2.0,
         "120.00"},
        {"fit by both",
         {"--tempo", "90", "--fit-tempo", "120", "--auto", "both"},
         440.0 / 0.75,
         2.0,
         "120.00"},
        // Half steps and a fitted time: the pitch stays shifted, the time fits.
        {"pitch then fit by time",
         {"--tempo", "90", "--pitch", "12", "--fit-tempo", "120", "--auto", "time"},
         880.0,
         2.0,
         "120.00"},
        // The offline Pitch Shift effect with its time correction keeps the length.
        {"effect", {"--beats", "4", "--effect", "1:12,0,1"}, 880.0, 2.0, "120.00"},
        // Two effects in order: up and down again.
        {"effects in order",
         {"--beats", "4", "--effect", "1:12,0,0", "--effect", "1:-12,0,0"},
         440.0,
         2.0,
         "120.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool at90 = c.args[0] == "--tempo";
        const std::string out = Path("made.trk");
        std::vector<std::string> args = {"maketrack", Path(at90 ? "a440at90.wav" : "a440.wav"),
                                         out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = RunKorvan(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");

        std::unique_ptr<CTrk> track = ReadTrackFile(out);
        ASSERT_TRUE(track);
        const std::vector<int16_t> audio = Audio(*track);
        EXPECT_NEAR(MeasuredHz(audio), c.hz, c.hz * 0.01);
        EXPECT_NEAR(double(audio.size()) / kRate, c.seconds, 0.02);

        const Outcome info = RunKorvan({"info", out});
        ASSERT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find(std::string("  tempo        ") + c.tempo + " bpm\n"),
                  std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("  loop length  4 beats"), std::string::npos) << info.out;
    }
}

TEST_F(MakeTrackFitting, ValuesOutsideTheDialogsLimitsAreLimitedAndSaid) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
        double seconds;  // of the audio written; 0 when the processing refuses
    } cases[] = {
        {{"--time", "9"}, "--time 9 is outside 0.00390625 to 8; 8.0000 is used", 16.0},
        // At the far ends the routines refuse to work: the limit is said and
        // nothing is written.
        {{"--time", "0.001"}, "--time 0.001 is outside 0.00390625 to 8; 0.0039 is used", 0.0},
        {{"--pitch", "100"}, "--pitch 100 is outside -96 to 96; 96.00 is used", 0.0},
        // Inside the limits nothing is said.
        {{"--pitch", "30"}, "", 2.0 * std::pow(2.0, -2.5)},
        {{"--fit-tempo", "5000"},
         "--fit-tempo 5000 is outside 1 to 999; 999 is used",
         2.0 * 120 / 999},
        // Distortion's drive runs from 0 to 20.
        {{"--effect", "17:50,0.2"},
         "--effect 17:50,0.2 value p0 50 is outside 0 to 20; 20 is used",
         2.0},
        // With the pitch following the tempo, the half steps are not used.
        {{"--pitch", "5", "--fit-tempo", "120"}, "--pitch is not used", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string out = Path("limited.trk");
        std::vector<std::string> args = {"maketrack", Path("a440.wav"), out, "--beats", "4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fs::remove(out);
        test::CapturedBoxes boxes;
        const Outcome r = RunKorvan(args);
        if (*c.said)
            EXPECT_NE(r.err.find(std::string("korvan maketrack: ") + c.said), std::string::npos)
                << r.err;
        else
            EXPECT_EQ(r.err, "");
        if (c.seconds == 0) {
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find("the track could not be fitted"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        std::unique_ptr<CTrk> track = ReadTrackFile(out);
        ASSERT_TRUE(track);
        EXPECT_NEAR(double(Audio(*track).size()) / kRate, c.seconds, 0.01 + c.seconds * 0.01);
    }
}

TEST_F(MakeTrackFitting, BadFittingOptionsAreRefusedAndNothingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--pitch"}, "--pitch needs a value"},
        {{"--pitch", "up"}, "--pitch takes one number, not up"},
        {{"--time", "1", "--time", "2"}, "--time takes one number, not 2"},
        {{"--auto", "sideways", "--fit-tempo", "120"}, "--auto takes pitch, time or both"},
        {{"--auto", "time"}, "give --fit-tempo BPM"},
        {{"--effect", "7:1"}, "--effect 7: no such effect"},
        {{"--effect", "x:1"}, "--effect takes CODE:P0,P1,..."},
        {{"--effect", "17:1,2,3,4,5,6,7"}, "--effect takes CODE:P0,P1,..."},
        {{"--effect", "17:1,,2"}, "--effect takes CODE:P0,P1,..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        test::CapturedBoxes boxes;
        const std::string out = Path("refused.trk");
        std::vector<std::string> args = {"maketrack", Path("a440.wav"), out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = RunKorvan(args);
        EXPECT_EQ(r.code, 2) << "a command line that cannot be used";
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace korvan
