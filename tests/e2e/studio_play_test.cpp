// The built studio played by injected input, headless: offscreen video and
// the disk audio driver. Keys of both rings, the lock, the two modifiers, a
// scene stored and applied, Esc; then a recorded performance saved through
// the Save Mix As file box and rendered by `korvan render`. What was heard
// comes from the disk audio file, what the song did from its state dumps.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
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

constexpr uint16_t kPlaying = 0x0001, kLocked = 0x0002, kBreakOn = 0x0004, kKeyDown = 0x0010,
                   kLoaded = 0x0100, kSelected = 0x0200;
constexpr int kRate = 44100;
constexpr int kSceneLive = 28;  // state words, timing, current track, modifier flags

struct Snapshot {
    int playing = -1;
    int ringing = -1, voices = -1;
    int breakHeld = 0, fxHeld = 0, lockHeld = 0;
    std::vector<uint16_t> states;
    std::vector<int> live;
    std::vector<std::vector<int>> scenes;
    long events = -1;
    long long diskFrames = -1;  // -1: the output was closed
};

std::map<std::string, Snapshot> ReadDump(const fs::path& path) {
    std::map<std::string, Snapshot> out;
    std::ifstream in(path);
    std::string line, label;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        Snapshot& s = out[label];
        if (key == "snapshot") {
            words >> label;
            out[label] = Snapshot{};
        } else if (key == "playing") {
            words >> s.playing;
        } else if (key == "ringing") {
            words >> s.ringing;
        } else if (key == "voices") {
            words >> s.voices;
        } else if (key == "modifiers") {
            std::string w;
            int latched = 0;
            words >> w >> s.breakHeld >> latched >> w >> s.fxHeld >> latched >> w >> latched >>
                latched >> w >> s.lockHeld;
        } else if (key == "states") {
            for (std::string hex; words >> hex;)
                s.states.push_back(uint16_t(std::stoul(hex, nullptr, 16)));
        } else if (key == "live" || key == "scene") {
            if (key == "scene") {
                int index = 0;
                words >> index;
            }
            std::vector<int> values;
            for (int i = 0, v = 0; i < kSceneLive && words >> v; ++i) values.push_back(v);
            (key == "live" ? s.live : (s.scenes.push_back({}), s.scenes.back())) = values;
        } else if (key == "events") {
            words >> s.events;
        } else if (key == "diskframes") {
            words >> s.diskFrames;
        }
    }
    return out;
}

// The first frame at or after `from` whose 10 ms window is louder than `level`.
long long FirstLoud(const std::vector<int16_t>& samples, long long from, double level) {
    const long long window = kRate / 100;
    for (long long f = std::max(0LL, from); f + window <= (long long)(samples.size() / 2);
         f += window / 4)
        if (StereoRms(samples, f, f + window) > level) return f;
    return -1;
}

class StudioPlay : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_play_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        // No first-run or export help boxes.
        korvan::test::WriteSeenHelpFlags(dir_ / "config");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `korvan` with `args`; the exit code, stderr in err_.
    int Run(const std::vector<std::string>& args) {
        std::string line =
            "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_RENDER_DRIVER=software";
        line += " SDL_DISKAUDIOFILE='" + (dir_ / "out.raw").string() + "'";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "' KORVAN_NO_SPLASH_HOLD=1";
        line += " timeout 120 '" + std::string(KORVAN_BINARY) + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        line += " 2>'" + (dir_ / "err.txt").string() + "'";
        const int status = std::system(line.c_str());
        std::ifstream in(dir_ / "err.txt");
        err_.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int RunScript(const std::string& script) {
        std::ofstream(dir_ / "script.txt") << script;
        return Run({"--input-script", (dir_ / "script.txt").string(), "--dump-state",
                    (dir_ / "state.txt").string()});
    }

    fs::path dir_;
    std::string err_;
};

TEST_F(StudioPlay, KeysOfBothRingsLocksModifiersAndScenesThenEscStops) {
    ASSERT_EQ(RunScript("at 300 key 13 down      # Enter: play\n"
                        "at 330 key 13 up\n"
                        "at 1000 dump beforepad\n"
                        "at 1000 key 73 down     # I: pad 0, right ring\n"
                        "at 1300 dump padheld\n"
                        "at 1500 key 69 down     # E: pad 8, left ring\n"
                        "at 1600 key 32 down     # space: lock what is held\n"
                        "at 1650 key 32 up\n"
                        "at 1700 key 69 up\n"
                        "at 1750 key 73 up\n"
                        "at 1900 dump locked\n"
                        "at 1950 key 16 down     # Shift+F2: store scene 2\n"
                        "at 1970 key 113 down\n"
                        "at 1990 key 113 up\n"
                        "at 2010 key 16 up\n"
                        "at 2100 key 9 down      # Tab: modifier B\n"
                        "at 2300 dump tabheld\n"
                        "at 2400 key 9 up\n"
                        "at 2500 key 109 down    # numeric -: modifier A, the break\n"
                        "at 2700 dump minusheld\n"
                        "at 2800 key 109 up\n"
                        "at 2900 dump afterbreak\n"
                        "at 3000 key 113 down    # F2: scene 2\n"
                        "at 3050 key 113 up\n"
                        "at 3300 dump scene\n"
                        "at 3500 dump beforeesc\n"
                        "at 3500 key 27 down     # Esc: stop\n"
                        "at 3550 key 27 up\n"
                        "at 3900 dump afteresc   # the release of the stop is over\n"
                        "at 4000 close\n"),
              0)
        << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    for (const char* label : {"beforepad", "padheld", "locked", "tabheld", "minusheld",
                              "afterbreak", "scene", "beforeesc", "afteresc", "exit"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(dump.count(label));
        ASSERT_EQ(dump[label].states.size(), 16u);
    }
    // The pads follow their keys, and the lock keeps both playing once let go.
    EXPECT_EQ(dump["beforepad"].playing, 1);
    EXPECT_EQ(dump["beforepad"].states[0] & kPlaying, 0);
    EXPECT_EQ(dump["padheld"].states[0] & (kPlaying | kKeyDown | kLoaded),
              kPlaying | kKeyDown | kLoaded);
    for (int slot : {0, 8}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(dump["locked"].states[size_t(slot)] & (kPlaying | kLocked | kKeyDown),
                  kPlaying | kLocked);
    }
    // Modifier B while Tab is held; the break while numeric minus is held,
    // on every playing slot, and gone once it is let go.
    EXPECT_EQ(dump["tabheld"].fxHeld, 1);
    EXPECT_EQ(dump["minusheld"].breakHeld, 1);
    int playingSlots = 0;
    for (uint16_t state : dump["minusheld"].states)
        if (state & kPlaying) {
            ++playingSlots;
            EXPECT_NE(state & kBreakOn, 0) << std::hex << state;
        }
    EXPECT_GE(playingSlots, 2);
    EXPECT_EQ(dump["afterbreak"].breakHeld, 0);
    for (uint16_t state : dump["afterbreak"].states) EXPECT_EQ(state & kBreakOn, 0);
    // Shift+F2 stored the locked state as scene 2; F2 brought it back.
    ASSERT_EQ(dump["scene"].scenes.size(), 8u);
    const std::vector<int>& stored = dump["scene"].scenes[1];
    ASSERT_GE(stored.size(), 16u);
    for (int slot : {0, 8}) EXPECT_NE(stored[size_t(slot)] & kLocked, 0) << slot;
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(dump["scene"].states[size_t(slot)] & (kPlaying | kLocked),
                  stored[size_t(slot)] & (kPlaying | kLocked))
            << slot;
    // Esc stops the song and, once the voices have rung out, the output.
    EXPECT_EQ(dump["afteresc"].playing, 0);
    EXPECT_EQ(dump["afteresc"].diskFrames, -1);
    for (uint16_t state : dump["exit"].states) EXPECT_EQ(state & kPlaying, 0);

    // What was heard: the output opened with Enter, quiet until the first
    // pad, the kick within a few blocks of its key.
    const std::vector<int16_t> audio = ReadStereo16(dir_ / "out.raw");
    const long long pad = dump["beforepad"].diskFrames;
    ASSERT_GT(pad, kRate / 4);
    ASSERT_GT(audio.size() / 2, size_t(dump["beforeesc"].diskFrames));
    EXPECT_LT(StereoRms(audio, pad - kRate / 4, pad), 1500.0);
    const long long onset = FirstLoud(audio, pad - kRate / 4, 3000.0);
    EXPECT_GE(onset, pad - kRate / 100);
    EXPECT_LT(onset, pad + kRate / 10);
    EXPECT_GT(StereoRms(audio, pad, dump["beforeesc"].diskFrames), 3000.0);
}

TEST_F(StudioPlay, ARecordedPerformanceSavedThroughTheFileBoxRendersItsKeys) {
    const fs::path mix = dir_ / "take.mix";
    ASSERT_EQ(RunScript("at 300 key 17 down      # Ctrl+R: record\n"
                        "at 330 key 82 down\n"
                        "at 360 key 82 up\n"
                        "at 390 key 17 up\n"
                        "at 1000 key 73 down     # I: the kick\n"
                        "at 1200 key 73 up\n"
                        "at 1500 key 69 down     # E: the sub bass, 500 ms later\n"
                        "at 1700 key 69 up\n"
                        "at 2000 dump recording\n"
                        "at 2200 key 27 down     # Esc\n"
                        "at 2230 key 27 up\n"
                        "at 2400 dump recorded\n"
                        "at 2500 key 17 down     # Ctrl+W: Save Mix As\n"
                        "at 2530 key 87 down\n"
                        "at 2560 key 87 up\n"
                        "at 2590 key 17 up\n"
                        "at 2700 item name left down\n"
                        "at 2730 item name left up\n"
                        "at 2800 key 17 down     # select the name and type over it\n"
                        "at 2830 key 65 down\n"
                        "at 2860 key 65 up\n"
                        "at 2890 key 17 up\n"
                        "at 2950 text " +
                        mix.string() +
                        "\n"
                        "at 3100 key 13 down\n"
                        "at 3130 key 13 up\n"
                        "at 3600 dump saved\n"
                        "at 3700 close\n"),
              0)
        << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("recorded") && dump.count("saved"));
    EXPECT_EQ(dump["recording"].playing, 1);
    EXPECT_EQ(dump["recorded"].playing, 0);
    EXPECT_GT(dump["recorded"].events, 0);
    ASSERT_TRUE(fs::exists(mix)) << err_;

    const fs::path wav = dir_ / "take.wav";
    ASSERT_EQ(Run({"render", mix.string(), wav.string()}), 0) << err_;
    const std::vector<int16_t> audio = ReadStereo16(wav, 44);
    ASSERT_GT(audio.size() / 2, size_t(kRate));
    EXPECT_GT(StereoRms(audio, 0, kRate), 2000.0);
    // The performance starts at its first key: the kick is there at once,
    // and the second key adds its pad 500 ms later, louder than the kick's
    // tail just before it.
    EXPECT_LT(FirstLoud(audio, 0, 3000.0), kRate / 100);
    const long long second = kRate / 2;
    EXPECT_GT(StereoRms(audio, second, second + kRate / 20),
              2 * StereoRms(audio, second - kRate / 20, second));
}

// A stop leaves the studio answering: the voices ring out from the idle
// steps that follow, so a pad key and a play right after Esc act at once
// (the play keeps the output open), and a close during the ring-out ends
// the program without waiting for it.
TEST_F(StudioPlay, StopRingsOutWhileTheStudioAnswers) {
    ASSERT_EQ(RunScript("at 300 key 13 down      # Enter: the demo's performance\n"
                        "at 330 key 13 up\n"
                        "at 1500 key 27 down     # Esc: stop\n"
                        "at 1500 key 27 up\n"
                        "at 1520 dump stopped\n"
                        "at 1540 key 69 down     # E: select pad 8\n"
                        "at 1540 key 69 up\n"
                        "at 1560 dump selected\n"
                        "at 1570 key 13 down     # Enter: play again\n"
                        "at 1570 key 13 up\n"
                        "at 1590 dump again\n"
                        "at 2500 key 27 down     # Esc, then the close at once\n"
                        "at 2500 key 27 up\n"
                        "at 2520 dump stoppedagain\n"
                        "at 2520 close\n"),
              0)
        << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    for (const char* label : {"stopped", "selected", "again", "stoppedagain", "exit"})
        ASSERT_TRUE(dump.count(label)) << label;
    EXPECT_EQ(dump["stopped"].playing, 0);
    EXPECT_EQ(dump["stopped"].ringing, 1);
    EXPECT_GT(dump["stopped"].voices, 0);
    ASSERT_EQ(dump["selected"].states.size(), 16u);
    EXPECT_EQ(dump["selected"].states[8] & kSelected, kSelected);
    EXPECT_EQ(dump["selected"].ringing, 1);
    EXPECT_EQ(dump["again"].playing, 1);
    EXPECT_EQ(dump["again"].ringing, 0);
    EXPECT_EQ(dump["stoppedagain"].ringing, 1);
    // The teardown came while the voices were still fading.
    EXPECT_EQ(dump["exit"].ringing, 1);
}

// After a stop of the demo what reaches the sound card is below -60 dBFS
// within half a second.
TEST_F(StudioPlay, AStopOfTheDemoIsSilentWithinHalfASecond) {
    ASSERT_EQ(RunScript("at 300 key 13 down      # Enter: the demo's performance\n"
                        "at 330 key 13 up\n"
                        "at 2500 dump beforestop\n"
                        "at 2500 key 27 down     # Esc: stop\n"
                        "at 2500 key 27 up\n"
                        "at 2501 dump stopped\n"
                        "at 3500 dump later\n"
                        "at 3600 close\n"),
              0)
        << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("beforestop") && dump.count("stopped") && dump.count("later"));
    EXPECT_EQ(dump["later"].diskFrames, -1);  // the output closed after the release
    const std::vector<int16_t> audio = ReadStereo16(dir_ / "out.raw");
    const long long stop = dump["beforestop"].diskFrames;
    ASSERT_GT(stop, kRate);
    ASSERT_GE((long long)(audio.size() / 2), stop);
    // Playing before it.
    EXPECT_GT(StereoRms(audio, stop - kRate / 2, stop), 300.0);
    // -60 dBFS of full scale is an RMS of 32.8.
    const double floor = 32768.0 * std::pow(10.0, -60.0 / 20.0);
    const long long window = kRate / 20;
    for (long long f = stop + kRate / 2; f + window <= (long long)(audio.size() / 2); f += window)
        EXPECT_LT(StereoRms(audio, f, f + window), floor)
            << "at frame " << f - stop << " after the stop";
}

// The demo's scenes recall sections of its arrangement: F3 and F8 each start
// tracks at once, and not the same ones.
TEST_F(StudioPlay, TheDemosScenesRecallItsSections) {
    ASSERT_EQ(RunScript("at 300 key 114 down     # F3\n"
                        "at 330 key 114 up\n"
                        "at 900 dump third\n"
                        "at 1000 key 27 down\n"
                        "at 1000 key 27 up\n"
                        "at 1600 key 119 down    # F8\n"
                        "at 1630 key 119 up\n"
                        "at 2200 dump eighth\n"
                        "at 2300 close\n"),
              0)
        << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    std::vector<uint16_t> playing[2];
    int n = 0;
    for (const char* label : {"third", "eighth"}) {
        ASSERT_TRUE(dump.count(label)) << label;
        EXPECT_EQ(dump[label].playing, 1) << label;
        ASSERT_EQ(dump[label].states.size(), 16u) << label;
        for (uint16_t state : dump[label].states) playing[n].push_back(state & kPlaying);
        int count = 0;
        for (uint16_t p : playing[n]) count += p != 0;
        EXPECT_GE(count, 2) << label;
        ++n;
    }
    EXPECT_NE(playing[0], playing[1]);
}

}  // namespace
