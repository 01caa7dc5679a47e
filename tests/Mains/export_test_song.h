// A small song for the export tests, built in code: two tracks of short
// decaying tones, one in slot 0 and one in the percussion slot 9, both named
// "Bass", and a performance with a volume, a pitch, a pan and a tempo change.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/performance_rules.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Engine/trk.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "support/wave_file.h"

namespace korvan::test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 16-bit mono 44.1 kHz wave of `frames` frames: a tone at `hz` that starts
// at once and dies away within about a tenth of a second, then silence, so
// every start of it is a clear onset (a larger `decayFrames` sustains it).
inline void WriteBlipWave(const fs::path& path, uint32_t frames, double hz,
                          double decayFrames = 1500.0) {
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double envelope = std::min(1.0, i / 20.0) * std::exp(-double(i) / decayFrames);
        const double v = 20000.0 * envelope * std::sin(2.0 * M_PI * hz * i / 44100.0);
        samples[i] = int16_t(std::lround(v));
    }
    test::WriteMonoWave(path, samples);
}

class ExportSongTest : public ::testing::Test {
  protected:
    using E = CKorvanEvent;
    static constexpr uint16_t kPlayingLocked = E::loadedBit | E::playingBit | E::lockedBit;
    static constexpr uint32_t kStopTick = 2880;
    static constexpr uint32_t kPitchTick = 700;
    static constexpr uint32_t kPanTick = 960;
    static constexpr uint32_t kTempoTick = 1440;
    static constexpr uint32_t kLatePitchTick = 2000;
    static constexpr int kPan = 20;
    static constexpr int kPitch = -7;
    static constexpr float kNewTempo = 140.0f;

    void SetUp() override {
        settings = GetProcessSettings();
        GetProcessSettings().fxAvailable = 0;
        dir = fs::temp_directory_path() /
              ("korvan_export_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetProgDir(dir.string());
        MixerOpen(GetProcessSettings().maxVoices, 44100);

        song = std::make_unique<CSong>();
        song->SetSynth(&synth);
        song->songPrefs.usePadPans = 0;
        // One beat (half a second at 120) and two beats.
        WriteBlipWave(dir / "one.wav", 22050, 220.0, decayFrames);
        WriteBlipWave(dir / "two.wav", 44100, 660.0, decayFrames);
        PlaceWave(dir / "one.wav", 1, 0);
        PlaceWave(dir / "two.wav", 2, 9);
        song->slotTrack[9]->direction->longRelease = 1;
        song->SetTempo(120.0f, 0);

        CSessionStateSnapshot previous, now;
        now.tempo = 120.0f;
        for (int i = 0; i < kPerformanceTracks; ++i) {
            now.stateWord[i] = (i == 0 || i == 9) ? E::loadedBit : 0;
            now.pan[i] = 63;
            now.volume[i] = 100;
            now.pitch[i] = 0;
        }
        auto record = [&](uint32_t tick, bool stop) {
            RecordSnapshotChanges(tick, now, previous, stop, [&](const E& e) {
                song->sessionList.Append(std::make_unique<E>(e));
            });
            previous = now;
        };
        now.stateWord[0] = kPlayingLocked;
        now.volume[0] = 50;
        record(0, false);
        now.stateWord[9] = kPlayingLocked;
        record(480, false);
        now.pitch[0] = kPitch;
        record(kPitchTick, false);
        now.pan[0] = kPan;
        record(kPanTick, false);
        now.tempo = kNewTempo;
        record(kTempoTick, false);
        now.pitch[9] = 5;
        record(kLatePitchTick, false);
        record(kStopTick, true);
        ASSERT_EQ(song->sessionList.LastTick(), int32_t(kStopTick + kEndMarkerDelay));
    }

    void TearDown() override {
        song.reset();
        GetProcessSettings() = settings;
        MixerOpen(GetProcessSettings().maxVoices, 44100);
        SetProgDir("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void PlaceWave(const fs::path& wave, uint32_t beats, int slot) {
        auto track = std::make_unique<CTrk>();
        ASSERT_EQ(track->CreateFromWave(wave.string(), beats), 0);
        track->SetVolume(100);
        track->SetName("Bass");
        ASSERT_EQ(song->PlaceTrack(track.release(), slot, 1), 0);
    }

    // How fast the tones die away, in frames.
    double decayFrames = 1500.0;
    CProcessSettings settings;
    fs::path dir;
    CSynth synth;
    std::unique_ptr<CSong> song;
};

}  // namespace korvan::test
