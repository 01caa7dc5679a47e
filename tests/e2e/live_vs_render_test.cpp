// One recorded performance heard twice: played live through the real mixer
// and SDL's disk driver, the song's update run as the idle step runs it, and
// rendered offline by the WAV export. Every note must start at the same
// moment in both, once the output's constant latency is taken off.
//
// The live song's clock is the audio position (the frames mixed so far): the
// disk driver takes audio faster than the wall clock runs, so against the
// wall clock the file would drift away from the song's own time line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/archive.h"
#include "Engine/korvan_event.h"
#include "Engine/performance_rules.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/synth.h"
#include "Engine/trk.h"
#include "Mains/wave_export.h"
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

namespace fs = std::filesystem;
using E = CKorvanEvent;

constexpr int kRate = 44100;
constexpr uint32_t kBarTicks = 1920;
constexpr uint16_t kPlayingLocked = E::loadedBit | E::playingBit | E::lockedBit;
// Two bars at 125 bpm, then the rest at 250: the tempo change must reach
// both clocks alike. At these two tempos the live clock's 8.8 fixed-point
// rate is exact (1 and 2 ticks a millisecond), so what is compared is the
// path of the notes and not the rounding of the rate: at 120 bpm the live
// clock runs 0.1% ahead of the render (246/256 against 0.96 ticks a
// millisecond), about a millisecond for each second played.
constexpr uint32_t kTempoTick = 2 * kBarTicks;
constexpr uint32_t kStopTick = 4 * kBarTicks;

// A one-bar track at 120 bpm with its click at `ticks` into the bar.
CTrk* ClickTrack(uint8_t key, double level, double step, std::initializer_list<uint32_t> ticks) {
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->keyMode = 0;
    t->direction->breakMode = 0;
    CMemMidiFile& pattern = t->direction->pattern;
    pattern.Reset(0, 1, 480);
    for (uint32_t at : ticks) {
        pattern.WriteRecord(at, 0x90, key, 100);
        pattern.WriteRecord(at + 120, 0x80, key, 64);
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

// The mix and its performance: slot 0 clicks on beats 1 and 3 from the start;
// slot 1, asked in during the first bar, joins at once at its place in the
// bar and clicks on beat 2 and half a beat after beat 4; the tempo doubles
// after two bars.
std::unique_ptr<CSong> PerformedSong(CSynth& synth) {
    auto song = std::make_unique<CSong>();
    song->SetSynth(&synth);
    song->songPrefs.usePadPans = 0;
    song->PlaceTrack(ClickTrack(36, 12000, 0.2, {0, 960}), 0, 1);
    song->PlaceTrack(ClickTrack(40, 9000, 0.5, {480, 1680}), 1, 1);
    song->SetTempo(125.0f, 0);

    CSessionStateSnapshot previous, now;
    now.tempo = 125.0f;
    for (int i = 0; i < kPerformanceTracks; ++i) {
        now.stateWord[i] = i < 2 ? E::loadedBit : 0;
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
    record(0, false);
    now.stateWord[1] = kPlayingLocked;
    record(700, false);
    now.tempo = 250.0f;
    record(kTempoTick, false);
    record(kStopTick, true);
    return song;
}

std::vector<int16_t> Samples(const fs::path& path, size_t skipBytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < skipBytes) return {};
    std::vector<int16_t> stereo((bytes.size() - skipBytes) / 2);
    std::memcpy(stereo.data(), bytes.data() + skipBytes, stereo.size() * 2);
    return stereo;
}

class LiveVersusRender : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("korvan_live_render_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        previousDriver = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "live.raw").c_str(), 1);
        previousSettings = GetProcessSettings();
        CProcessSettings& settings = GetProcessSettings();
        settings.audioDriver = kMixerTypeDefault;
        settings.fxAvailable = 0;
        settings.use44k = 1;
        // The High set: the song fills the queue several blocks at a time.
        settings.latencyFill = 6;
        settings.latencyNormal = 8;
        settings.latencyMax = 12;
        settings.preloadGraphics = 0;
        MixerOpen(32, kRate);
        ASSERT_LE(MixerError(), 256);
    }
    void TearDown() override {
        MixerStopSample(0, 0);
        MixerClose();
        GetProcessSettings() = previousSettings;
        MixerOpen(GetProcessSettings().maxVoices, kRate);
        if (previousDriver.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The play button with the performance on, then the studio's idle step:
    // the song's update, which fills the output itself.
    void PlayLive(CSynth& synth) {
        CAudioOutput output(synth.outputOpen, synth.driverIsWave, synth.driverIsAsio,
                            synth.lastFillTime);
        auto song = PerformedSong(synth);
        song->SetOutput(&output);
        song->transport |= CSong::kPlayPerformance;
        song->StartPlayback(CSong::kCmdPlay, 0);
        ASSERT_EQ(synth.outputOpen, 1);
        ASSERT_EQ(song->playing, 1);
        ASSERT_EQ(song->waitingForPad, 0);
        // The performance's end marker stops the song on its own; its ring-out
        // closes the output.
        ASSERT_TRUE(RunIdleSteps(
            *song, [&] { return song->playing == 0 && synth.outputOpen == 0; },
            std::chrono::seconds(60)))
            << "the performance did not end";
        output.CloseOutput();
    }

    fs::path dir;
    std::string previousDriver;
    CProcessSettings previousSettings;
};

TEST_F(LiveVersusRender, EveryNoteStartsAtTheSameTimeLiveAndRendered) {
    CSynth synth;
    PlayLive(synth);
    if (HasFatalFailure()) return;
    {
        auto song = PerformedSong(synth);
        ASSERT_EQ(ExportWave(*song, (dir / "render.wav").string()), 0);
    }

    const std::vector<int16_t> live = Samples(dir / "live.raw", 0);
    const std::vector<int16_t> rendered = Samples(dir / "render.wav", kWaveHeaderBytes);
    const std::vector<size_t> liveOnsets = Onsets(live, 800, kRate / 50);
    const std::vector<size_t> renderOnsets = Onsets(rendered, 800, kRate / 50);

    // Slot 0: two clicks a bar for four bars; slot 1: the last of the first
    // bar, then two a bar.
    ASSERT_EQ(renderOnsets.size(), 15u);
    ASSERT_EQ(liveOnsets.size(), renderOnsets.size());
    // The render starts at frame 0; the live file holds the output's latency
    // before every note, the same for each: the middle of the differences.
    EXPECT_LT(renderOnsets[0], size_t(kMixerBlockFrames));
    std::vector<double> differences;
    for (size_t k = 0; k < renderOnsets.size(); ++k)
        differences.push_back(double(liveOnsets[k]) - double(renderOnsets[k]));
    std::vector<double> sorted = differences;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double latency = sorted[sorted.size() / 2];
    // The song ticks each block before it is mixed, live as in the render:
    // every note within one block of its place.
    double worstMs = 0.0;
    for (size_t k = 0; k < renderOnsets.size(); ++k) {
        const double error = differences[k] - latency;
        worstMs = std::max(worstMs, std::abs(error) * 1000.0 / kRate);
        EXPECT_LE(std::abs(error), double(kMixerBlockFrames))
            << "note " << k << ": live frame " << liveOnsets[k] << ", rendered frame "
            << renderOnsets[k];
    }
    RecordProperty("latency_frames", std::to_string(latency));
    RecordProperty("worst_onset_error_ms", std::to_string(worstMs));
    // The faster tempo after two bars shows in both: the last bar is shorter.
    const double firstBar = double(renderOnsets[3] - renderOnsets[0]);
    const double lastBar = double(renderOnsets[11] - renderOnsets[7]);
    EXPECT_NEAR(lastBar / firstBar, 0.5, 0.01);
}

// Live, a pad struck and let go before its block is mixed is two ticks at one
// position, the first sounding its first note; the recording holds both
// changes at that tick, and the render must sound the note too.
TEST_F(LiveVersusRender, APadStruckAndLetGoWithinOneBlockSoundsInTheRender) {
    CSynth synth;
    CSong song;
    song.SetSynth(&synth);
    song.songPrefs.usePadPans = 0;
    song.PlaceTrack(ClickTrack(36, 12000, 0.2, {0, 960}), 0, 1);
    song.SetTempo(120.0f, 0);
    // Joined on the bar's second click, which sounds at once.
    const uint32_t struck = 960;
    song.sessionList.Append(
        std::make_unique<E>(int32_t(struck), E::typeState, uint16_t(0), int32_t(kPlayingLocked)));
    song.sessionList.Append(
        std::make_unique<E>(int32_t(struck), E::typeState, uint16_t(0), int32_t(E::loadedBit)));
    song.sessionList.Append(std::make_unique<E>(int32_t(kStopTick), E::typeTempo, 0.0));
    ASSERT_EQ(ExportWave(song, (dir / "struck.wav").string()), 0);

    const std::vector<int16_t> rendered = Samples(dir / "struck.wav", kWaveHeaderBytes);
    const std::vector<size_t> onsets = Onsets(rendered, 800, kRate / 50);
    ASSERT_EQ(onsets.size(), 1u) << "the struck pad's first click, and nothing after it";
    // 960 ticks at 960 a second.
    EXPECT_NEAR(double(onsets[0]), double(struck) * kRate / 960.0, double(kMixerBlockFrames) * 2);
}

}  // namespace
}  // namespace korvan
