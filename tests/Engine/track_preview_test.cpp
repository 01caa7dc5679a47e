// The track preview on its own thread, through the real mixer and SDL's disk
// driver: what it plays reaches the file, and starting and stopping it over
// and over neither hangs nor leaves a thread or a voice behind.
#include "Engine/track_preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/synth.h"
#include "Engine/trk.h"
#include "platform/audio_output.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

constexpr int kRate = 44100;
constexpr int kAmplitude = 10000;

// Half a second of 16-bit mono: a click of a decaying tone, then silence.
std::vector<uint8_t> ClickWave() {
    const int frames = kRate / 2;
    test::Bytes b;
    b.text("RIFF").u32(36 + frames * 2).text("WAVEfmt ").u32(16).u16(1).u16(1);
    b.u32(kRate).u32(kRate * 2).u16(2).u16(16).text("data").u32(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double level = i < 4410 ? kAmplitude * std::exp(-i / 1000.0) : 0.0;
        b.u16(uint16_t(int16_t(std::lround(level * std::sin(i * 0.3)))));
    }
    return b.data;
}

class TrackPreviewThread : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string stem = (std::filesystem::temp_directory_path() /
                                  ("korvan_preview_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                                     .string();
        wavePath = stem + ".wav";
        playedPath = stem + ".raw";
        const std::vector<uint8_t> wave = ClickWave();
        std::ofstream(wavePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));

        const char* driver = std::getenv("SDL_AUDIODRIVER");
        previousDriver = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", playedPath.c_str(), 1);
        previousSettings = GetProcessSettings();
        CProcessSettings& settings = GetProcessSettings();
        settings.audioDriver = kMixerTypeDefault;
        settings.latencyFill = 20;
        settings.latencyNormal = 100;
        settings.latencyMax = 100;
        MixerOpen(32, kRate);
        ASSERT_LE(MixerError(), 256);

        // A one-beat loop of the click near 120 bpm: a click about every 500 ms.
        track = std::make_unique<CTrk>();
        ASSERT_EQ(track->CreateFromWave(wavePath, 1), 0);
        ASSERT_NEAR(track->tempo, 120.0f, 1.0f);
        track->synthRef = &synth;
        output = std::make_unique<CAudioOutput>(synth.outputOpen, synth.driverIsWave,
                                                synth.driverIsAsio, synth.lastFillTime);
    }

    void TearDown() override {
        track.reset();
        output.reset();
        MixerStopSample(0, 0);
        MixerClose();
        GetProcessSettings() = previousSettings;
        if (previousDriver.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
        std::filesystem::remove(wavePath);
        std::filesystem::remove(playedPath);
    }

    std::vector<int16_t> Played() {
        std::ifstream file(playedPath, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        std::vector<int16_t> stereo(bytes.size() / 2);
        std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        return stereo;
    }

    std::string wavePath, playedPath, previousDriver;
    CProcessSettings previousSettings;
    CSynth synth;
    std::unique_ptr<CTrk> track;
    std::unique_ptr<CAudioOutput> output;
};

TEST_F(TrackPreviewThread, PlaysTheTrackUntilStoppedAndLeavesNothingSounding) {
    ASSERT_EQ(output->OpenOutput(), 1);
    CTrackPreview preview;
    ASSERT_EQ(preview.Start(*track, 120.0f), 1);
    EXPECT_TRUE(preview.Running());
    // About a second of playing: two clicks or more, depending on the load.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    preview.Stop();
    EXPECT_FALSE(preview.Running());
    EXPECT_GT(preview.Steps(), 0u);
    EXPECT_EQ(track->previewing, 0);
    EXPECT_FLOAT_EQ(track->tempo, track->savedTempo);
    EXPECT_EQ(synth.ActiveVoices(), 0);
    EXPECT_EQ(MixerActiveVoices(), 0);
    // The device plays out what was queued before the stream closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    output->CloseOutput();

    const std::vector<int16_t> played = Played();
    ASSERT_GT(played.size(), size_t(kRate / 2)) << "too little audio reached the file";
    int peak = 0;
    size_t loudFrames = 0;
    for (size_t f = 0; 2 * f + 1 < played.size(); ++f) {
        const int level = std::max(std::abs(int(played[2 * f])), std::abs(int(played[2 * f + 1])));
        peak = std::max(peak, level);
        if (level > kAmplitude / 10) ++loudFrames;
    }
    // The click at the track's volume of 75 through the mixer's levels.
    EXPECT_GT(peak, kAmplitude / 8);
    // Each click is loud for a few hundred frames; a second holds two or three.
    EXPECT_GT(loudFrames, 200u);
}

TEST_F(TrackPreviewThread, StartsAndStopsOverAndOver) {
    ASSERT_EQ(output->OpenOutput(), 1);
    CTrackPreview preview;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(preview.Start(*track, round % 2 ? 90.0f : 140.0f), 1);
        ASSERT_TRUE(preview.Running());
        // Stops at every stage: at once, after a few steps, mid-note.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 7));
        if (round % 3 == 0) {
            preview.Stop();
            EXPECT_FALSE(preview.Running());
            EXPECT_EQ(track->previewing, 0);
        }
        // Otherwise the next Start stops this one first.
    }
    preview.Stop();
    EXPECT_FALSE(preview.Running());
    EXPECT_EQ(track->previewing, 0);
    EXPECT_FLOAT_EQ(track->tempo, track->savedTempo) << "the preview tempo was given back";
    EXPECT_EQ(MixerActiveVoices(), 0);
    output->CloseOutput();
}

TEST_F(TrackPreviewThread, NeverTwoAtOnce) {
    ASSERT_EQ(output->OpenOutput(), 1);
    auto other = std::make_unique<CTrk>();
    ASSERT_EQ(other->CreateFromWave(wavePath, 2), 0);
    other->synthRef = &synth;

    CTrackPreview first, second;
    ASSERT_EQ(first.Start(*track, 120.0f), 1);
    EXPECT_EQ(second.Start(*other, 120.0f), 0);
    EXPECT_FALSE(second.Running());
    EXPECT_EQ(other->previewing, 0) << "the refused track was left untouched";
    first.Stop();
    // Once the first has ended the mixer is free again.
    EXPECT_EQ(second.Start(*other, 120.0f), 1);
    second.Stop();
    output->CloseOutput();
}

TEST_F(TrackPreviewThread, RefusesATrackThatCannotPlay) {
    CTrackPreview preview;
    CTrk empty;
    empty.synthRef = &synth;
    EXPECT_EQ(preview.Start(empty, 120.0f), 0) << "no direction player";
    track->synthRef = nullptr;
    EXPECT_EQ(preview.Start(*track, 120.0f), 0) << "no synthesiser";
    EXPECT_FALSE(preview.Running());
    // A refusal does not keep the process's one preview taken.
    track->synthRef = &synth;
    ASSERT_EQ(output->OpenOutput(), 1);
    EXPECT_EQ(preview.Start(*track, 120.0f), 1);
    preview.Stop();
    output->CloseOutput();
}

// Destroying a preview that still runs stops and joins its thread first.
TEST_F(TrackPreviewThread, EndsWithItsOwner) {
    ASSERT_EQ(output->OpenOutput(), 1);
    {
        CTrackPreview preview;
        ASSERT_EQ(preview.Start(*track, 120.0f), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(track->previewing, 0);
    CTrackPreview again;
    EXPECT_EQ(again.Start(*track, 120.0f), 1);
    again.Stop();
    output->CloseOutput();
}

}  // namespace
}  // namespace korvan
