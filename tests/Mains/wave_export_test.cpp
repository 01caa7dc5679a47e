#include "Mains/wave_export.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/performance_rules.h"
#include "Engine/real_time_dsp_master.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/synth.h"
#include "Engine/trk.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "support/captured_boxes.h"
#include "support/wave_file.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using E = CKorvanEvent;

constexpr double kBlockMs = 1.4512471655328798;

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
int16_t S16(const std::vector<uint8_t>& b, size_t at) {
    return int16_t(U16(b, at));
}

// A 16-bit mono 44.1 kHz wave file of `frames` frames: a tone at `hz` with a
// soft attack, so every part of it is audible.
void WriteToneWave(const fs::path& path, uint32_t frames, double hz) {
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double attack = std::min(1.0, i / 200.0);
        const double v = 12000.0 * attack * std::sin(2.0 * M_PI * hz * i / 44100.0);
        samples[i] = int16_t(std::lround(v));
    }
    test::WriteMonoWave(path, samples);
}

class WaveExportTest : public ::testing::Test {
  protected:
    static constexpr uint16_t kPlayingLocked = E::loadedBit | E::playingBit | E::lockedBit;
    // Track 0's sample is four seconds (eight beats) long and starts at tick
    // 0, so it still sounds when the performance ends a bar and a half in.
    static constexpr uint32_t kLongFrames = 4 * 44100;
    static constexpr uint32_t kStopTick = 2880;

    void SetUp() override {
        settings = GetProcessSettings();
        GetProcessSettings().fxAvailable = 0;
        dir = fs::temp_directory_path() /
              ("korvan_wave_export_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        MixerOpen(GetProcessSettings().maxVoices, 44100);

        song = std::make_unique<CSong>();
        song->SetSynth(&synth);
        song->songPrefs.usePadPans = 0;
        WriteToneWave(dir / "long.wav", kLongFrames, 220.0);
        WriteToneWave(dir / "short.wav", 2 * 44100, 330.0);
        PlaceWave(dir / "long.wav", 8, 0);
        PlaceWave(dir / "short.wav", 4, 1);

        // Track 0 from the start, track 1 asked in on the second beat (it
        // waits for the bar line), both locked; the closing events a bar and
        // a half in.
        CSessionStateSnapshot previous, now;
        now.tempo = 120.0f;
        for (int i = 0; i < kPerformanceTracks; ++i) {
            now.stateWord[i] = (i < 2) ? E::loadedBit : 0;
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
        record(480, false);
        record(kStopTick, true);
        ASSERT_EQ(song->sessionList.LastTick(), int32_t(kStopTick + kEndMarkerDelay));
    }

    void TearDown() override {
        song.reset();
        GetProcessSettings() = settings;
        MixerOpen(GetProcessSettings().maxVoices, 44100);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void PlaceWave(const fs::path& wave, uint32_t beats, int slot) {
        auto track = std::make_unique<CTrk>();
        ASSERT_EQ(track->CreateFromWave(wave.string(), beats), 0);
        track->SetVolume(100);
        ASSERT_EQ(song->PlaceTrack(track.release(), slot, 1), 0);
    }

    // How many blocks the performance takes: the block whose tick reaches the
    // end marker is the last one the song is ticked for.
    uint64_t PerformanceBlocks() const {
        const double perBlock = double(CSongTime::TicksPerMs(480, 120.0f)) * kBlockMs;
        double ticks = 0.0;
        uint64_t blocks = 0;
        for (uint32_t t = 0; t < kStopTick + kEndMarkerDelay; t = uint32_t(ticks)) {
            ticks += perBlock;
            ++blocks;
        }
        return blocks + 1;
    }

    CProcessSettings settings;
    fs::path dir;
    CSynth synth;
    std::unique_ptr<CSong> song;
};

TEST_F(WaveExportTest, HeaderFieldsAreTheStoredForm) {
    const CWaveHeader h = MakeExportWaveHeader(0x01020304);
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 0x2A, 0x03, 0x02, 0x01, 'W',  'A',  'V',  'E',  // size = 38 + data
        'f', 'm', 't', ' ', 18,   0,    0,    0,                            // 18-byte format
        1,   0,   2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,    // PCM, 2, 44100, 176400
        4,   0,   16,  0,   0,    0,                                        // align, bits, extra
        'd', 'a', 't', 'a', 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), expected);
}

TEST_F(WaveExportTest, FileHoldsThePerformanceAndTheRingOut) {
    test::CapturedBoxes boxes;
    const fs::path out = dir / "mix.wav";
    ASSERT_EQ(ExportWave(*song, out.string()), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->rendering, 0);

    const std::vector<uint8_t> b = ReadAll(out);
    ASSERT_GE(b.size(), size_t(kWaveHeaderBytes));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(b, 16), 18u);
    EXPECT_EQ(U16(b, 20), 1);
    EXPECT_EQ(U16(b, 22), 2);
    EXPECT_EQ(U32(b, 24), 44100u);
    EXPECT_EQ(U32(b, 28), 176400u);
    EXPECT_EQ(U16(b, 32), 4);
    EXPECT_EQ(U16(b, 34), 16);
    EXPECT_EQ(U16(b, 36), 0);
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
    const uint32_t dataBytes = U32(b, 42);
    ASSERT_EQ(dataBytes, b.size() - kWaveHeaderBytes);
    ASSERT_EQ(dataBytes % kMixerBlockBytes, 0u);

    // Longer than the performance: the first voice of track 0 rings on to
    // the end of its four seconds, and the file ends within a block of it.
    const uint64_t blocks = dataBytes / kMixerBlockBytes;
    const uint64_t ringBlocks = (kLongFrames + kMixerBlockFrames - 1) / kMixerBlockFrames;
    EXPECT_GT(ringBlocks, PerformanceBlocks() + 100);
    EXPECT_GE(blocks, ringBlocks);
    EXPECT_LE(blocks, ringBlocks + 1);

    // Sound from the first block, track 1 joining on the next bar line (two
    // seconds in), and still sound in the last tenth of a second.
    auto peak = [&](uint64_t fromFrame, uint64_t toFrame) {
        int most = 0;
        for (uint64_t f = fromFrame; f < toFrame; ++f)
            for (int side = 0; side < 2; ++side)
                most = std::max(most,
                                std::abs(int(S16(b, kWaveHeaderBytes + size_t(f) * 4 + side * 2))));
        return most;
    };
    const uint64_t frames = dataBytes / 4;
    EXPECT_GT(peak(0, 2000), 1000);
    EXPECT_GT(peak(frames - 4410, frames - 200), 1000);
    EXPECT_LT(peak(1000, 88000), 12500);
    EXPECT_GT(peak(88400, 120000), 20000);
}

TEST_F(WaveExportTest, RenderingTwiceGivesTheSameBytes) {
    test::CapturedBoxes boxes;
    ASSERT_EQ(ExportWave(*song, (dir / "a.wav").string()), 0);
    ASSERT_EQ(ExportWave(*song, (dir / "b.wav").string()), 0);
    const auto a = ReadAll(dir / "a.wav");
    EXPECT_GT(a.size(), 100000u);
    EXPECT_EQ(a, ReadAll(dir / "b.wav"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WaveExportTest, ProgressStepsOverThePerformanceAndEnds) {
    struct Progress : CExportProgress {
        void ShowWaitCursor(bool on) override { cursor.push_back(on); }
        void StepProgress() override { ++steps; }
        void EndProgress() override { ++ends; }
        std::vector<bool> cursor;
        int steps = 0, ends = 0;
    } progress;
    ASSERT_EQ(ExportWave(*song, (dir / "p.wav").string(), &progress), 0);
    EXPECT_GE(progress.steps, 20);
    EXPECT_LE(progress.steps, 22);
    EXPECT_EQ(progress.ends, 1);
    EXPECT_EQ(progress.cursor, (std::vector<bool>{true, false}));
}

// The effect pad's recording is replayed on the block clock: a switch
// recorded at 1000 ms engages the chain in the block that starts at or after
// 1000 ms of audio, whatever the wall clock did meanwhile.
TEST_F(WaveExportTest, EffectPadRecordingLandsOnItsBlock) {
    GetProcessSettings().fxAvailable = 1;
    CRealTimeDSPPresets& fx = FxPresets();
    auto cleanUp = [&fx] {
        fx.ClearPresets();
        fx.ClearFxEvents();
        fx.fxReplaying = 0;
    };
    cleanUp();
    auto dark = std::make_unique<CRealTimeDSPMaster>();
    dark->units[0].SetAlgorithm(CRealTimeDSP::codeLowPass);
    dark->units[0].SetValue(0, 200.0f);
    fx.presetList.push_back(std::move(dark));
    fx.presetCount = 1;
    fx.SelectPreset(0);

    test::CapturedBoxes boxes;
    ASSERT_EQ(ExportWave(*song, (dir / "plain.wav").string()), 0);
    fx.fxEvents = {1000, CRealTimeDSPMaster::switchEvent, CRealTimeDSPMaster::dspOnBit};
    ASSERT_EQ(ExportWave(*song, (dir / "swept.wav").string()), 0);
    cleanUp();
    EXPECT_TRUE(boxes.boxes.empty());

    const auto plain = ReadAll(dir / "plain.wav");
    const auto swept = ReadAll(dir / "swept.wav");
    ASSERT_EQ(plain.size(), swept.size());
    size_t first = plain.size();
    for (size_t i = kWaveHeaderBytes; i < plain.size() && first == plain.size(); ++i)
        if (plain[i] != swept[i]) first = i;
    ASSERT_LT(first, plain.size());
    // Block 690 is the first to start at or after 1000 ms (689 x 1.4512 ms
    // is 999.9 ms).
    const size_t frame = (first - kWaveHeaderBytes) / 4;
    EXPECT_GE(frame, 690u * kMixerBlockFrames);
    EXPECT_LT(frame, 691u * kMixerBlockFrames);
}

// A failed export leaves the file of that name as it was, says why, and the
// mixer plays again afterwards.
TEST_F(WaveExportTest, FailedExportKeepsTheOlderFile) {
    const fs::path out = dir / "old.wav";
    const std::vector<uint8_t> older(5000, 0x5A);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(older.data()), std::streamsize(older.size()));

    auto mixerPlays = [] {
        static const int16_t pcm[256] = {1000};
        MixerPlayRequest r;
        r.start = pcm;
        r.frameCount = r.frameCountAgain = 256;
        r.pitchStep = 65535;
        const uint16_t handle = MixerPlaySample(&r, 1);
        MixerStopSample(0, 0);
        return handle != 0;
    };

    {
        // The disk refuses everything past 64 KiB.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 65536;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
        test::CapturedBoxes boxes;
        const int result = ExportWave(*song, out.string());
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(result, -1);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #151");
        EXPECT_EQ(boxes.boxes[0].text, "Wav File Error: Trouble writing wave data.");
        EXPECT_EQ(song->playing, 0);
        EXPECT_EQ(song->rendering, 0);
    }
    EXPECT_EQ(ReadAll(out), older);
    EXPECT_TRUE(mixerPlays());
    {
        // A folder in the way of the target, and a folder that is not there.
        for (const fs::path& target : {dir, dir / "missing" / "x.wav"}) {
            test::CapturedBoxes boxes;
            EXPECT_EQ(ExportWave(*song, target.string()), -1) << target;
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "Wav File Error: Cannot create output file!");
        }
    }
    EXPECT_EQ(ReadAll(out), older);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".saving"), std::string::npos)
            << entry.path();
    EXPECT_TRUE(mixerPlays());
}

TEST_F(WaveExportTest, MixerThatWillNotOpenWritesNothing) {
    const fs::path out = dir / "none.wav";
    GetProcessSettings().maxVoices = 0;  // the mixer refuses no voices
    test::CapturedBoxes boxes;
    EXPECT_EQ(ExportWave(*song, out.string()), -1);
    ASSERT_GE(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Trouble initializing MixerOpen.");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace korvan
