// The sound files users have, made by other programs from one generated
// wave: each loads as a track, plays through the mixer, and sounds at the
// level of the wave it was made from. The table it prints is the record.
#include <sox.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include <gtest/gtest.h>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/channel_mixdown.h"
#include "Engine/audio/sound_test_files.h"
#include "Engine/trk.h"
#include "platform/mixer.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

constexpr double kSeconds = 2.0;
constexpr double kRate = 44100;
// Lossy codecs keep a steady tone's level, not its samples: levels are
// compared as the RMS of the middle of the rendered sound.
constexpr double kLevelToleranceDb = 0.1;
const double kSilent = -std::numeric_limits<double>::infinity();

struct FormatRow {
    const char* format;
    const char* tool;     // the program that makes it
    const char* command;  // {in} the wave original, {out} the file made
    const char* file;
    double expectedDb;  // against the original; the mixdown rule for 5.1 rows
    // Lossy files are also decoded by another program. Where the encoder
    // itself moves the tone's level by more than the tolerance, the level
    // is checked against that decoding instead of the original.
    bool lossy = false;
    bool encoderMovesLevel = false;
};

// 5.1 rows: the original's two sides in the front pair, or its mono fold in
// one other channel (sox's remix averages "1,2"), so the rule's gain shows.
const FormatRow kRows[] = {
    {"WAV 16-bit PCM (the original)", "sox", "sox {in} {out}", "copy.wav", 0},
    {"WAV 32-bit float", "sox", "sox {in} -e floating-point -b 32 {out}", "f32.wav", 0},
    {"WAV 64-bit float", "sox", "sox {in} -e floating-point -b 64 {out}", "f64.wav", 0},
    {"RF64", "ffmpeg", "ffmpeg -nostdin -y -i {in} -rf64 always {out}", "rf64.wav", 0},
    {"Wave64", "sox", "sox {in} {out}", "w64.w64", 0},
    {"WAV MS ADPCM", "sox", "sox {in} -e ms-adpcm {out}", "msadpcm.wav", 0},
    {"WAV IMA ADPCM", "sox", "sox {in} -e ima-adpcm {out}", "imaadpcm.wav", 0},
    {"AIFF 16-bit", "sox", "sox {in} {out}", "pcm.aiff", 0},
    {"AIFF-C 32-bit float", "ffmpeg", "ffmpeg -nostdin -y -i {in} -c:a pcm_f32be {out}", "f32.aifc",
     0},
    {"FLAC 16-bit", "flac", "flac -s -f {in} -o {out}", "pcm.flac", 0},
    {"FLAC 24-bit 48 kHz", "sox", "sox {in} -b 24 -r 48000 {out}", "hd.flac", 0},
    {"Ogg Vorbis q6", "ffmpeg", "ffmpeg -nostdin -y -i {in} -c:a libvorbis -q:a 6 {out}",
     "tone.ogg", 0, true},
    {"MP3 320 kbit/s", "lame", "lame --quiet -b 320 {in} {out}", "tone320.mp3", 0, true},
    {"MP3 192 kbit/s", "lame", "lame --quiet -b 192 {in} {out}", "tone.mp3", 0, true, true},
    {"Ogg Opus 128 kbit/s", "opusenc", "opusenc --quiet --bitrate 128 {in} {out}", "tone.opus", 0,
     true},
    {"WAV 5.1, front pair", "sox", "sox {in} {out} remix 1 2 0 0 0 0", "front.wav", 0},
    {"FLAC 5.1, front pair", "sox", "sox {in} {out} remix 1 2 0 0 0 0", "front.flac", 0},
    {"Ogg Vorbis 5.1, front pair", "ffmpeg",
     "sox {in} {out}.wav remix 1 2 0 0 0 0 && ffmpeg -nostdin -y -i {out}.wav -c:a libvorbis "
     "-q:a 6 {out}",
     "front.ogg", 0, true},
    {"WAV 5.1, centre only", "sox", "sox {in} {out} remix 0 0 1,2 0 0 0", "centre.wav", -3.0103},
    {"WAV 5.1, back left only", "sox", "sox {in} {out} remix 0 0 0 0 1,2 0", "back.wav", -9.0309},
    {"WAV 5.1, LFE only", "sox", "sox {in} {out} remix 0 0 0 1,2 0 0", "lfe.wav", kSilent},
};

std::string Filled(std::string command, const std::string& in, const std::string& out) {
    for (const auto& [key, value] : {std::pair{std::string("{in}"), "'" + in + "'"},
                                     std::pair{std::string("{out}"), "'" + out + "'"}}) {
        for (size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), value);
    }
    return command;
}

class SoundFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        MixerOpen(32, int(kRate));
        ASSERT_LE(MixerError(), 256);
    }
    void TearDown() override {
        MixerStopSample(0, 0);
        MixerClose();
    }

    // The track made from `path` played once from its start: the RMS of the
    // middle of what the mixer gives, or -1 when the file does not load.
    static double PlayedLevel(const std::string& path, std::string& refusal) {
        test::CapturedBoxes boxes;
        CTrk track;
        if (track.CreateFromWaveAtTempo(path, 120.0) != 0 || track.samples.empty()) {
            refusal = SoundFileRefusalText(path);
            return -1;
        }
        CSample* sample = track.samples[0].get();
        if (sample->Play(60, 0) != 0) return -1;
        const size_t blocks = size_t(kSeconds * kRate / kMixerBlockFrames);
        std::vector<int16_t> out(blocks * kMixerBlockFrames * 2);
        for (size_t b = 0; b < blocks; ++b)
            MixerSynthesizeBlock(out.data() + b * kMixerBlockFrames * 2);
        sample->Stop(60, 0);
        // Clear of the codecs' start-up delay and of the end.
        const size_t from = size_t(0.4 * kRate), to = size_t(1.6 * kRate);
        double sum = 0;
        for (size_t i = 2 * from; i < 2 * to; ++i) sum += double(out[i]) * out[i];
        return std::sqrt(sum / double(2 * (to - from)));
    }
};

TEST_F(SoundFormats, EachLoadsPlaysAndKeepsTheLevelOfItsWave) {
    for (const char* tool : {"sox", "ffmpeg", "flac", "lame", "opusenc"})
        if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
    test::TempDir dir;
    const std::string original = dir.File("original.wav");
    // A steady 1 kHz tone, the sides at different levels.
    ASSERT_TRUE(test::WriteSoxFile(original, "wav", kRate, 2, SOX_ENCODING_SIGN2, 16,
                                   uint64_t(kSeconds * kRate),
                                   test::Sine(1000, kRate, {0.5, 0.3})));
    std::string refusal;
    const double reference = PlayedLevel(original, refusal);
    ASSERT_GT(reference, 1000.0) << refusal;

    ASSERT_TRUE(SoundLibraryReady());
    const bool opusReadable = sox_find_format("opus", sox_false) != nullptr;
    std::cout << "| format | made by | loads | plays | level against the WAV (dB) | "
                 "ffmpeg's decoding of the file (dB) |\n"
              << "|---|---|---|---|---|---|\n";
    auto shown = [](double db) {
        char text[32];
        std::snprintf(text, sizeof text, "%+.3f", db);
        return std::string(text);
    };
    for (const FormatRow& row : kRows) {
        const std::string path = dir.File(row.file);
        ASSERT_TRUE(test::RunTool(Filled(row.command, original, path))) << row.format;
        const double level = PlayedLevel(path, refusal);
        const bool loads = level >= 0;
        const bool plays = level > 0.01 * reference;
        const double db = plays ? 20 * std::log10(level / reference) : kSilent;
        // The same file as another program decodes it, read back as plain PCM.
        double decodedDb = kSilent;
        if (row.lossy) {
            const std::string decoded = path + ".decoded.wav";
            std::string ignored;
            ASSERT_TRUE(test::RunTool(
                Filled("ffmpeg -nostdin -y -i {in} -c:a pcm_s16le {out}", path, decoded)))
                << row.format;
            decodedDb = 20 * std::log10(PlayedLevel(decoded, ignored) / reference);
        }
        std::cout << "| " << row.format << " | " << row.tool << " | "
                  << (loads ? "yes" : "no: " + refusal) << " | "
                  << (plays   ? "yes"
                      : loads ? "silent"
                              : "-")
                  << " | "
                  << (plays   ? shown(db)
                      : loads ? "silent"
                              : "-")
                  << " | " << (row.lossy ? shown(decodedDb) : "") << " |\n";

        const bool opus = std::string(row.file).ends_with(".opus");
        if (opus && !opusReadable) {
            EXPECT_FALSE(loads) << row.format;
            EXPECT_NE(refusal.find("codec: ogg opus, which the installed sound library (libsox) "
                                   "has no reader for"),
                      std::string::npos)
                << refusal;
            continue;
        }
        ASSERT_TRUE(loads) << row.format << ": " << refusal;
        if (row.expectedDb == kSilent) {
            EXPECT_FALSE(plays) << row.format << " at " << shown(db) << " dB";
            continue;
        }
        EXPECT_TRUE(plays) << row.format;
        if (row.lossy) {
            EXPECT_NEAR(db, decodedDb, kLevelToleranceDb) << row.format;
        }
        if (!row.encoderMovesLevel) {
            EXPECT_NEAR(db, row.expectedDb, kLevelToleranceDb) << row.format;
        }
    }
}

}  // namespace
}  // namespace korvan
