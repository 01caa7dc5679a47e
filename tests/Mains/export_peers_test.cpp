// The exported files handed to programs that did not write them: the Ogg Opus
// tool and decoder read the compressed file, the SoundFont synthesiser plays
// the MIDI file with its bank, and what each one hears must start its notes
// where our own WAV export does. The song is built in code: two click tracks,
// one in slot 0 and one in the percussion slot 9, with a tempo change.
//
// A peer that is not installed skips its test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
// GCC 12 warns of an uninitialised member inside its own regex compiler
// under the sanitizers; the warning is about the library, not this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/sample.h"
#include "Mains/compressed_export.h"
#include "Mains/export_info.h"
#include "Mains/export_test_song.h"
#include "Mains/midi_export.h"
#include "Mains/wave_export.h"
#include "platform/audio_encoder.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::ReadAll;
namespace fs = std::filesystem;
using E = CKorvanEvent;

constexpr uint32_t kBarTicks = 1920;
constexpr uint32_t kFasterTick = 2 * kBarTicks;
constexpr uint32_t kEndTick = 3 * kBarTicks;

bool Installed(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs `command` with its standard output and error into one text; the exit
// status comes back in `status`.
std::string RunTool(const std::string& command, int& status) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return text;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The interleaved 16-bit frames of a WAV file and its rate and channels.
struct Wave {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

Wave ReadWave(const fs::path& path) {
    const std::vector<uint8_t> b = ReadAll(path);
    Wave w;
    for (size_t at = 12; at + 8 <= b.size();) {
        const size_t size = std::min<size_t>(Le32(b, at + 4), b.size() - at - 8);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
            w.channels = uint16_t(b[at + 10] | b[at + 11] << 8);
            w.rate = Le32(b, at + 12);
        }
        if (std::memcmp(&b[at], "data", 4) == 0)
            for (size_t i = 0; i + 1 < size; i += 2)
                w.samples.push_back(int16_t(b[at + 8 + i] | b[at + 9 + i] << 8));
        at += 8 + size + (size & 1);
    }
    return w;
}

// Onsets in seconds: the first frame louder than a fifth of the loudest once
// the sound has stayed below a fiftieth of it for 40 ms. A rise that crosses
// the lower level first (a codec's pre-echo, a synthesiser's attack) keeps
// the onset armed until the upper level is reached.
std::vector<double> Onsets(const Wave& w) {
    int loudest = 0;
    for (int16_t s : w.samples) loudest = std::max(loudest, std::abs(int(s)));
    const int high = loudest / 5, low = loudest / 50;
    const size_t gap = w.rate / 25;
    std::vector<double> onsets;
    size_t quiet = gap;
    bool armed = true;
    for (size_t f = 0; f < w.Frames(); ++f) {
        int level = 0;
        for (uint16_t c = 0; c < w.channels; ++c)
            level = std::max(level, std::abs(int(w.samples[f * w.channels + c])));
        if (level > high && armed) {
            onsets.push_back(double(f) / w.rate);
            armed = false;
        }
        quiet = level > low ? 0 : quiet + 1;
        if (quiet >= gap) armed = true;
    }
    return onsets;
}

// The constant offset of `heard` against `ours` (the middle of the
// differences) and the largest distance of any onset from it, in seconds.
struct Alignment {
    double offset = 0.0, worst = 1e9;
};

Alignment Align(const std::vector<double>& ours, const std::vector<double>& heard) {
    Alignment a;
    if (ours.empty() || ours.size() != heard.size()) return a;
    std::vector<double> d;
    for (size_t i = 0; i < ours.size(); ++i) d.push_back(heard[i] - ours[i]);
    std::vector<double> sorted = d;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    a.offset = sorted[sorted.size() / 2];
    a.worst = 0.0;
    for (double x : d) a.worst = std::max(a.worst, std::abs(x - a.offset));
    return a;
}

// A 1,500-frame decaying tone for key `key`, through the stored form of a
// sample, so that every start of it is a clear onset.
std::unique_ptr<CSample> ClickSample(uint8_t key, double level, double step) {
    const int frames = 1500;
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(level * std::exp(-i / 250.0) * std::sin(1 + i * step)));
        std::memcpy(pcm.data() + 2 * i, &v, 2);
    }
    test::Bytes block;
    block.zeros(16).u32(uint32_t(pcm.size())).zeros(36).u32(44100).u32(16).u32(1).zeros(232);
    block.data.insert(block.data.end(), pcm.begin(), pcm.end());
    test::Bytes record;
    record.classTag("CSample", 9).u32(uint32_t(block.data.size())).u32(44100).u16(0xFFFF).u16(63);
    record.u8(0).u8(63).u8(99).u8(key).u8(key).u8(99).u8(99).u8(0).u32(0).u8(key);
    record.u16(0).u16(99).u8(0).zeros(160);
    record.data.insert(record.data.end(), block.data.begin(), block.data.end());
    std::unique_ptr<CSample> s;
    test::LoadBytes(record.data, [&](CArchive& ar) { s.reset(ar.ReadObjectOf<CSample>()); });
    return s;
}

// A one-bar track at 120 bpm with its click at `ticks` into the bar.
CTrk* ClickTrack(const char* name, uint8_t key, double level, double step,
                 std::initializer_list<uint32_t> ticks) {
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
    t->SetName(name);
    return t.release();
}

class ExportPeersTest : public test::ExportSongTest {
  protected:
    static constexpr uint16_t kPlayingLocked = E::loadedBit | E::playingBit | E::lockedBit;

    // Slot 0 clicks on beats 1 and 3 from the start; slot 9, asked in during
    // the first bar, joins at once and clicks on beat 2 and half a beat after
    // beat 4; the tempo goes to 140 after two bars; three bars in all.
    void SetUp() override {
        test::ExportSongTest::SetUp();
        if (HasFatalFailure()) return;
        song = std::make_unique<CSong>();
        song->SetSynth(&synth);
        song->songPrefs.usePadPans = 0;
        ASSERT_EQ(song->PlaceTrack(ClickTrack("Low", 48, 14000, 0.07, {0, 960}), 0, 1), 0);
        ASSERT_EQ(song->PlaceTrack(ClickTrack("High", 72, 10000, 0.25, {480, 1680}), 9, 1), 0);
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
        record(0, false);
        now.stateWord[9] = kPlayingLocked;
        record(700, false);
        now.tempo = 140.0f;
        record(kFasterTick, false);
        record(kEndTick, true);
        ASSERT_EQ(ExportWave(*song, (dir / "mix.wav").string()), 0);
        ours = ReadWave(dir / "mix.wav");
        ourOnsets = Onsets(ours);
    }

    CExportInfo Info() const {
        CExportInfo info;
        std::strcpy(info.title, "Night Loop");
        std::strcpy(info.author, "Korvan User");
        std::strcpy(info.copyright, "Unknown");
        info.compressionIndex = -1;  // the default: 20 kbit/s stereo
        return info;
    }

    fs::path Compressed() {
        const fs::path out = dir / "mix.rm";
        test::CapturedBoxes boxes;
        EXPECT_EQ(
            ExportRealAudio(*song, out.string(), uint32_t(song->sessionList.LastTick()), Info()),
            1);
        EXPECT_TRUE(boxes.boxes.empty());
        return out;
    }

    Wave ours;
    std::vector<double> ourOnsets;
};

// Our own export first: every click of the three bars, the third bar at 140.
TEST_F(ExportPeersTest, OurExportHoldsEveryClick) {
    ASSERT_EQ(ours.rate, 44100u);
    ASSERT_EQ(ourOnsets.size(), 11u);
    EXPECT_NEAR(ourOnsets[0], 0.0, 0.002);
    EXPECT_NEAR(ourOnsets[3], 2.0, 0.003);  // the second bar line
    EXPECT_NEAR(ourOnsets[7], 4.0, 0.003);  // the third, where the tempo changes
    EXPECT_NEAR(ourOnsets[10], 4.0 + 1680 / (140.0 * 8), 0.003);
}

// The tool reads the whole stream without a warning, shows the record's texts,
// and its playback length is our WAV export's: the performance and the tail.
TEST_F(ExportPeersTest, OpusinfoAcceptsTheCompressedFileAndItsLength) {
    if (!Installed("opusinfo")) GTEST_SKIP() << "opusinfo is not installed";
    const fs::path out = Compressed();
    int status = 0;
    const std::string text = RunTool("opusinfo '" + out.string() + "'", status);
    EXPECT_EQ(status, 0) << text;
    for (const char* bad : {"WARNING", "Warning", "ERROR", "Error", "error"})
        EXPECT_EQ(text.find(bad), std::string::npos) << bad << " in:\n" << text;
    for (const char* tag : {"TITLE=Night Loop", "ARTIST=Korvan User", "COPYRIGHT=Unknown"})
        EXPECT_NE(text.find(tag), std::string::npos) << tag << " in:\n" << text;
    EXPECT_NE(text.find("Channels: 2"), std::string::npos) << text;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Playback length: (\d+)m:(\d+\.\d+)s)")))
        << text;
    const double seconds = std::stod(m[1]) * 60.0 + std::stod(m[2]);
    const double ourSeconds = double(ours.Frames()) / 44100.0;
    // The performance (6.4 s) and the click's ring-out.
    EXPECT_GT(ourSeconds, 4.0 + 1920 / (140.0 * 8));
    // Short of ours by at most the one encoder piece (20 ms) never handed on.
    EXPECT_LE(seconds, ourSeconds + 0.002) << text;
    EXPECT_GE(seconds, ourSeconds - 0.022) << text;
    RecordProperty("opusinfo_length_s", std::to_string(seconds));
    RecordProperty("wave_length_s", std::to_string(ourSeconds));
}

// Decoded by the reference decoder, the clicks start where ours do once its
// constant delay is taken off; the delay itself stays under one Opus frame.
TEST_F(ExportPeersTest, OpusdecDecodesItToOurOnsets) {
    if (!Installed("opusdec")) GTEST_SKIP() << "opusdec is not installed";
    const fs::path out = Compressed();
    const fs::path decoded = dir / "decoded.wav";
    int status = 0;
    const std::string text = RunTool(
        "opusdec --quiet --rate 44100 '" + out.string() + "' '" + decoded.string() + "'", status);
    ASSERT_EQ(status, 0) << text;
    const Wave heard = ReadWave(decoded);
    ASSERT_EQ(heard.rate, 44100u);
    ASSERT_EQ(heard.channels, 2u);
    const std::vector<double> onsets = Onsets(heard);
    ASSERT_EQ(onsets.size(), ourOnsets.size());
    const Alignment a = Align(ourOnsets, onsets);
    EXPECT_LT(std::abs(a.offset), 0.020);
    EXPECT_LT(a.worst, 0.002);
    RecordProperty("opus_offset_ms", std::to_string(a.offset * 1000.0));
    RecordProperty("opus_worst_ms", std::to_string(a.worst * 1000.0));
}

// The synthesiser takes the MIDI file and the bank and plays every click
// where our export has it, once its constant delay is off, without a single
// warning: every preset the set-up selects and the synthesiser's own
// power-on presets are in the bank.
TEST_F(ExportPeersTest, FluidsynthPlaysTheMidiFileWithItsBankLikeOurExport) {
    if (!Installed("fluidsynth")) GTEST_SKIP() << "fluidsynth is not installed";
    test::CapturedBoxes boxes;
    ASSERT_EQ(ExportMidiAndBank(*song, (dir / "Export" / "mix.sf2").string()), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    const fs::path played = dir / "played.wav";
    int status = 0;
    const std::string text =
        RunTool("fluidsynth -n -i -R 0 -C 0 -g 1 -r 44100 -T wav -O s16 -F '" + played.string() +
                    "' '" + (dir / "Export" / "mix.sf2").string() + "' '" +
                    (dir / "Export" / "mix.mid").string() + "'",
                status);
    ASSERT_EQ(status, 0) << text;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* complaint : {"warning", "error", "not found", "substituted"})
        EXPECT_EQ(lower.find(complaint), std::string::npos) << complaint << " in:\n" << text;
    const Wave heard = ReadWave(played);
    ASSERT_EQ(heard.rate, 44100u);
    const std::vector<double> onsets = Onsets(heard);
    ASSERT_EQ(onsets.size(), ourOnsets.size());
    const Alignment a = Align(ourOnsets, onsets);
    EXPECT_LT(std::abs(a.offset), 0.010);
    EXPECT_LT(a.worst, 0.003);
    RecordProperty("fluidsynth_offset_ms", std::to_string(a.offset * 1000.0));
    RecordProperty("fluidsynth_worst_ms", std::to_string(a.worst * 1000.0));
}

}  // namespace
}  // namespace korvan
