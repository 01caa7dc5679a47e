// The built studio played through JACK, as a user with a JACK server would:
// headless, the performance settings choosing JACK, the demo's performance
// started by key. A client of the test records the studio's two ports on a
// dummy server of the test's own; what it heard is compared with the demo's
// render.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/performance.h"
#include "Mains/object_file.h"
#include "platform/process_settings.h"
#include "support/jack_peer.h"
#include "support/jack_server.h"
#include "support/stereo_audio.h"
#include "support/studio_home.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::StereoRms;

constexpr int kRate = 44100;

// Interleaved 16-bit frames of a recorded pair.
std::vector<int16_t> Interleaved(const korvan::test::CJackPeer& peer, size_t frames) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i)
        for (int side : {0, 1})
            out.push_back(
                int16_t(std::lround(std::clamp(peer.Side(side)[i], -1.0f, 1.0f) * 32767)));
    return out;
}

// The first frame whose 10 ms window at `rate` is louder than `level`, or -1.
long long FirstLoud(const std::vector<int16_t>& samples, double level, int rate) {
    const long long window = rate / 100;
    for (long long f = 0; f + window <= (long long)(samples.size() / 2); f += window / 4)
        if (StereoRms(samples, f, f + window) > level) return f;
    return -1;
}

// The value after `key` on the last line of the dump that has it.
long long LastDumped(const fs::path& dump, const std::string& key) {
    std::ifstream in(dump);
    long long value = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (word == key) words >> value;
    }
    return value;
}

class StudioJack : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Running()) << "jackd -d dummy did not start:\n" << server_.Log();
        dir_ = fs::temp_directory_path() /
               ("korvan_jack_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        korvan::test::WriteSeenHelpFlags(dir_ / "config");
        const fs::path build = fs::path(KORVAN_BINARY).parent_path();
        home_ = dir_ / "home";
        korvan::test::LinkDrivers(build, home_);
        fs::create_directory_symlink(build / "Effects", home_ / "Effects");
        fs::create_directory_symlink(build / "Tracks", home_ / "Tracks");
        fs::create_directory_symlink(build / "Mixes", home_ / "Mixes");
        // The performance settings choose JACK, as the settings dialog does.
        const std::string pfm = (home_ / "Drivers" / "default.pfm").string();
        korvan::CPerformance performance;
        ASSERT_EQ(korvan::LoadPerformanceFile(pfm, performance), 1);
        performance.audioDriver = 2;
        performance.audioDevice = 0;
        ASSERT_EQ(korvan::SaveObjectFile(pfm, performance), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Env() const {
        return "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software"
               " SDL_FRAMEBUFFER_ACCELERATION=0"
               " KORVAN_NO_SPLASH_HOLD=1 JACK_DEFAULT_SERVER='" +
               server_.Name() + "' KORVAN_HOME='" + home_.string() + "' KORVAN_CONFIG_DIR='" +
               (dir_ / "config").string() + "'";
    }
    int System(const std::string& line) {
        const int status = std::system((line + " 2>'" + (dir_ / "err.txt").string() + "'").c_str());
        std::ifstream in(dir_ / "err.txt");
        err_.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    korvan::test::CTestJackServer server_{GetParam(), 256};
    fs::path dir_, home_;
    std::string err_;
};

// The demo's performance, played live through JACK for six seconds: it
// arrives on the studio's ports as loud as the render has it, without a
// silent stretch once it has begun, and the studio counts no drop-out; with
// the server at the studio's rate and at another.
TEST_P(StudioJack, TheDemoPlaysThroughJackAsLoudAsItsRender) {
    const int rate = GetParam();
    const std::string demo = (home_ / "Mixes" / "demo.mix").string();
    ASSERT_EQ(System(Env() + " timeout 120 '" + KORVAN_BINARY + "' render '" + demo + "' '" +
                     (dir_ / "render.wav").string() + "'"),
              0)
        << err_;
    const std::vector<int16_t> rendered = korvan::test::ReadStereo16(dir_ / "render.wav", 44);

    korvan::test::CJackPeer recorder(9.0);
    ASSERT_TRUE(recorder.Open());
    std::ofstream(dir_ / "script.txt") << "at 1000 key 13 down      # Enter: the performance\n"
                                          "at 1030 key 13 up\n"
                                          "at 7500 dump playing\n"
                                          "at 7600 close\n";
    const std::string line = Env() + " timeout 120 '" + KORVAN_BINARY + "' '" + demo +
                             "' --input-script '" + (dir_ / "script.txt").string() +
                             "' --dump-state '" + (dir_ / "state.txt").string() + "'";
    int rc = -1;
    std::thread studio([&] { rc = System(line); });
    // The studio's ports appear when its stream first opens; record from then.
    bool connected = false;
    for (int i = 0; i < 3000 && !connected; ++i) {
        connected = recorder.Connect("korvan:out_1", recorder.PortName(0)) &&
                    recorder.Connect("korvan:out_2", recorder.PortName(1));
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (connected) recorder.Record();
    studio.join();
    ASSERT_EQ(rc, 0) << err_;
    ASSERT_TRUE(connected) << "the studio's JACK ports never appeared\n" << err_;
    const std::vector<int16_t> live = Interleaved(recorder, recorder.FramesRecorded());

    const long long liveStart = FirstLoud(live, 300, rate);
    const long long renderStart = FirstLoud(rendered, 300, kRate);
    ASSERT_GE(liveStart, 0) << "nothing loud arrived on the ports";
    ASSERT_GE(renderStart, 0);
    const long long span = 5 * kRate;
    // A render frame's place in the live take.
    auto Live = [&](long long renderFrame) { return liveStart + renderFrame * rate / kRate; };
    ASSERT_GE((long long)(live.size() / 2), Live(span)) << "the recording stopped early";
    const double liveRms = StereoRms(live, liveStart, Live(span));
    const double renderRms = StereoRms(rendered, renderStart, renderStart + span);
    // The same performance through the same mixer: within half a decibel.
    EXPECT_NEAR(20 * std::log10(liveRms / renderRms), 0.0, 0.5)
        << "live " << liveRms << ", rendered " << renderRms;
    // Wherever the render sounds, the live take sounds too: a cycle left
    // empty would be a silent 6 ms window. Only stretches where the render
    // sounds on both sides as well count, so that the live take's own timing
    // of a note's start cannot look like a gap.
    const long long window = 256;
    for (long long f = 2 * window; f + 3 * window <= span; f += window) {
        if (StereoRms(rendered, renderStart + f - 2 * window, renderStart + f + 3 * window) < 100)
            continue;
        bool sounding = true;
        for (long long w = -2; w <= 2; ++w)
            sounding = sounding && StereoRms(rendered, renderStart + f + w * window,
                                             renderStart + f + (w + 1) * window) > 100;
        if (!sounding) continue;
        ASSERT_GT(StereoRms(live, Live(f), Live(f + window)), 1.0)
            << "silent at " << f << " frames after the start";
    }
    EXPECT_EQ(LastDumped(dir_ / "state.txt", "dryqueues"), 0) << "the studio counted drop-outs";
}

INSTANTIATE_TEST_SUITE_P(ServerRates, StudioJack, ::testing::Values(44100, 48000),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
