// Notes through the whole output path: a wave file loaded as a sample, the
// synthesiser's note handling, the mixer, the audio output's fills and SDL's
// disk driver, which writes what it plays to a file. What reached that file
// is measured: pitch, level, side and where the note ended.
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

#include "Engine/sample.h"
#include "Engine/synth.h"
#include "platform/audio_output.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

constexpr int kRate = 44100;
constexpr int kAmplitude = 12000;
constexpr double kToneHz = 441;  // a period of exactly 100 frames

// A 16-bit mono 44.1 kHz wave file of half a second of the tone.
std::vector<uint8_t> ToneWave() {
    const int frames = kRate / 2;
    test::Bytes b;
    b.text("RIFF").u32(36 + frames * 2).text("WAVEfmt ").u32(16).u16(1).u16(1);
    b.u32(kRate).u32(kRate * 2).u16(2).u16(16).text("data").u32(frames * 2);
    for (int i = 0; i < frames; ++i)
        b.u16(
            uint16_t(int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * kToneHz * i / kRate)))));
    return b.data;
}

struct Side {
    double frequency = 0;
    int peak = 0;
};

// Frequency from the rising zero crossings, and the peak, of one side.
Side Measure(const std::vector<int16_t>& stereo, size_t firstFrame, size_t frames, int side) {
    Side out;
    std::vector<double> crossings;
    for (size_t f = firstFrame; f < firstFrame + frames && 2 * f + 1 < stereo.size(); ++f) {
        const int b = stereo[2 * f + side];
        out.peak = std::max(out.peak, std::abs(b));
        if (f == firstFrame) continue;
        const int a = stereo[2 * (f - 1) + side];
        if (a < 0 && b >= 0) crossings.push_back(double(f - 1) + double(-a) / double(b - a));
    }
    if (crossings.size() >= 3)
        out.frequency =
            double(crossings.size() - 1) * kRate / (crossings.back() - crossings.front());
    return out;
}

class SynthDiskOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string stem = (std::filesystem::temp_directory_path() /
                                  ("korvan_synth_out_" + std::to_string(::getpid())))
                                     .string();
        wavePath = stem + ".wav";
        playedPath = stem + ".raw";
        const std::vector<uint8_t> wave = ToneWave();
        std::ofstream(wavePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));

        const char* driver = std::getenv("SDL_AUDIODRIVER");
        previousDriver = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", playedPath.c_str(), 1);

        // A deep queue, so the device never runs dry while the test thread
        // is slow: every block of a note is queued before it is played.
        previousSettings = GetProcessSettings();
        CProcessSettings& settings = GetProcessSettings();
        settings.audioDriver = kMixerTypeDefault;
        settings.latencyFill = 100;
        settings.latencyNormal = 200;
        settings.latencyMax = 200;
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
        std::filesystem::remove(wavePath);
        std::filesystem::remove(playedPath);
    }

    // Fills through the output until `ms` more of audio has been queued;
    // returns the frames queued.
    static long QueueFor(CAudioOutput& output, int ms) {
        const long want = long(ms) * kRate / 1000;
        long frames = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames < want && std::chrono::steady_clock::now() < deadline) {
            const int blocks = output.Fill();
            frames += long(blocks) * kMixerBlockFrames;
            if (blocks == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return frames;
    }

    // Closes the output once the device has played everything, and gives
    // back what it wrote.
    std::vector<int16_t> Played(CAudioOutput& output) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        output.CloseOutput();
        std::ifstream file(playedPath, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        std::vector<int16_t> stereo(bytes.size() / 2);
        std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        return stereo;
    }

    static size_t FirstSounding(const std::vector<int16_t>& stereo) {
        size_t f = 0;
        while (2 * f + 1 < stereo.size() && stereo[2 * f] == 0 && stereo[2 * f + 1] == 0) ++f;
        return f;
    }

    std::unique_ptr<CSample> LoadTone(uint8_t keyTrack, uint32_t pan) {
        auto sample = std::make_unique<CSample>();
        EXPECT_EQ(sample->LoadWave(wavePath), 0);
        sample->keyTrack = keyTrack;
        sample->SetPan(pan);
        return sample;
    }

    std::string wavePath, playedPath, previousDriver;
    CProcessSettings previousSettings;
};

TEST_F(SynthDiskOutput, NoteComesOutAtItsPitchLevelAndSide) {
    struct Case {
        const char* what;
        uint8_t key;
        uint8_t keyTrack;
        uint32_t pan;
        double hz;
        int leftPeak, rightPeak;
    } cases[] = {
        {"root key", 60, 1, 64, kToneHz, kAmplitude, kAmplitude},
        {"twelve keys up", 72, 1, 64, 2 * kToneHz, kAmplitude, kAmplitude},
        {"twelve keys up without key tracking", 72, 0, 64, kToneHz, kAmplitude, kAmplitude},
        {"pan 0", 60, 1, 0, kToneHz, kAmplitude, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CSample> sample = LoadTone(c.keyTrack, c.pan);
        CSynth synth;
        CSample* list[] = {sample.get()};
        synth.BuildKeyMap(list);
        CAudioOutput output(synth.outputOpen, synth.driverIsWave, synth.driverIsAsio,
                            synth.lastFillTime);
        ASSERT_EQ(output.OpenOutput(), 1);
        synth.NoteOn(0, c.key, 127, 0, 0);
        ASSERT_GT(QueueFor(output, 150), 0);
        const std::vector<int16_t> played = Played(output);
        synth.StopAllVoices();

        const size_t first = FirstSounding(played);
        const size_t frames = 4096;
        ASSERT_LE(2 * (first + frames), played.size()) << "too little audio reached the file";
        const Side left = Measure(played, first, frames, 0);
        const Side right = Measure(played, first, frames, 1);
        EXPECT_NEAR(left.frequency, c.hz, c.hz * 0.002);
        EXPECT_NEAR(left.peak, c.leftPeak, kAmplitude * 0.02);
        EXPECT_NEAR(right.peak, c.rightPeak, kAmplitude * 0.02);
        if (c.rightPeak > 0) {
            EXPECT_NEAR(right.frequency, c.hz, c.hz * 0.002);
        }
    }
}

// The note sounds for exactly the blocks queued before its note-off; the
// blocks mixed after it are silent although the sample runs on.
TEST_F(SynthDiskOutput, NoteOffEndsTheNoteAtTheNextBlock) {
    std::unique_ptr<CSample> sample = LoadTone(1, 64);
    CSynth synth;
    CSample* list[] = {sample.get()};
    synth.BuildKeyMap(list);
    CAudioOutput output(synth.outputOpen, synth.driverIsWave, synth.driverIsAsio,
                        synth.lastFillTime);
    ASSERT_EQ(output.OpenOutput(), 1);
    synth.NoteOn(0, 60, 127, 0, 0);
    const long before = QueueFor(output, 150);
    synth.NoteOff(0, 60, 0);
    EXPECT_EQ(synth.ActiveVoices(), 0);
    const long after = QueueFor(output, 150);
    ASSERT_GT(after, 0);
    const std::vector<int16_t> played = Played(output);

    const size_t first = FirstSounding(played);
    size_t last = played.size() / 2;
    while (last > first && played[2 * (last - 1)] == 0 && played[2 * (last - 1) + 1] == 0) --last;
    // The tone starts on a zero, so the first sounding frame is the note's
    // second one.
    const long sounding = long(last - first) + 1;
    EXPECT_LT(before, kRate / 2) << "the note must end before the sample does";
    EXPECT_NEAR(double(sounding), double(before), 2.0);
    ASSERT_GE(played.size() / 2, last + size_t(after) / 2) << "the silent blocks were played";
}

}  // namespace
}  // namespace korvan
