// The song played live through the real mixer and SDL's disk driver: a mix of
// two click tracks built in code, the song's update run as the main loop's
// idle step runs it, and the beat found again in what reached the disk file.
//
// The song's clock here is the audio position (the frames mixed into the
// output so far), not the wall clock. The disk driver does not play in real
// time: it sleeps a whole number of milliseconds per 256-frame buffer (5 ms
// for 5.8 ms of audio), so it takes audio about 14% faster than the wall
// clock runs, and slower again when the machine is loaded. Against the wall
// clock the beats would drift apart in the file by tens of milliseconds per
// beat; against the frames mixed, the file is the song's own time line.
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

#include "Engine/archive.h"
#include "Engine/korvan_event.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/synth.h"
#include "Engine/trk.h"
#include "platform/audio_output.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"
#include "support/live_audio.h"

namespace korvan {
namespace {

using test::ClickSample;
using test::Onsets;
using test::RunIdleSteps;

constexpr int kRate = 44100;
constexpr uint32_t kBarTicks = 1920;
constexpr uint64_t kPlayedFrames = kRate * 32 / 10;

// A one-bar track at 120 bpm: its click on the beats `beats` (0 to 3).
CTrk* ClickTrack(uint8_t key, double level, double step, std::initializer_list<uint32_t> beats) {
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->keyMode = 0;
    t->direction->breakMode = 0;
    CMemMidiFile& pattern = t->direction->pattern;
    pattern.Reset(0, 1, 480);
    for (uint32_t beat : beats) {
        pattern.WriteRecord(beat * 480, 0x90, key, 100);
        pattern.WriteRecord(beat * 480 + 200, 0x80, key, 64);
    }
    pattern.Finalise();
    t->direction->patternLoaded = 1;
    t->direction->loopTicks = kBarTicks;
    t->player = std::make_unique<CTrack>();
    t->samples.push_back(ClickSample(key, level, step));
    t->tempo = 120.0f;
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    t->SetVolume(100);
    t->SetPitch(0);
    return t.release();
}

class SongLiveOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        playedPath = (std::filesystem::temp_directory_path() /
                      ("korvan_live_" + std::to_string(::getpid()) + ".raw"))
                         .string();
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        previousDriver = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", playedPath.c_str(), 1);
        previousSettings = GetProcessSettings();
        CProcessSettings& settings = GetProcessSettings();
        settings.audioDriver = kMixerTypeDefault;
        // One block per fill, so the position moves a block at a time; a
        // deep queue, so a busy machine does not let the device run dry.
        settings.latencyFill = 1;
        settings.latencyNormal = 250;
        settings.latencyMax = 250;
        settings.preloadGraphics = 0;
        MixerOpen(32, kRate);
        ASSERT_LE(MixerError(), 256);
    }
    void TearDown() override {
        MixerStopSample(0, 0);
        MixerClose();
        GetProcessSettings() = previousSettings;
        if (previousDriver.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
        std::filesystem::remove(playedPath);
    }
    std::vector<int16_t> Played() {
        std::ifstream file(playedPath, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        std::vector<int16_t> stereo(bytes.size() / 2);
        std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        return stereo;
    }
    std::string playedPath, previousDriver;
    CProcessSettings previousSettings;
};

TEST_F(SongLiveOutput, TwoTracksPlayOnTheBeat) {
    CSynth synth;
    CAudioOutput output(synth.outputOpen, synth.driverIsWave, synth.driverIsAsio,
                        synth.lastFillTime);
    auto song = std::make_unique<CSong>();
    song->SetSynth(&synth);
    song->SetOutput(&output);
    song->songPrefs.usePadPans = 0;
    // Beats 1 and 3 from the loud, low click; 2 and 4 from the soft, high one.
    song->PlaceTrack(ClickTrack(36, 12000, 0.2, {0, 2}), 0, 1);
    song->PlaceTrack(ClickTrack(40, 6000, 0.5, {1, 3}), 1, 1);

    // Scene 1 starts both tracks locked at once, so the clock runs from the
    // start without waiting for a pad.
    CScene& scene = song->scenes[0];
    for (int slot = 0; slot < 2; ++slot) {
        scene[CScene::kStateWord + slot] =
            CKorvanEvent::loadedBit | CKorvanEvent::playingBit | CKorvanEvent::lockedBit;
        scene[CScene::kVolume + slot] = 100;
        scene[CScene::kPan + slot] = 63;
    }
    scene[CScene::kTempo] = 120;
    song->StartPlayback(CSong::kCmdSceneFirst, 0);
    ASSERT_EQ(song->playing, 1);
    ASSERT_EQ(song->waitingForPad, 0);

    ASSERT_EQ(synth.outputOpen, 1);

    // The studio's idle step for 3.2 seconds of audio; a device that stops
    // taking audio fails the test instead of hanging it.
    ASSERT_TRUE(RunIdleSteps(
        *song, [] { return test::FramesMixed() >= kPlayedFrames; }, std::chrono::seconds(30)))
        << "the output stopped taking audio";
    const double ticksPerMs = song->ticksPerMs;
    // The device plays out what is queued before the stream closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    output.CloseOutput();
    song.reset();

    const std::vector<int16_t> played = Played();
    const std::vector<size_t> onsets = Onsets(played, 800, kRate / 10);
    // Seven beats in 3.2 seconds, the first at the start.
    ASSERT_EQ(onsets.size(), 7u);
    // The song's beat: 480 ticks at the exact ticks per millisecond (500 ms
    // at 120 bpm). The first onset's offset is the constant latency of the
    // output; every beat keeps it to within one block.
    const double beatFrames = 480.0 / ticksPerMs * kRate / 1000.0;
    for (size_t k = 0; k < onsets.size(); ++k) {
        const double expected = double(onsets[0]) + double(k) * beatFrames;
        EXPECT_NEAR(double(onsets[k]), expected, double(kMixerBlockFrames))
            << "beat " << k << " at frame " << onsets[k];
    }
    // The beats alternate between the two tracks: the loud click on 1 and 3.
    std::vector<int> peaks;
    for (size_t onset : onsets) {
        int peak = 0;
        for (size_t f = onset; f < onset + 600 && 2 * f + 1 < played.size(); ++f)
            peak = std::max(peak, std::abs(int(played[2 * f])));
        peaks.push_back(peak);
    }
    for (size_t k = 0; k + 1 < peaks.size(); k += 2)
        EXPECT_GT(peaks[k], peaks[k + 1] * 3 / 2) << "beats " << k << " and " << k + 1;
}

}  // namespace
}  // namespace korvan
