#include "platform/audio_output.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/jack_client.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "support/captured_boxes.h"
#include "support/jack_server.h"

namespace korvan {
namespace {

// The synthesiser's output fields, the values in force and the mixer, set up
// and put back for every test. The tests run on SDL's dummy driver (set here,
// whatever the environment says), which
// stands for a machine whose default output is emulated but whose one listed
// device opens.
class AudioOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        saved = GetProcessSettings();
        MixerClose();
        MixerOpen(20, 44100);
        ASSERT_EQ(MixerError(), kMixerOk);
        output.SetClock([this] { return now; });
        output.SetEffectsRestart([this] { ++restarts; });
    }
    void TearDown() override {
        MixerCloseDS();
        MixerDestroyAll();
        MixerClose();
        SetMixerType(kMixerTypeDefault);
        GetProcessSettings() = saved;
    }
    static void UseDriver(int16_t driver, int16_t device, int16_t fill, int16_t normal,
                          int16_t most) {
        CProcessSettings& s = GetProcessSettings();
        s.audioDriver = driver;
        s.audioDevice = device;
        s.latencyFill = fill;
        s.latencyNormal = normal;
        s.latencyMax = most;
    }

    CProcessSettings saved;
    int32_t outputOpen = 0, driverIsWave = 0, driverIsAsio = 0, lastFillTime = -1;
    CAudioOutput output{outputOpen, driverIsWave, driverIsAsio, lastFillTime};
    uint32_t now = 5000;
    int restarts = 0;
    test::CapturedBoxes boxes;
};

TEST_F(AudioOutputTest, SetDriverChoosesTheMixerTypeAndFlags) {
    struct Case {
        int type, isWave, isAsio;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {7, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(output.SetDriver(c.type), 0);
        EXPECT_EQ(GetMixerType(), c.type);
        EXPECT_EQ(driverIsWave, c.isWave);
        EXPECT_EQ(driverIsAsio, c.isAsio);
    }
}

TEST_F(AudioOutputTest, DefaultDriverOpensFillsAndCloses) {
    UseDriver(kMixerTypeDefault, 0, 4, 12, 12);
    ASSERT_EQ(output.OpenOutput(), 1);
    EXPECT_EQ(outputOpen, 1);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(lastFillTime, -1);
    // At most 4 ms (3 blocks) per call towards 12 ms.
    EXPECT_EQ(output.Fill(), 3);
    EXPECT_GE(output.FillMax(), 1);
    output.CloseOutput();
    EXPECT_EQ(outputOpen, 0);
    EXPECT_EQ(output.Fill(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The numbered device fills itself; a mixer fill with the stream closed would
// fail and leave an error behind.
TEST_F(AudioOutputTest, NumberedDriverFillsNeverReachTheMixer) {
    UseDriver(kMixerTypeNumbered, -1, 4, 12, 12);
    output.SetDriver(kMixerTypeNumbered);
    outputOpen = 1;
    EXPECT_EQ(output.Fill(), 0);
    EXPECT_EQ(output.FillMax(), 0);
    EXPECT_EQ(MixerError(), kMixerOk);
    EXPECT_EQ(outputOpen, 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AudioOutputTest, FailedOpenShowsTheErrorAndCloses) {
    UseDriver(kMixerTypeNumbered, 999, 12, 12, 12);
    EXPECT_EQ(output.OpenOutput(), 0);
    EXPECT_EQ(outputOpen, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Trouble Filling Mixer: " + std::to_string(kMixerErrorBadDevice));
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Zeduzu RI");
}

TEST_F(AudioOutputTest, FailedFillShowsItsTextAndCloses) {
    struct Case {
        int16_t driver;
        std::string text;
    } cases[] = {
        {kMixerTypeDefault, "Trouble playing audio."},
        {kMixerTypeLowLatency, "Trouble Filling Mixer: " + std::to_string(kMixerErrorOutputClosed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        boxes.boxes.clear();
        UseDriver(c.driver, 0, 6, 16, 16);
        output.SetDriver(c.driver);
        lastFillTime = -1;
        // Marked open, but no stream runs.
        outputOpen = 1;
        EXPECT_EQ(output.Fill(), 0);
        EXPECT_EQ(outputOpen, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.text);
    }
}

// With JACK the server's cycles mix; the timed fill keeps its clock and
// only checks the stream, which a server that goes away fails.
TEST_F(AudioOutputTest, TimedFillWaitsForTheLeastIntervalAndFindsAServerGone) {
    test::CTestJackServer server(44100, 256);
    ASSERT_TRUE(server.Running()) << server.Log();
    UseDriver(kMixerTypeLowLatency, 0, 6, 16, 16);
    ASSERT_EQ(output.OpenOutput(), 1);
    EXPECT_EQ(output.Fill(), 0);
    EXPECT_EQ(lastFillTime, 5000);
    now += 3;
    output.Fill();
    output.FillMax();
    EXPECT_EQ(lastFillTime, 5000);
    now += 4;
    output.Fill();
    EXPECT_EQ(lastFillTime, 5007);
    EXPECT_EQ(outputOpen, 1);
    EXPECT_TRUE(boxes.boxes.empty());
    server.Stop();
    for (int i = 0; i < 1000 && CJackClient::Get().IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now += 10;
    output.Fill();
    EXPECT_EQ(outputOpen, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Trouble Filling Mixer: " + std::to_string(kMixerErrorServerGone));
}

// No JACK server: the stream does not open, and says so with its number.
TEST_F(AudioOutputTest, JackWithoutAServerFailsTheOpen) {
    test::CJackServerName missing(test::UniqueJackServerName("missing"));
    UseDriver(kMixerTypeLowLatency, 0, 6, 16, 16);
    EXPECT_EQ(output.ProbeOutput(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(output.OpenOutput(), 0);
    EXPECT_EQ(outputOpen, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Trouble Filling Mixer: " + std::to_string(kMixerErrorNoServer));
}

TEST_F(AudioOutputTest, ProbeOutputReportsWithoutShowing) {
    UseDriver(kMixerTypeNumbered, 999, 12, 12, 12);
    EXPECT_EQ(output.ProbeOutput(), 0);
    UseDriver(kMixerTypeNumbered, -1, 12, 12, 12);
    EXPECT_EQ(output.ProbeOutput(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The emulated default output is passed over; a running JACK server is
// taken next, else the numbered default device, and the values of the step
// that works stay in force.
TEST_F(AudioOutputTest, ProbeTakesTheFirstDriverThatWorks) {
    struct Case {
        bool jack;
        int16_t driver, device, fill, normal, most;
    } cases[] = {{true, kMixerTypeLowLatency, 0, 6, 16, 16},
                 {false, kMixerTypeNumbered, -1, 12, 12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jack ? "jack" : "no jack");
        std::unique_ptr<test::CTestJackServer> server;
        std::unique_ptr<test::CJackServerName> missing;
        if (c.jack) {
            server = std::make_unique<test::CTestJackServer>(44100, 256);
            ASSERT_TRUE(server->Running()) << server->Log();
        } else {
            missing = std::make_unique<test::CJackServerName>(test::UniqueJackServerName("none"));
        }
        UseDriver(kMixerTypeNumbered, 5, 1, 2, 3);
        ASSERT_FALSE(CAudioOutput::CheckDefaultOutput());
        EXPECT_EQ(output.ProbeAudioDriver(), 1);
        const CProcessSettings& s = GetProcessSettings();
        EXPECT_EQ(s.audioDriver, c.driver);
        EXPECT_EQ(s.audioDevice, c.device);
        EXPECT_EQ(s.latencyFill, c.fill);
        EXPECT_EQ(s.latencyNormal, c.normal);
        EXPECT_EQ(s.latencyMax, c.most);
        EXPECT_TRUE(boxes.boxes.empty());
        MixerClose();
        MixerOpen(20, 44100);
    }
}

// Nothing works: the message names the SDL driver and the JACK server that
// were tried.
TEST_F(AudioOutputTest, ProbeWithNothingWorkingNamesWhatItTried) {
    test::CJackServerName missing("korvan-nowhere");
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(output.ProbeAudioDriver(), 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Your default sound card could not be openned with the SDL audio driver "
              "\"no-such-driver\", the JACK server \"korvan-nowhere\", or an SDL output device!");
    EXPECT_EQ(GetProcessSettings().audioDriver, kMixerTypeNumbered);
}

TEST_F(AudioOutputTest, DeviceListNamesTheOutputDevicesAndTheJackServer) {
    for (int type : {0, 1}) {
        std::vector<std::string> names = CAudioOutput::DeviceList(type);
        ASSERT_EQ(names.size(), 1u) << type;
        EXPECT_FALSE(names[0].empty());
    }
    {
        test::CJackServerName missing(test::UniqueJackServerName("none"));
        EXPECT_TRUE(CAudioOutput::DeviceList(kMixerTypeLowLatency).empty());
    }
    test::CTestJackServer server(48000, 256);
    ASSERT_TRUE(server.Running()) << server.Log();
    EXPECT_EQ(CAudioOutput::DeviceList(kMixerTypeLowLatency),
              std::vector<std::string>{"JACK server \"" + server.Name() + "\""});
}

// The desktop's sound servers are there for SDL to choose from: its PipeWire
// back end (whose library the setup installs), PulseAudio and ALSA; the one
// in force is the one the environment asks for.
TEST_F(AudioOutputTest, SdlOffersTheDesktopsSoundServers) {
    std::vector<std::string> drivers;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) drivers.emplace_back(SDL_GetAudioDriver(i));
    for (const char* wanted : {"pipewire", "pulseaudio", "alsa"})
        EXPECT_NE(std::find(drivers.begin(), drivers.end(), wanted), drivers.end()) << wanted;
    void* pipewire = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(pipewire, nullptr) << dlerror();
    if (pipewire != nullptr) dlclose(pipewire);
    EXPECT_EQ(CAudioOutput::SdlAudioDriverName(), "dummy");
}

}  // namespace
}  // namespace korvan
