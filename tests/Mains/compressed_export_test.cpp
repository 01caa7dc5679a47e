/*
 * Runs the compressed export on a song built by the shared fixture and reads the resulting Ogg
 * Opus files back with a small parser of its own. The tests of the settings list come first,
 * because the index chosen there is what the export later receives in its info record. The export
 * tests then follow that record into the file's header, comments and size, and check that a failed
 * export leaves an older file and the folder as they were. Process-wide state, such as the
 * rounding mode and the file size limit, is changed by some tests and put back before their
 * checks.
 */
#include "Mains/compressed_export.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Mains/export_info.h"
#include "Mains/export_test_song.h"
#include "Mains/wave_export.h"
#include "platform/audio_encoder.h"
#include "platform/mixer.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

using test::ReadAll;
namespace fs = std::filesystem;

// Keeps the names in memory in the order they were added. It starts with one entry already in it,
// so a filling that did not clear the list first would show in the count and the names.
class RecordingList : public CChoiceList {
  public:
    void Clear() override {
        names.clear();
        ++clears;
    }
    bool Add(const std::string& text) override {
        if (text == refuse) return false;
        names.push_back(text);
        return true;
    }
    std::vector<std::string> names{"left over"};
    // A name equal to this one is turned down, and Add returns false without storing it.
    std::string refuse;
    int clears = 0;
};

// The settings as the encoder package gives them.
std::vector<PNCompressionSetting> PackageSettings() {
    PNSettings s{};
    EXPECT_EQ(PNEngine_PackageInit(&s), pnOk);
    // The settings are copied out before the release, so the package's own array is not read after
    // it has been given back.
    std::vector<PNCompressionSetting> out(s.settings, s.settings + s.count);
    PNEngine_PackageRelease();
    return out;
}

// The position in the package's order, which is also the index the export takes. Without a match
// it is -1, which the export treats like any index outside the list and answers with the default
// setting.
int SettingIndex(uint32_t bitRate, uint32_t channels) {
    const auto all = PackageSettings();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].bitRate == bitRate && all[i].format.channels == channels) return int(i);
    return -1;
}

TEST(CompressionList, HoldsEverySettingAndPicksTwentyKilobitStereo) {
    const auto settings = PackageSettings();
    ASSERT_FALSE(settings.empty());
    RecordingList list;
    const int chosen = FillCompressionList(list);
    EXPECT_EQ(list.clears, 1);
    ASSERT_EQ(list.names.size(), settings.size());
    for (size_t i = 0; i < settings.size(); ++i) EXPECT_EQ(list.names[i], settings[i].name);
    // The range is checked before the index is used on the settings below.
    ASSERT_GE(chosen, 0);
    ASSERT_LT(size_t(chosen), settings.size());
    EXPECT_EQ(settings[size_t(chosen)].bitRate, 20000u);
    EXPECT_EQ(settings[size_t(chosen)].format.channels, 2u);
    EXPECT_EQ(chosen, SettingIndex(20000, 2));
    for (size_t i = 0; i < size_t(chosen); ++i)
        EXPECT_FALSE(settings[i].bitRate == 20000 && settings[i].format.channels == 2);
}

TEST(CompressionList, RefusedNameIsReportedAndTheFillingGoesOn) {
    const auto settings = PackageSettings();
    RecordingList list;
    // The second name is refused, so there are names before and after the gap.
    list.refuse = settings[1].name;
    test::CapturedBoxes boxes;
    FillCompressionList(list);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "error inserting string into combo box!");
    EXPECT_EQ(boxes.boxes[0].text, "error!");
    EXPECT_EQ(list.names.size(), settings.size() - 1);
    // The last name did arrive, which shows that the filling went on past the refusal.
    EXPECT_EQ(list.names.back(), settings.back().name);
}

TEST(CompressionList, DescriptionsByIndex) {
    const auto settings = PackageSettings();
    // A description is given back with at most 255 characters; longer ones are cut there.
    for (size_t i = 0; i < settings.size(); ++i)
        EXPECT_EQ(CompressionDescription(int(i)),
                  std::string(settings[i].description).substr(0, 255));
    // One below the list, one past its end and a very large index all give an empty text.
    for (int outside : {-1, int(settings.size()), 1 << 30})
        EXPECT_EQ(CompressionDescription(outside), "");
}

// ---- a small reader of Ogg Opus files ----

struct OggOpus {
    // Whole packets, put together from their segments even where they run across pages.
    std::vector<std::vector<uint8_t>> packets;
    uint64_t lastGranule = 0;
    int pages = 0;
};

// Walks the file page by page and gives nothing if a page lacks its mark, has a version other than
// 0 or is cut short. An empty file gives a result without packets, so callers check the packet
// count as well.
std::optional<OggOpus> ParseOgg(const std::vector<uint8_t>& b) {
    OggOpus o;
    std::vector<uint8_t> packet;
    size_t at = 0;
    while (at < b.size()) {
        // The fixed part of a page header has 27 bytes. Its presence is tested first, which keeps
        // the comparison and the reads below within the file.
        if (at + 27 > b.size() || std::memcmp(&b[at], "OggS", 4) != 0 || b[at + 4] != 0)
            return std::nullopt;
        uint64_t granule = 0;
        // The granule position is eight bytes, lowest first, from offset 6, so it is gathered from
        // the top byte down.
        for (int i = 7; i >= 0; --i) granule = granule << 8 | b[at + 6 + size_t(i)];
        const size_t segments = b[at + 26];
        if (at + 27 + segments > b.size()) return std::nullopt;
        size_t data = at + 27 + segments;
        for (size_t s = 0; s < segments; ++s) {
            const size_t n = b[at + 27 + s];
            if (data + n > b.size()) return std::nullopt;
            packet.insert(packet.end(), b.begin() + long(data), b.begin() + long(data + n));
            data += n;
            // A segment of 255 bytes says that the packet continues, and a shorter one ends it. A
            // packet of 600 bytes comes as 255, 255 and 90, one of 510 as 255, 255 and 0. `packet`
            // lives outside the page loop, so an unfinished one carries over to the next page.
            if (n < 255) {
                o.packets.push_back(packet);
                packet.clear();
            }
        }
        // All bits set means that no packet ends on this page, so there is no position to take.
        if (granule != ~uint64_t(0)) o.lastGranule = granule;
        ++o.pages;
        at = data;
    }
    return o;
}

// The caller makes sure that four bytes are there. Each byte is widened before its shift, so a
// high top byte does not run into a sign bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

std::vector<std::string> OpusComments(const std::vector<uint8_t>& tags) {
    std::vector<std::string> out;
    // The smallest tags packet has 16 bytes: the 8-byte mark, a vendor length and a comment count.
    if (tags.size() < 16 || std::memcmp(tags.data(), "OpusTags", 8) != 0) return out;
    // The count follows the vendor's text: with a vendor of 10 bytes it stands at offset 22.
    size_t at = 12 + Le32(tags, 8);
    if (at + 4 > tags.size()) return out;
    const uint32_t count = Le32(tags, at);
    at += 4;
    // The loop also ends where the bytes do, so a count larger than the packet can hold gives just
    // the comments that are there.
    for (uint32_t i = 0; i < count && at + 4 <= tags.size(); ++i) {
        const uint32_t n = Le32(tags, at);
        if (at + 4 + n > tags.size()) break;
        out.emplace_back(tags.begin() + long(at + 4), tags.begin() + long(at + 4 + n));
        at += 4 + n;
    }
    return out;
}

class CompressedExportTest : public test::ExportSongTest {
  protected:
    // The texts are those the tests look for in the file. The index is passed on unchecked, so
    // tests can also ask for settings that do not exist.
    CExportInfo Info(int index) {
        CExportInfo info;
        std::strcpy(info.title, "Night Loop");
        std::strcpy(info.author, "Korvan User");
        std::strcpy(info.copyright, "Unknown");
        info.compressionIndex = index;
        return info;
    }
    uint32_t Length() const { return uint32_t(song->sessionList.LastTick()); }
};

TEST_F(CompressedExportTest, FileIsOggOpusWithTheRecordsTexts) {
    test::CapturedBoxes boxes;
    const fs::path out = dir / "mix.rm";
    ASSERT_EQ(ExportRealAudio(*song, out.string(), Length(), Info(SettingIndex(20000, 2))), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    // The export plays the song to render it, and must leave it neither playing nor rendering.
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->rendering, 0);
    const auto ogg = ParseOgg(ReadAll(out));
    ASSERT_TRUE(ogg.has_value());
    // The header, the comments and at least one packet of sound.
    ASSERT_GE(ogg->packets.size(), 3u);
    const auto& head = ogg->packets[0];
    // The fixed size of an Opus header for mono or stereo without a channel mapping table.
    ASSERT_EQ(head.size(), 19u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 8), "OpusHead");
    EXPECT_EQ(head[9], 2);              // channels
    EXPECT_EQ(Le32(head, 12), 44100u);  // the rate of the input
    const auto comments = OpusComments(ogg->packets[1]);
    for (const char* tag : {"TITLE=Night Loop", "ARTIST=Korvan User", "COPYRIGHT=Unknown"})
        EXPECT_NE(std::find(comments.begin(), comments.end(), tag), comments.end()) << tag;
    // A name that begins with ".korvan-" would be a working file left behind by the export.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".korvan-", 0), std::string::npos);
}

// The record's setting decides the channels; an index the list does not hold
// gets the default setting.
TEST_F(CompressedExportTest, SettingGivesTheChannelCount) {
    const std::pair<int, int> cases[] = {{SettingIndex(16000, 1), 1},
                                         {SettingIndex(20000, 2), 2},
                                         {SettingIndex(64000, 1), 1},
                                         {-5, 2},
                                         {999, 2}};
    for (const auto& [index, channels] : cases) {
        test::CapturedBoxes boxes;
        // The index is part of the name, so no case can read a file made by another.
        const fs::path out = dir / ("c" + std::to_string(index) + ".rm");
        ASSERT_EQ(ExportRealAudio(*song, out.string(), Length(), Info(index)), 1) << index;
        const auto ogg = ParseOgg(ReadAll(out));
        ASSERT_TRUE(ogg && !ogg->packets.empty()) << index;
        EXPECT_EQ(ogg->packets[0][9], channels) << index;
    }
}

TEST_F(CompressedExportTest, FloatingPointStateIsAsBefore) {
    // Upward rounding is not the default, so finding it again after the export shows that the
    // caller's mode was kept or restored.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const int result = ExportRealAudio(*song, (dir / "f.rm").string(), Length(), Info(0));
    const int rounding = std::fegetround();
    // Back to the usual mode before the checks, so that a failure does not leave the later tests
    // rounding upward.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rounding, FE_UPWARD);
}

TEST_F(CompressedExportTest, FailuresAreReportedAndKeepTheOlderFile) {
    const fs::path old = dir / "old.rm";
    std::ofstream(old) << "older";
    // Neither target can be opened as a file: the first lies in a folder that does not exist, the
    // second is a folder itself. The message must give the path the caller asked for.
    for (const fs::path& target : {dir / "missing" / "x.rm", dir}) {
        test::CapturedBoxes boxes;
        EXPECT_EQ(ExportRealAudio(*song, target.string(), Length(), Info(0)), 0) << target;
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Couldn't open file " + target.string() + " for writing.");
    }
    {
        GetProcessSettings().maxVoices = 0;  // the mixer refuses no voices
        test::CapturedBoxes boxes;
        // This path can be written, so only the mixer stands in the way, and the file must still
        // hold its old text below.
        EXPECT_EQ(ExportRealAudio(*song, old.string(), Length(), Info(0)), 0);
        ASSERT_GE(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Trouble initializing MixerOpen.");
    }
    EXPECT_EQ(ReadAll(old), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind(".korvan-", 0), std::string::npos) << name;
        // Also catches a working file named after the target with something added behind its
        // extension.
        EXPECT_EQ(name.find(".rm."), std::string::npos) << name;
    }
}

// A performance over within one encoder piece still gives a file with sound
// in it, however short.
TEST_F(CompressedExportTest, PerformanceShorterThanOnePieceStillGivesAFile) {
    // The only event is a tempo at tick 0 and the length passed is 0, so there is not a single
    // note to render.
    CSong empty;
    empty.SetSynth(&synth);
    empty.sessionList.Append(std::make_unique<CKorvanEvent>(0, CKorvanEvent::typeTempo, 0.0));
    test::CapturedBoxes boxes;
    const fs::path out = dir / "short.rm";
    ASSERT_EQ(ExportRealAudio(empty, out.string(), 0, Info(0)), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    const auto ogg = ParseOgg(ReadAll(out));
    ASSERT_TRUE(ogg.has_value());
    EXPECT_GE(ogg->packets.size(), 3u);
}

TEST_F(CompressedExportTest, FullDiskKeepsTheOlderFile) {
    const fs::path old = dir / "old.rm";
    std::ofstream(old) << "older";
    {
        // The disk refuses everything past 2,000 bytes.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The signal for exceeding the limit ends a process by default. With it ignored, the write
        // fails with an error that the export can report.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit low = saved;
        // Only the soft limit is lowered, so it can be raised again without special rights.
        low.rlim_cur = 2000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
        test::CapturedBoxes boxes;
        const int result = ExportRealAudio(*song, old.string(), Length(), Info(0));
        // Limit and handler are restored before the checks, so that neither a failed one nor the
        // test program's own output meets the low limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Couldn't open file " + old.string() + " for writing.");
    }
    EXPECT_EQ(ReadAll(old), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
}

// Tones that sound the whole time, so the file's size follows the bit rate.
class SustainedExportTest : public CompressedExportTest {
  protected:
    // A decay of 1e9 frames is more than six hours at 44100 Hz, so the tones hold their level
    // throughout. Set in the constructor, it is in place before SetUp runs.
    SustainedExportTest() { decayFrames = 1e9; }
};

TEST_F(SustainedExportTest, SizeFollowsTheBitRateAndTheSoundLastsThePerformance) {
    test::CapturedBoxes boxes;
    // The wave export reports success with 0, the compressed one with 1.
    ASSERT_EQ(ExportWave(*song, (dir / "mix.wav").string()), 0);
    // Four bytes to a frame: two channels of 16 bits.
    const uint64_t mixFrames = (fs::file_size(dir / "mix.wav") - kWaveHeaderBytes) / 4;
    for (uint32_t rate : {20000u, 64000u}) {
        const fs::path out = dir / ("s" + std::to_string(rate) + ".rm");
        ASSERT_EQ(ExportRealAudio(*song, out.string(), Length(), Info(SettingIndex(rate, 2))), 1);
        const double seconds = double(mixFrames) / 44100.0;
        // The bytes the bit rate alone would give: ten seconds at 20000 bits are 25000 bytes,
        // which allows files from 17500 to 33500. The extra 1000 leaves room for headers and page
        // overhead, which weigh most in short files.
        const double nominal = seconds * rate / 8.0;
        EXPECT_GT(double(fs::file_size(out)), nominal * 0.7) << rate;
        EXPECT_LT(double(fs::file_size(out)), nominal * 1.3 + 1000) << rate;

        // The sizes are already checked for this rate; only the decoding needs the tool.
        if (std::system("command -v opusdec > /dev/null 2>&1") != 0) continue;
        const fs::path decoded = dir / ("s" + std::to_string(rate) + ".wav");
        const std::string command = "opusdec --quiet --rate 44100 '" + out.string() + "' '" +
                                    decoded.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto wav = ReadAll(decoded);
        ASSERT_GT(wav.size(), 44u);
        // The data chunk is the last one opusdec writes.
        size_t at = 12, data = 0, bytes = 0;
        while (at + 8 <= wav.size()) {
            const size_t n = Le32(wav, at + 4);
            if (std::memcmp(&wav[at], "data", 4) == 0) {
                data = at + 8;
                // The size a chunk states may run past the end of the file, so it is held to the
                // bytes that are there.
                bytes = std::min(n, wav.size() - data);
                break;
            }
            // Chunks start at even offsets, so one of odd size is followed by a padding byte that
            // its size does not count.
            at += 8 + n + (n & 1);
        }
        ASSERT_GT(data, 0u);
        const uint64_t frames = bytes / 4;
        // Short of the mix by at most the piece the encoder never got.
        EXPECT_LE(frames, mixFrames + 8) << rate;
        // The missing piece is 20 ms, or 882 frames at 44100 Hz; the further 8 allow for rounding
        // in the decoder's resampling.
        EXPECT_GE(frames + 882 + 8, mixFrames) << rate;
        int peak = 0;
        for (size_t i = data; i + 1 < data + bytes; i += 2)
            peak = std::max(peak, std::abs(int(int16_t(wav[i] | wav[i + 1] << 8))));
        // A file of the right length could still be silent, so the loudest sample has to be well
        // above zero.
        EXPECT_GT(peak, 5000) << rate;
    }
    if (std::system("command -v opusdec > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "opusdec is not installed; the sizes were checked";
}

}  // namespace
}  // namespace korvan
