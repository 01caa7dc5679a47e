#include "platform/audio_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "support/captured_boxes.h"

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

TEST_F(AudioOutputTest, TimedFillWaitsForTheLeastInterval) {
    UseDriver(kMixerTypeLowLatency, 0, 6, 16, 16);
    ASSERT_EQ(output.OpenOutput(), 1);
    // The first fill passes latencyNormal: 16 ms is 705 frames, 12 blocks.
    EXPECT_EQ(output.Fill(), 12);
    EXPECT_EQ(lastFillTime, 5000);
    now += 3;
    EXPECT_EQ(output.Fill(), 0);
    EXPECT_EQ(output.FillMax(), 0);
    EXPECT_EQ(lastFillTime, 5000);
    now += 4;
    output.Fill();
    EXPECT_EQ(lastFillTime, 5007);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AudioOutputTest, ProbeOutputReportsWithoutShowing) {
    UseDriver(kMixerTypeNumbered, 999, 12, 12, 12);
    EXPECT_EQ(output.ProbeOutput(), 0);
    UseDriver(kMixerTypeNumbered, -1, 12, 12, 12);
    EXPECT_EQ(output.ProbeOutput(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The emulated default output is passed over; the low-latency list's first
// device works and its values stay in force.
TEST_F(AudioOutputTest, ProbeTakesTheFirstDriverThatWorks) {
    UseDriver(kMixerTypeNumbered, 5, 1, 2, 3);
    ASSERT_FALSE(CAudioOutput::CheckDefaultOutput());
    EXPECT_EQ(output.ProbeAudioDriver(), 1);
    const CProcessSettings& s = GetProcessSettings();
    EXPECT_EQ(s.audioDriver, kMixerTypeLowLatency);
    EXPECT_EQ(s.audioDevice, 0);
    EXPECT_EQ(s.latencyFill, 6);
    EXPECT_EQ(s.latencyNormal, 16);
    EXPECT_EQ(s.latencyMax, 16);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AudioOutputTest, DeviceListNamesTheOutputDevices) {
    for (int type : {0, 1, 2}) {
        std::vector<std::string> names = CAudioOutput::DeviceList(type);
        ASSERT_EQ(names.size(), 1u) << type;
        EXPECT_FALSE(names[0].empty());
    }
}

}  // namespace
}  // namespace korvan
