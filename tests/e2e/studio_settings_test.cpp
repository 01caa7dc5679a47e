// The settings dialogs of the built studio, driven headless by injected
// input: a Mixes folder chosen in the Options dialog is where Open Mix starts,
// and after "Save As My Defaults" also after a restart; the Low Performance
// set reopens the mixer at 22,050 Hz and the demo mix still plays; the
// missing track folder notice's Options button opens the dialog. Each run
// has a program folder of its own (the build's data, its own Drivers files),
// so what the dialogs write stays in the test's folder. Screenshots of both
// dialogs are left in the test output folder ("settings_screens").
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/stereo_audio.h"
#include "support/studio_home.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::ReadStereo16;
using korvan::test::StereoRms;

struct Snapshot {
    int playing = -1;
    int mixerRate = -1;
    std::string songFolder;
    long long diskFrames = -1;
    long long diskMs = -1;  // when the frames were counted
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
        } else if (key == "playing") {
            words >> out[label].playing;
        } else if (key == "mixer") {
            words >> out[label].mixerRate;
        } else if (key == "songfolder") {
            std::getline(words >> std::ws, out[label].songFolder);
        } else if (key == "diskframes") {
            std::string at;
            words >> out[label].diskFrames >> at >> out[label].diskMs;
        }
    }
    return out;
}

using korvan::test::Click;
using korvan::test::CtrlKey;
using korvan::test::DoubleClick;
using korvan::test::PngSize;

class StudioSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_settings_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        korvan::test::WriteSeenHelpFlags(dir_ / "config");
        // The program folder: the build's pictures, tracks and effects, its
        // own settings files.
        const fs::path build = fs::path(KORVAN_BINARY).parent_path();
        home_ = dir_ / "home";
        fs::create_directories(home_ / "Export");
        korvan::test::LinkDrivers(build, home_);
        fs::create_directory_symlink(build / "Effects", home_ / "Effects");
        build_ = build;
    }
    void TearDown() override { fs::remove_all(dir_); }

    int Run(const std::string& script, int quitAfterMs = 20000) {
        std::ofstream(dir_ / "script.txt") << script;
        std::string line =
            "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_RENDER_DRIVER=software";
        line += " SDL_DISKAUDIOFILE='" + (dir_ / "out.raw").string() + "'";
        line += " KORVAN_HOME='" + home_.string() + "'";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "' KORVAN_NO_SPLASH_HOLD=1";
        line += " timeout 120 '" + std::string(KORVAN_BINARY) + "'";
        line += " --input-script '" + (dir_ / "script.txt").string() + "'";
        line += " --dump-state '" + (dir_ / "state.txt").string() + "'";
        line += " --quit-after " + std::to_string(quitAfterMs);
        line += " 2>'" + (dir_ / "err.txt").string() + "'";
        const int status = std::system(line.c_str());
        std::ifstream in(dir_ / "err.txt");
        err_.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A screenshot's path in the folder where they are kept for looking at;
    // one left by an earlier run is removed first.
    static std::string Shot(const std::string& name) {
        const fs::path folder = fs::current_path() / "settings_screens";
        fs::create_directories(folder);
        fs::remove(folder / name);
        return (folder / name).string();
    }

    fs::path dir_, home_, build_;
    std::string err_;
};

TEST_F(StudioSettings, AMixesFolderChosenWithOkIsWhereOpenMixStartsAndSavedItStaysAfterARestart) {
    // No demo mix at the top of the Mixes folder, so the studio starts on a
    // new mix and Open Mix starts in the preferences' folder.
    fs::create_directory_symlink(build_ / "Tracks", home_ / "Tracks");
    fs::create_directories(home_ / "Mixes" / "Sets");
    fs::copy_file(build_ / "Mixes" / "demo.mix", home_ / "Mixes" / "Sets" / "sets.mix");
    const std::string options = Shot("options.png");
    std::string script = CtrlKey(400, 'F') + "at 900 shot " + options + "\n" +
                         DoubleClick(1000, "folder:[Sets]") + Click(1400, "ok") +
                         CtrlKey(1800, 'O') + DoubleClick(2300, "file:sets.mix") +
                         "at 4000 dump opened\n" + "at 4100 close\n";
    ASSERT_EQ(Run(script), 0) << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("opened")) << err_;
    // The box opened in the folder chosen: the mix there was picked from its list.
    EXPECT_EQ(dump["opened"].songFolder, (home_ / "Mixes" / "Sets").string() + "/");
    EXPECT_EQ(PngSize(options), std::make_pair(640u, 480u));
    // OK writes no preferences file, neither the user's nor the program's.
    EXPECT_FALSE(fs::exists(dir_ / "config" / "Default.prf"));
    EXPECT_FALSE(fs::exists(home_ / "Drivers" / "Default.prf"));

    // Chosen again and saved as the defaults, it is where Open Mix starts
    // after a restart.
    script = CtrlKey(400, 'F') + DoubleClick(1000, "folder:[Sets]") + Click(1400, "save") +
             "at 1800 close\n";
    ASSERT_EQ(Run(script), 0) << err_;
    // The user's preferences, in the user's settings folder.
    ASSERT_TRUE(fs::exists(dir_ / "config" / "Default.prf"));
    EXPECT_FALSE(fs::exists(home_ / "Drivers" / "Default.prf"));
    script = CtrlKey(400, 'O') + DoubleClick(900, "file:sets.mix") + "at 2600 dump opened\n" +
             "at 2700 close\n";
    ASSERT_EQ(Run(script), 0) << err_;
    dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("opened")) << err_;
    EXPECT_EQ(dump["opened"].songFolder, (home_ / "Mixes" / "Sets").string() + "/");
}

TEST_F(StudioSettings, LowPerformanceReopensTheMixerAtHalfTheRateAndTheDemoStillPlays) {
    fs::create_directory_symlink(build_ / "Tracks", home_ / "Tracks");
    fs::create_directory_symlink(build_ / "Mixes", home_ / "Mixes");
    const std::string performance = Shot("performance.png");
    const std::string low = Shot("performance_low.png");
    const std::string script = "at 300 dump start\n" + CtrlKey(400, 'F') + Click(1000, "custom") +
                               "at 1500 shot " + performance + "\n" + Click(1600, "low") +
                               "at 1800 shot " + low + "\n" + Click(1900, "ok") +
                               Click(2300, "ok") +
                               "at 2700 dump reopened\n"
                               "at 2800 key 13 down      # Enter: play\n"
                               "at 2830 key 13 up\n"
                               "at 3000 key 73 down      # I: the kick\n"
                               "at 3800 dump play1\n"
                               "at 5800 dump play2\n"
                               "at 5850 key 73 up\n"
                               "at 5900 key 27 down\n"
                               "at 5930 key 27 up\n"
                               "at 6200 close\n";
    ASSERT_EQ(Run(script), 0) << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("play2")) << err_;
    EXPECT_EQ(dump["start"].mixerRate, 44100);
    EXPECT_EQ(dump["reopened"].mixerRate, 22050);
    for (const std::string& shot : {performance, low})
        EXPECT_EQ(PngSize(shot), std::make_pair(640u, 480u)) << shot;
    EXPECT_EQ(dump["play2"].playing, 1);
    // The device plays 22,050 frames a second (at 44.1 kHz it would be
    // twice as many), counted over the time between the two dumps.
    const double ms = double(dump["play2"].diskMs - dump["play1"].diskMs);
    ASSERT_GT(ms, 1000.0);
    const double rate = double(dump["play2"].diskFrames - dump["play1"].diskFrames) * 1000.0 / ms;
    EXPECT_NEAR(rate, 22050.0, 3000.0);
    const std::vector<int16_t> audio = ReadStereo16(dir_ / "out.raw");
    EXPECT_GT(StereoRms(audio, dump["play1"].diskFrames, dump["play2"].diskFrames), 2000.0);
    // The settings file the preferences name holds the Low set, in the
    // user's settings folder.
    const fs::path pfm = dir_ / "config" / "default.pfm";
    std::ifstream in(pfm, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 83u);
    EXPECT_EQ(uint8_t(bytes[10]), 36);  // latencyMax
    EXPECT_EQ(uint8_t(bytes[47]), 0);   // use44k
}

TEST_F(StudioSettings, TheMissingTrackFolderNoticeLeadsToTheOptionsDialog) {
    // No Tracks folder: every pad's default folder is missing.
    fs::create_directories(home_ / "Mixes");
    const std::string notice = Shot("missing_track_folder.png");
    const std::string missing = Shot("missing_default_folder.png");
    const std::string script =
        "at 500 mouse 507 92 right down   # pad 0's quick browse\n"
        "at 530 mouse 507 92 right up\n"
        "at 900 shot " +
        notice + "\n" + Click(1000, "Options") + Click(1500, "pad3") + "at 1900 shot " + missing +
        "\n" + Click(2000, "OK") +  // the missing folder box
        Click(2400, "cancel") +     // only the Options dialog has it
        "at 2800 dump reached\n"
        "at 2900 close\n";
    ASSERT_EQ(Run(script, 10000), 0) << err_;
    EXPECT_TRUE(ReadDump(dir_ / "state.txt").count("reached")) << err_;
    for (const std::string& shot : {notice, missing})
        EXPECT_EQ(PngSize(shot), std::make_pair(640u, 480u)) << shot;
}

}  // namespace
