// The track loading dialog of the built studio, driven headless by injected
// input: a double click on an empty pad opens it; a 90 bpm wave is chosen and
// previewed, then fitted by "Auto Time-scale" with its tempo given, previewed
// again (heard in the disk audio while the song is stopped) and stopped (no
// voice and no preview thread left), and OK puts into the pad a track that
// loops on the bar of the song's 120 bpm. Screenshots of both forms of the
// dialog are left in the test output folder ("track_dialog_screens").
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "support/wave_file.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::ReadStereo16;
using korvan::test::StereoRms;

constexpr int kRate = 44100;
constexpr int kBlockFrames = 64;
constexpr int kSilentTailFrames = 96;

struct Slot {
    float tempo = 0, syncTempo = 0;
    long loopTicks = -1;
    double seconds = 0;
};

struct Snapshot {
    float tempo = 0;
    int voices = -1, previews = -1;
    long long diskFrames = -1;
    std::map<int, Slot> tracks;
};

std::map<std::string, Snapshot> ReadDump(const fs::path& path) {
    std::map<std::string, Snapshot> out;
    std::ifstream in(path);
    std::string line, label;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, word;
        words >> key;
        Snapshot& s = out[label];
        if (key == "snapshot") {
            words >> label;
            out[label] = Snapshot{};
        } else if (key == "tempo") {
            words >> s.tempo;
        } else if (key == "voices") {
            words >> s.voices;
        } else if (key == "previews") {
            words >> s.previews;
        } else if (key == "diskframes") {
            words >> s.diskFrames;
        } else if (key == "track") {
            int slot = -1;
            Slot t;
            words >> slot >> word >> t.tempo >> word >> t.loopTicks >> word >> t.seconds >> word >>
                t.syncTempo;
            s.tracks[slot] = t;
        }
    }
    return out;
}

using korvan::test::At;
using korvan::test::Click;
using korvan::test::DoubleClick;
using korvan::test::Key;
using korvan::test::PngSize;

// Four beats at 90 bpm of a tone that swells and fades on each beat.
std::vector<int16_t> NinetyBpmLoop() {
    const int frames = int(std::lround(4 * 60.0 / 90.0 * kRate));
    const double beat = 60.0 / 90.0 * kRate;
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double inBeat = std::fmod(i, beat) / beat;
        out[size_t(i)] = int16_t(std::lround(20000 * (1.0 - inBeat) * std::sin(i * 0.05)));
    }
    return out;
}

class StudioTrackDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_trackdlg_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        korvan::test::WriteSeenHelpFlags(dir_ / "config");
        const fs::path build = fs::path(KORVAN_BINARY).parent_path();
        home_ = dir_ / "home";
        // No demo mix: the studio starts on a new mix with every pad empty.
        for (const char* sub : {"Drivers", "Export", "Mixes", "Tracks/Wav"})
            fs::create_directories(home_ / sub);
        korvan::test::LinkDrivers(build, home_);
        fs::create_directory_symlink(build / "Effects", home_ / "Effects");
        korvan::test::WriteMonoWave(home_ / "Tracks" / "Wav" / "loop90.wav", NinetyBpmLoop());
        korvan::test::WriteMonoWave(home_ / "Tracks" / "Wav" / "beat.wav", {1000, -1000});
    }
    void TearDown() override { fs::remove_all(dir_); }

    int Run(const std::string& script, int quitAfterMs) {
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
    static std::string Shot(const std::string& name) {
        const fs::path folder = fs::current_path() / "track_dialog_screens";
        fs::create_directories(folder);
        fs::remove(folder / name);
        return (folder / name).string();
    }

    fs::path dir_, home_;
    std::string err_;
};

TEST_F(StudioTrackDialog, ANinetyBpmWaveIsPreviewedFittedAndPlacedOnTheBarGrid) {
    const std::string reduced = Shot("track_dialog_reduced.png");
    const std::string extended = Shot("track_dialog_extended.png");
    const std::string script =
        // Tempo up and down again: the new mix has its tempo of 120 now.
        Key(300, 39) + Key(400, 37) +
        // Pad 0: the first click selects it, the second opens the dialog.
        At(600) + "mouse 507 92 left down\n" + At(630) + "mouse 507 92 left up\n" + At(700) +
        "mouse 507 92 left double\n" + At(730) + "mouse 507 92 left up\n" + At(1200) + "shot " +
        reduced + "\n" +
        // The Tracks folder; a double click on the wave loads it as it is
        // and previews it. (The wave is not in the row where [Wav] was, so
        // the two double clicks are not taken for one.)
        DoubleClick(1300, "file:[Wav]") + DoubleClick(2300, "file:loop90.wav") + At(3600) +
        "dump preview1\n" + Click(3700, "stop") + At(4000) + "dump stopped1\n" +
        // Fitted: the wave's tempo given and the time scaled to the song.
        Click(4100, "settings") + Click(4300, "auto-time") + Click(4500, "tempo") +
        Click(4700, "wave-tempo") + At(4800) + "text 90\n" + Click(4900, "preview") + At(5300) +
        "dump preview2\n" + At(6500) + "shot " + extended + "\n" + Click(6600, "stop") + At(6900) +
        "dump stopped2\n" + Click(7000, "ok") + At(7500) + "dump placed\n" + At(7600) + "close\n";
    ASSERT_EQ(Run(script, 30000), 0) << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    for (const char* label : {"preview1", "stopped1", "preview2", "stopped2", "placed"})
        ASSERT_TRUE(dump.count(label)) << label << "\n" << err_;

    EXPECT_EQ(dump["preview1"].previews, 1);
    EXPECT_EQ(dump["preview2"].previews, 1);
    EXPECT_GT(dump["preview2"].voices, 0);
    for (const char* label : {"stopped1", "stopped2"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(dump[label].voices, 0);
        EXPECT_EQ(dump[label].previews, 0);
    }
    // The song never played: what the device got is the preview. Its
    // loudest tenth of a second is the tone at the track's volume.
    const std::vector<int16_t> heard = ReadStereo16(dir_ / "out.raw");
    ASSERT_GT(dump["preview2"].diskFrames, 0);
    double loudest = 0;
    for (long long at = 0; at + kRate / 10 <= (long long)(heard.size() / 2); at += kRate / 10)
        loudest = std::max(loudest, StereoRms(heard, at, at + kRate / 10));
    EXPECT_GT(loudest, 1000.0);

    ASSERT_TRUE(dump["placed"].tracks.count(0)) << err_;
    const Slot& t = dump["placed"].tracks[0];
    EXPECT_FLOAT_EQ(dump["placed"].tempo, 120.0f);
    EXPECT_FLOAT_EQ(t.syncTempo, 120.0f);
    // One bar at 120 bpm: 1920 ticks, two seconds of audio to within a block.
    EXPECT_EQ(t.loopTicks, 1920);
    const double frames = t.seconds * kRate - kSilentTailFrames;
    EXPECT_NEAR(frames, 2.0 * kRate, kBlockFrames);
    for (const std::string& shot : {reduced, extended})
        EXPECT_EQ(PngSize(shot), std::make_pair(640u, 480u)) << shot;
}

}  // namespace
