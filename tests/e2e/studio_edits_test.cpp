// Edits of the built studio, driven headless by injected input: a wave file
// dropped on pad 5 opens the track loading dialog with that file, OK puts it
// into the pad, Ctrl+Z takes it out again and Ctrl+Y puts it back; a mix
// dropped on the window asks to save the changed mix and opens. And the copy
// of a changed mix: written when a termination signal ends the studio, and,
// with the studio killed 70 s after an edit (real time: the copy is written
// once a minute), offered back at the next start, edit and all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/studio_home.h"
#include "support/wave_file.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::At;
using korvan::test::Click;
using korvan::test::CtrlKey;

// Pad 5 of the right ring, lower left of its centre.
constexpr int kPad5X = 453, kPad5Y = 225;

struct Snapshot {
    std::set<int> tracks;
    int modified = -1;
    std::string songFolder, lastBox;
};

std::map<std::string, Snapshot> ReadDump(const fs::path& path) {
    return korvan::test::ReadSnapshots<Snapshot>(
        path,
        [](Snapshot& s, const std::string& key, std::istringstream& words, const std::string&) {
            std::string rest;
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (key == "track")
                s.tracks.insert(std::stoi(rest));
            else if (key == "modified")
                s.modified = std::stoi(rest);
            else if (key == "songfolder")
                s.songFolder = rest;
            else if (key == "lastbox")
                s.lastBox = rest;
        });
}

class StudioEdits : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_edits_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        korvan::test::WriteSeenHelpFlags(dir_ / "config");
        build_ = fs::path(KORVAN_BINARY).parent_path();
        home_ = dir_ / "home";
        // No demo mix: the studio starts on a new mix with every pad empty.
        for (const char* sub : {"Drivers", "Export", "Mixes"}) fs::create_directories(home_ / sub);
        korvan::test::LinkDrivers(build_, home_);
        fs::create_directory_symlink(build_ / "Effects", home_ / "Effects");
        fs::create_directory_symlink(build_ / "Tracks", home_ / "Tracks");
        fs::create_directories(dir_ / "sounds");
        std::vector<int16_t> tone(22050);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(std::lround(12000 * std::sin(double(i) * 0.04) *
                                          (1.0 - double(i) / double(tone.size()))));
        wave_ = dir_ / "sounds" / "dropped tone.wav";
        korvan::test::WriteMonoWave(wave_, tone);
    }
    void TearDown() override {
        if (running_ > 0) {
            ::kill(running_, SIGKILL);
            ::waitpid(running_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    std::string Environment() const {
        std::string line =
            "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software";
        line += " KORVAN_HOME='" + home_.string() + "'";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "' KORVAN_NO_SPLASH_HOLD=1";
        return line;
    }
    std::string StudioLine(const std::string& script, const std::string& name) {
        std::ofstream(dir_ / (name + ".txt")) << script;
        std::string line = "'" + std::string(KORVAN_BINARY) + "'";
        line += " --input-script '" + (dir_ / (name + ".txt")).string() + "'";
        line += " --dump-state '" + (dir_ / (name + ".state")).string() + "'";
        line += " 2>'" + (dir_ / (name + ".err")).string() + "'";
        return line;
    }
    int Run(const std::string& script, const std::string& name, int quitAfterMs) {
        const std::string line = "env " + Environment() + " timeout 120 " +
                                 StudioLine(script, name) + " --quit-after " +
                                 std::to_string(quitAfterMs);
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err(const std::string& name) const {
        std::ifstream in(dir_ / (name + ".err"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Drop(int at, int x, int y, const fs::path& path) const {
        return At(at) + "drop " + std::to_string(x) + " " + std::to_string(y) + " " +
               path.string() + "\n";
    }

    // The wave dropped on pad 5 and placed there by OK, about 1.3 s in.
    std::string Edit() const { return Drop(500, kPad5X, kPad5Y, wave_) + Click(1300, "ok"); }
    // The studio running `script` with no end of its own, as this process's child.
    void Start(const std::string& script, const std::string& name) {
        const std::string line = "exec env " + Environment() + " " + StudioLine(script, name);
        running_ = ::fork();
        ASSERT_GE(running_, 0);
        if (running_ == 0) {
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // SIGTERM to the running studio: its exit code, or -1 when it did not
    // exit by itself within 30 s.
    int Terminate() {
        ::kill(running_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(running_, &status, WNOHANG) == running_) {
                running_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    fs::path dir_, build_, home_, wave_;
    pid_t running_ = -1;
};

TEST_F(StudioEdits, AWaveDroppedOnPadFiveIsPlacedByOkUndoneAndRedoneAndAMixDroppedOpens) {
    const fs::path mix = build_ / "Mixes" / "demo.mix";
    ASSERT_TRUE(fs::exists(mix)) << mix;
    const std::string script =
        Drop(600, kPad5X, kPad5Y, wave_) + At(1400) + "dump dialog\n" + Click(1500, "ok") +
        At(2300) + "dump placed\n" + CtrlKey(2500, 'Z') + At(3000) + "dump undone\n" +
        CtrlKey(3200, 'Y') + At(3700) + "dump redone\n" +
        // Anywhere on the window; the changed mix is asked about.
        Drop(3900, 320, 460, mix) + At(4700) + "dump asked\n" + Click(4800, "No") + At(6500) +
        "dump opened\n" + At(6700) + "close\n";
    ASSERT_EQ(Run(script, "drop", 30000), 0) << Err("drop");
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "drop.state");
    for (const char* label : {"dialog", "placed", "undone", "redone", "asked", "opened"})
        ASSERT_TRUE(dump.count(label)) << label << "\n" << Err("drop");
    // The dialog is open on the file: nothing is placed before OK.
    EXPECT_TRUE(dump["dialog"].tracks.empty());
    EXPECT_EQ(dump["placed"].tracks, std::set<int>{5});
    EXPECT_EQ(dump["placed"].modified, 1);
    // Back at the new mix it started as: unchanged again.
    EXPECT_TRUE(dump["undone"].tracks.empty());
    EXPECT_EQ(dump["undone"].modified, 0);
    EXPECT_EQ(dump["redone"].tracks, std::set<int>{5});
    EXPECT_EQ(dump["redone"].modified, 1);
    EXPECT_EQ(dump["asked"].lastBox, "Do you want to save your current mix?");
    EXPECT_EQ(dump["opened"].songFolder, (build_ / "Mixes").string() + "/");
    EXPECT_GT(dump["opened"].tracks.size(), 1u);
    EXPECT_EQ(dump["opened"].modified, 0);
}

TEST_F(StudioEdits, ATerminationSignalAfterAnEditKeepsACopyAndACleanExitLeavesNone) {
    const fs::path copy = dir_ / "config" / "recovery.mix";
    // Unchanged: a signal leaves nothing.
    Start(At(100) + "dump up\n", "plain");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(Terminate(), 0);
    EXPECT_FALSE(fs::exists(copy)) << Err("plain");
    Start(Edit(), "changed");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(Terminate(), 0);
    ASSERT_TRUE(fs::exists(copy)) << Err("changed");
    std::ifstream note(dir_ / "config" / "recovery.txt");
    std::string first;
    std::getline(note, first);
    EXPECT_EQ(first.rfind("saved ", 0), 0u) << first;
    // Declined at the next start, the copy goes.
    ASSERT_EQ(Run(Click(1500, "No") + At(2500) + "close\n", "declined", 30000), 0)
        << Err("declined");
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(StudioEdits, AStudioKilledSeventySecondsAfterAnEditOffersTheMixBackWithTheEdit) {
    const fs::path copy = dir_ / "config" / "recovery.mix";
    const auto start = std::chrono::steady_clock::now();
    Start(Edit(), "killed");
    // The edit lands about 1.3 s in; the kill comes 70 s after it.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1300 + 70000));
    ASSERT_EQ(::waitpid(running_, nullptr, WNOHANG), 0) << "the studio ended early\n"
                                                        << Err("killed");
    ::kill(running_, SIGKILL);
    ::waitpid(running_, nullptr, 0);
    running_ = -1;
    ASSERT_TRUE(fs::exists(copy)) << Err("killed");

    // The next start asks; Yes brings the mix back with its track in pad 5.
    const std::string answer = At(1500) + "dump asked\n" + Click(1600, "Yes") + At(3000) +
                               "dump restored\n" + At(3200) + "close\n";
    ASSERT_EQ(Run(answer, "next", 30000), 0) << Err("next");
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "next.state");
    ASSERT_TRUE(dump.count("restored")) << Err("next");
    EXPECT_NE(dump["asked"].lastBox.find("did not close properly"), std::string::npos)
        << dump["asked"].lastBox;
    EXPECT_TRUE(dump["asked"].tracks.empty());
    EXPECT_EQ(dump["restored"].tracks, std::set<int>{5});
    EXPECT_EQ(dump["restored"].modified, 1);
    // A clean exit leaves no copy behind.
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
