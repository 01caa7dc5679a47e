// The recording studio in the built program, headless, by injected keys:
// the menu page's Ctrl+R opens the studio, Ctrl+R records from SDL's disk
// capture (a file made here), Space stops, Space plays the take and stops it
// again, Ctrl+L saves it through the save box and loads it into the first
// empty pad, and on the mixing page that pad plays it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/stereo_audio.h"
#include "support/studio_home.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::ReadStereo16;
using korvan::test::StereoRms;

constexpr uint16_t kPlaying = 0x0001, kLoaded = 0x0100;

struct Snapshot {
    std::vector<uint16_t> states;
    long long diskFrames = -1;
};

std::map<std::string, Snapshot> ReadDump(const fs::path& path) {
    std::map<std::string, Snapshot> out;
    std::ifstream in(path);
    std::string line, label;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "snapshot") {
            words >> label;
            out[label] = Snapshot{};
        } else if (key == "states") {
            for (std::string hex; words >> hex;)
                out[label].states.push_back(uint16_t(std::stoul(hex, nullptr, 16)));
        } else if (key == "diskframes") {
            words >> out[label].diskFrames;
        }
    }
    return out;
}

using korvan::test::CtrlKey;
using korvan::test::Key;
using korvan::test::PngSize;

class StudioRecording : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_recording_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        korvan::test::WriteSeenHelpFlags(dir_ / "config");
        // A program folder of its own, without a mix: the studio starts on
        // a new, empty one.
        const fs::path build = fs::path(KORVAN_BINARY).parent_path();
        home_ = dir_ / "home";
        fs::create_directories(home_ / "Drivers");
        fs::create_directories(home_ / "Tracks" / "Wav");
        korvan::test::LinkDrivers(build, home_);
        fs::create_directory_symlink(build / "Effects", home_ / "Effects");
    }
    void TearDown() override { fs::remove_all(dir_); }

    int Run(const std::string& script) {
        std::ofstream(dir_ / "script.txt") << script;
        std::string line =
            "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_RENDER_DRIVER=software";
        line += " SDL_DISKAUDIOFILE='" + (dir_ / "out.raw").string() + "'";
        line += " SDL_DISKAUDIOFILEIN='" + (dir_ / "in.raw").string() + "'";
        line += " KORVAN_HOME='" + home_.string() + "'";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "' KORVAN_NO_SPLASH_HOLD=1";
        line += " timeout 120 '" + std::string(KORVAN_BINARY) + "' --page menu";
        line += " --input-script '" + (dir_ / "script.txt").string() + "'";
        line += " --dump-state '" + (dir_ / "state.txt").string() + "'";
        line += " --quit-after 30000";
        line += " 2>'" + (dir_ / "err.txt").string() + "'";
        const int status = std::system(line.c_str());
        std::ifstream in(dir_ / "err.txt");
        err_.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Kept in the build folder for looking at.
    static std::string Shot(const std::string& name) {
        const fs::path folder = fs::current_path() / "recording_screens";
        fs::create_directories(folder);
        fs::remove(folder / name);
        return (folder / name).string();
    }

    fs::path dir_, home_;
    std::string err_;
};

TEST_F(StudioRecording, ATakeRecordedByKeysIsSavedLoadedIntoTheFirstEmptyPadAndPlays) {
    // The input: half a second faint, then a loud 441 Hz tone.
    std::vector<int16_t> input;
    for (int i = 0; i < 44100 * 8; ++i) {
        const bool loud = i >= 22050;
        const double t = double(i) / 44100;
        input.push_back(
            int16_t(std::lround((loud ? 16000 : 150) * std::sin(2 * std::numbers::pi * 441 * t))));
    }
    std::ofstream(dir_ / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size() * 2));
    const std::string shot = Shot("studio_recording.png");
    const fs::path saved = home_ / "Tracks" / "Wav" / "take.wav";
    const std::string script = CtrlKey(600, 'R') +   // the menu page: the studio
                               CtrlKey(1200, 'R') +  // record
                               "at 2600 shot " + shot + "\n" + Key(3400, 32) +  // Space: stop
                               Key(3800, 32) +       // Space: play the take
                               Key(4000, 32) +       // Space: stop playing
                               CtrlKey(4400, 'L') +  // Load to Mix: the save box first
                               "at 4800 item name left down\nat 4830 item name left up\n" +
                               CtrlKey(4900, 'A') + "at 5050 text " + saved.string() + "\n" +
                               Key(5200, 13) + "at 6000 dump loaded\n" +
                               Key(6100, 13) +          // Enter: play
                               "at 6400 key 73 down\n"  // I: pad 0
                               "at 7400 dump playing\n"
                               "at 7500 key 73 up\n"
                               "at 7800 close\n";
    ASSERT_EQ(Run(script), 0) << err_;
    EXPECT_EQ(err_.find("Error Message"), std::string::npos) << err_;
    ASSERT_TRUE(fs::exists(saved)) << err_;
    EXPECT_FALSE(fs::exists(home_ / "temp.wav"));
    EXPECT_GT(fs::file_size(saved), 44u + 44100u);

    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("loaded") && dump.count("playing")) << err_;
    ASSERT_EQ(dump["loaded"].states.size(), 16u);
    EXPECT_TRUE(dump["loaded"].states[0] & kLoaded);
    for (int slot = 1; slot < 16; ++slot) EXPECT_FALSE(dump["loaded"].states[slot] & kLoaded);
    EXPECT_TRUE(dump["playing"].states[0] & kPlaying);
    // What the mixer played once it was open again is the take's tone.
    const std::vector<int16_t> heard = ReadStereo16(dir_ / "out.raw");
    const long long frames = dump["playing"].diskFrames;
    ASSERT_GT(frames, 4410);
    ASSERT_GE((long long)(heard.size() / 2), frames);
    EXPECT_GT(StereoRms(heard, 0, frames), 1000.0);
    // The page while recording, kept for looking at.
    EXPECT_EQ(PngSize(shot), std::make_pair(640u, 480u));
}

}  // namespace
