/*
 * Encodes generated sine tones through the PNEngine calls and judges the resulting Ogg Opus files
 * from outside, with a page reader written here and libopus as decoder. EncodeTo takes one PCM
 * buffer through the required order of package init, engine open, stream open, encode calls,
 * closes and release. ReadOgg then turns the file's bytes into packets, ReadTags and Decode work
 * on those packets, and Frequency measures the decoded tone. Other tests cover the settings table,
 * refused calls, stream serials and floating-point flags. Files live in a TempFolder that goes
 * away with its test.
 */
#include "platform/audio_encoder.h"

#include <gtest/gtest.h>
#include <opus.h>
#include <stdlib.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Opus has no 44.1 kHz mode, so input at this rate has to be resampled on the way to the decoder's
// 48 kHz. The length and pitch checks would show a wrong ratio.
constexpr uint32_t kInputRate = 44100;
// Two seconds leave half a second on either side of the window from 0.5 s to 1.5 s that Frequency
// measures.
constexpr double kSeconds = 2.0;

// A file that cannot be opened gives an empty vector and no error, so callers learn of it from
// their later checks on size or packets.
std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a fresh directory for the life of one test. The path stays empty when the directory could
// not be made, which is why tests assert on it before building file names from it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "encoder.XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so pattern must be a
        // writable string and holds the real path afterwards.
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        // Passing an error_code makes remove_all report a file system error there rather than
        // throw, which inside a destructor would end the test program.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
};

// ---- an Ogg reader of the test's own ----

uint32_t OggCrc(const uint8_t* data, size_t size) {
    // Ogg's checksum starts from zero, takes the bits from the top down and has no final
    // inversion, unlike the common zlib CRC-32, so that routine cannot stand in for this one.
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        // A set top bit is shifted out and replaced by the polynomial. For the single byte 0x01
        // the value starts as 0x01000000, reaches 0x80000000 after seven shifts, and the eighth
        // gives 0x04C11DB7.
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The caller must have four readable bytes at p. Each byte is widened before its shift, so a top
// byte of 0x80 or more does not run into the sign bit of an int. The bytes 44 AC 00 00 (hex) give
// 44100.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What ReadOgg gathers: whole packets in file order, with the serial taken from the first page. A
// packet still unfinished when the file ends is not in the list.
struct OggStream {
    std::vector<std::vector<uint8_t>> packets;
    size_t pages = 0;
    uint32_t serial = 0;
    bool firstIsBos = false, lastIsEos = false;
};

// Splits the file into pages (checking capture pattern, CRC, serial and
// sequence) and joins the segments into packets.
OggStream ReadOgg(const std::vector<uint8_t>& file) {
    OggStream out;
    // Kept outside the page loop because a packet may run on into the next page. Resetting it for
    // each page would cut such packets in two.
    std::vector<uint8_t> packet;
    size_t pos = 0;
    uint32_t serial = 0, expectedSeq = 0;
    uint8_t lastType = 0;
    while (pos < file.size()) {
        // A page header has 27 fixed bytes before its segment table. The size test comes first so
        // that memcmp and the field reads below stay inside the file. As pos is below the size,
        // the subtraction cannot wrap.
        if (file.size() - pos < 27 || std::memcmp(&file[pos], "OggS", 4) != 0) {
            ADD_FAILURE() << "no page at " << pos;
            // Without a sound page header or length there is no way to find the next page, so
            // reading stops with what was gathered and lastIsEos stays false. A wrong checksum,
            // serial or sequence number is recorded, but reading goes on.
            return out;
        }
        const uint8_t type = file[pos + 5];
        const uint32_t pageSerial = Le32(&file[pos + 14]), seq = Le32(&file[pos + 18]);
        const uint8_t segments = file[pos + 26];
        if (file.size() - pos < 27u + segments) {
            ADD_FAILURE() << "segment table cut";
            return out;
        }
        size_t bodySize = 0;
        // The body length is the sum of the segment table. Two segments of 255 and 10 bytes make a
        // body of 265 and a page of 27 + 2 + 265 = 294 bytes.
        for (int i = 0; i < segments; ++i) bodySize += file[pos + 27 + size_t(i)];
        const size_t pageSize = 27 + segments + bodySize;
        if (file.size() - pos < pageSize) {
            ADD_FAILURE() << "page body cut";
            return out;
        }
        std::vector<uint8_t> page(file.begin() + long(pos), file.begin() + long(pos + pageSize));
        const uint32_t storedCrc = Le32(&page[22]);
        // The checksum is defined over the page with its own four bytes set to zero. They are
        // cleared in a copy, so the file's bytes stay as read.
        std::memset(&page[22], 0, 4);
        EXPECT_EQ(OggCrc(page.data(), page.size()), storedCrc) << "page " << out.pages;
        if (out.pages == 0) {
            serial = pageSerial;
            out.serial = pageSerial;
            out.firstIsBos = (type & 2) != 0;
        }
        EXPECT_EQ(pageSerial, serial);
        // Pages count up from 0. The expected number goes up once per page whatever was found, so
        // after one lost page every later page is reported too.
        EXPECT_EQ(seq, expectedSeq++);
        size_t body = pos + 27 + segments;
        for (int i = 0; i < segments; ++i) {
            const uint8_t lace = file[pos + 27 + size_t(i)];
            packet.insert(packet.end(), file.begin() + long(body),
                          file.begin() + long(body + lace));
            body += lace;
            // A segment shorter than 255 bytes ends a packet. A 600-byte packet is laced as 255,
            // 255, 90, and one of 510 bytes as 255, 255, 0, where the zero marks the end. The
            // clear() brings the moved-from vector back to a known empty state.
            if (lace < 255) out.packets.push_back(std::move(packet)), packet.clear();
        }
        lastType = type;
        ++out.pages;
        pos += pageSize;
    }
    out.lastIsEos = (lastType & 4) != 0;
    return out;
}

// Tag texts "NAME=value" of an OpusTags packet.
std::vector<std::string> ReadTags(const std::vector<uint8_t>& p) {
    std::vector<std::string> tags;
    // Sixteen bytes are the least a tags packet can have: the 8-byte magic, the vendor length and
    // the tag count. Anything shorter or of another kind gives an empty list.
    if (p.size() < 16 || std::memcmp(p.data(), "OpusTags", 8) != 0) return tags;
    size_t pos = 8;
    const uint32_t vendor = Le32(&p[pos]);
    pos += 4;
    // The length is compared with what is left rather than added to pos, so a huge value cannot
    // wrap past the check. The same form is used for each tag below.
    if (vendor > p.size() - pos) return tags;
    pos += vendor;
    if (p.size() - pos < 4) return tags;
    const uint32_t count = Le32(&p[pos]);
    pos += 4;
    // The count comes from the packet and may be larger than what follows, so the loop also ends
    // when no further length field fits. Tags read up to then are kept.
    for (uint32_t i = 0; i < count && p.size() - pos >= 4; ++i) {
        const uint32_t len = Le32(&p[pos]);
        pos += 4;
        if (len > p.size() - pos) break;
        tags.emplace_back(reinterpret_cast<const char*>(&p[pos]), len);
        pos += len;
    }
    return tags;
}

// ---- the export's way of feeding the engine ----

struct Encoded {
    fs::path path;
    int result = -1;
};

struct Sine {
    double left, right;  // Hz
};

// Makes interleaved 16-bit little-endian stereo, four bytes a frame, so 2 seconds are 88200 frames
// or 352800 bytes. The data is stereo even when a mono setting is tested, so there the engine gets
// two channels and has to write one.
std::vector<uint8_t> SinePcm(Sine sine, double seconds) {
    const size_t frames = size_t(seconds * kInputRate);
    std::vector<uint8_t> pcm(frames * 4);
    for (size_t f = 0; f < frames; ++f) {
        const double t = double(f) / kInputRate;
        // An amplitude of 12000 stays well within the 16-bit range, so the conversion cannot
        // overflow and the tone is not clipped.
        const auto l = int16_t(12000 * std::sin(2 * std::numbers::pi * sine.left * t));
        const auto r = int16_t(12000 * std::sin(2 * std::numbers::pi * sine.right * t));
        pcm[f * 4] = uint8_t(l);
        // Going through uint16_t makes the shift work on the plain bit pattern: -2 becomes 0xFFFE
        // and is stored as FE, FF.
        pcm[f * 4 + 1] = uint8_t(uint16_t(l) >> 8);
        pcm[f * 4 + 2] = uint8_t(r);
        pcm[f * 4 + 3] = uint8_t(uint16_t(r) >> 8);
    }
    return pcm;
}

// Opens a stream for `setting` and hands over `pcm` in calls of the given
// sizes (repeated); a size of 0 uses the engine's own request.
int EncodeTo(const fs::path& path, const PNCompressionSetting& setting,
             const std::vector<uint8_t>& pcm, const std::vector<uint32_t>& callSizes = {0}) {
    // Gives back the first result that is not pnOk, or -1 when the package does not start. After a
    // successful init the release runs whatever happened between, so the next test starts from an
    // uninitialised package.
    PNSettings settings{};
    if (PNEngine_PackageInit(&settings) != pnOk) return -1;
    PNOpenParams open{};
    // The engine checks this size against its own record and refuses others with pnErrBadArgument,
    // so it has to be set before the call.
    open.size = sizeof open;
    open.title = "Night Loop";
    open.author = "Korvan User";
    open.copyright = "Unknown";
    open.outputPath = path.c_str();
    PNHandle engine = 0, stream = 0;
    int result = PNEngine_Open(&engine, &open);
    if (result == pnOk) {
        PNStreamParams params{};
        params.size = sizeof params;
        params.streamKind = 1;
        params.tableEntry[0] = setting.tableEntry[0];
        params.tableEntry[1] = setting.tableEntry[1];
        params.outputPath = path.c_str();
        params.sampleRate = kInputRate;
        params.bitsPerSample = 16;
        params.channels = 2;
        result = PNEngine_OpenStream(engine, &stream, &params);
        // The stream's opening fills in the first request, and each encode call then names the
        // next one in nextBytes.
        uint32_t want = params.bytesPerCall;
        size_t pos = 0, call = 0;
        while (result == pnOk && pos < pcm.size()) {
            // The list is gone through in a circle, so {256, 3, 0} asks for 256, 3, the engine's
            // own size, then 256 again. It must not be empty, since its size is the divisor.
            uint32_t size = callSizes[call++ % callSizes.size()];
            if (size == 0) size = want;
            // The last call gets just what is left of the buffer. With an empty buffer the loop
            // does not run at all, and the stream is opened and closed without audio.
            size = uint32_t(std::min<size_t>(size, pcm.size() - pos));
            PNEncodeCall encode{};
            encode.size = sizeof encode;
            encode.pcm = pcm.data() + pos;
            encode.byteCount = size;
            result = PNEngine_Encode(engine, stream, &encode);
            want = encode.nextBytes;
            pos += size;
        }
        const int closed = PNEngine_CloseStream(engine, stream, 0);
        // A failed close counts only when nothing failed earlier, so the cause is reported rather
        // than its consequence. The close is tried even after a failed open of the stream.
        if (result == pnOk) result = closed;
        PNEngine_Close(engine);
    }
    PNEngine_PackageRelease();
    return result;
}

// A pair that is not in the table gives the first setting, not an error, so a mistyped rate in a
// test would quietly encode with another one. Init and release are paired here, before EncodeTo
// starts its own pair.
const PNCompressionSetting& SettingOf(uint32_t bitRate, uint32_t channels) {
    PNSettings settings{};
    PNEngine_PackageInit(&settings);
    const int index = PNFindSettingIndex(settings, bitRate, channels);
    PNEngine_PackageRelease();
    return settings.settings[index];
}

// Decodes the audio packets at 48 kHz; the pre-skip is dropped.
std::vector<int16_t> Decode(const OggStream& ogg, int channels) {
    std::vector<int16_t> out;
    // The first two packets are the head and the tags, so audio begins with the third. Fewer
    // packets give an empty result.
    if (ogg.packets.size() < 3) return out;
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, channels, &error);
    if (!decoder) return out;
    // The pre-skip sits in bytes 10 and 11 of the head packet, low byte first, and counts samples
    // per channel at 48 kHz whatever the input rate was.
    const uint16_t preSkip = uint16_t(ogg.packets[0][10] | ogg.packets[0][11] << 8);
    // An Opus packet holds at most 120 ms, which is 5760 samples per channel at 48 kHz, so one
    // buffer of this size serves for each packet.
    std::vector<int16_t> frame(5760 * size_t(channels));
    for (size_t i = 2; i < ogg.packets.size(); ++i) {
        const int n = opus_decode(decoder, ogg.packets[i].data(), opus_int32(ogg.packets[i].size()),
                                  frame.data(), 5760, 0);
        EXPECT_GT(n, 0) << "packet " << i;
        // opus_decode returns samples per channel, hence the factor for the interleaved buffer. A
        // negative value is an error code and must not be used as a length.
        if (n > 0) out.insert(out.end(), frame.begin(), frame.begin() + n * channels);
    }
    opus_decoder_destroy(decoder);
    const size_t skip = std::min(out.size(), size_t(preSkip) * size_t(channels));
    // Only the start is trimmed. The page positions are not read, so padding at the end of the
    // last frame stays in the result and the length checks have to allow for it.
    out.erase(out.begin(), out.begin() + long(skip));
    return out;
}

// Rising zero crossings per second of one channel over the middle second.
double Frequency(const std::vector<int16_t>& pcm, int channels, int channel, double rate) {
    const size_t frames = pcm.size() / size_t(channels);
    // The first and last half second are left out, so the codec's start and end do not disturb the
    // count. Shorter audio shrinks the window.
    const size_t from = size_t(rate * 0.5), to = std::min(frames, size_t(rate * 1.5));
    std::vector<double> crossings;
    for (size_t f = from + 1; f < to; ++f) {
        const double a = pcm[(f - 1) * size_t(channels) + size_t(channel)];
        const double b = pcm[f * size_t(channels) + size_t(channel)];
        // The crossing is placed between the two samples by a straight line. With a = -300 and b =
        // 100 the fraction is -300 / -400 = 0.75, so it lies three quarters of the way from frame
        // f - 1 to f.
        if (a < 0 && b >= 0) crossings.push_back(double(f - 1) + a / (a - b));
    }
    if (crossings.size() < 2) return 0;
    // N crossings enclose N - 1 whole periods, so the count less one is divided by the time
    // between the first and the last. With fewer than two there is no period, and the 0 above
    // fails the callers' checks.
    return double(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

// ---- the settings table ----

TEST(AudioEncoderSettings, TableCoversMonoAndStereoRatesWithTheDefault) {
    PNSettings settings{};
    ASSERT_EQ(PNEngine_PackageInit(&settings), pnOk);
    ASSERT_GT(settings.count, 10u);
    std::set<std::string> names;
    std::set<std::pair<uint32_t, uint32_t>> kinds;
    for (uint32_t i = 0; i < settings.count; ++i) {
        const PNCompressionSetting& s = settings.settings[i];
        EXPECT_TRUE(names.insert(s.name).second) << "unique name " << s.name;
        EXPECT_TRUE(kinds.insert({s.bitRate, s.format.channels}).second) << s.name;
        EXPECT_GE(s.bitRate, 16000u);
        EXPECT_LE(s.bitRate, 192000u);
        EXPECT_TRUE(s.format.channels == 1 || s.format.channels == 2) << s.name;
        // These two entries are what EncodeTo copies into the stream's parameters, so they have to
        // agree with the rate and channels shown to the user.
        EXPECT_EQ(s.tableEntry[0], s.bitRate) << s.name;
        EXPECT_EQ(s.tableEntry[1], s.format.channels) << s.name;
        EXPECT_GT(std::strlen(s.description), 0u);
        EXPECT_LE(std::strlen(s.description), 255u);
        const std::string kbps = std::to_string(s.bitRate / 1000) + " Kbps ";
        EXPECT_EQ(std::string(s.name), kbps + (s.format.channels == 1 ? "Mono" : "Stereo"));
        if (i > 0) {
            // Equal neighbours are allowed, because a mono and a stereo setting can share a rate.
            EXPECT_GE(s.bitRate, settings.settings[i - 1].bitRate) << "ordered by rate";
        }
    }
    for (uint32_t rate : {16000u, 192000u}) EXPECT_TRUE(kinds.count({rate, 2})) << rate;
    EXPECT_TRUE(kinds.count({16000, 1}));

    const int index = PNFindSettingIndex(settings, pnDefaultBitRate, pnDefaultChannels);
    EXPECT_EQ(std::string(settings.settings[index].name), "20 Kbps Stereo");
    // The position is pinned as well as the name, so adding a setting ahead of the default fails
    // here.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(PNFindSettingIndex(settings, 12345, 2), 0) << "none: the first";
    EXPECT_EQ(PNEngine_PackageRelease(), pnOk);
}

// ---- encoding ----

struct EncodeCase {
    uint32_t bitRate, channels;
    Sine sine;
    bool checkChannelsApart;  // low rates may share the channels' content
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// EncodeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.bitRate << " bit/s, " << c.channels << " channels, " << c.sine.left << "/"
        << c.sine.right << " Hz";
}

class AudioEncoderStream : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(AudioEncoderStream, OggOpusFileHoldsHeadTagsAndTheSine) {
    const EncodeCase& c = GetParam();
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path path = folder.path / "mix.rm";
    ASSERT_EQ(EncodeTo(path, SettingOf(c.bitRate, c.channels), SinePcm(c.sine, kSeconds)), pnOk);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    const OggStream ogg = ReadOgg(file);
    ASSERT_GE(ogg.packets.size(), 3u);
    EXPECT_TRUE(ogg.firstIsBos);
    EXPECT_TRUE(ogg.lastIsEos);

    const auto& head = ogg.packets[0];
    // Mapping family 0 has no channel table, which makes the head exactly 19 bytes. This is an
    // ASSERT because bytes up to index 18 are read below.
    ASSERT_EQ(head.size(), 19u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 8), "OpusHead");
    EXPECT_EQ(head[8], 1) << "version";
    EXPECT_EQ(head[9], c.channels);
    EXPECT_EQ(Le32(&head[12]), kInputRate) << "the input rate is recorded";
    EXPECT_EQ(head[18], 0) << "mapping family";

    const auto tags = ReadTags(ogg.packets[1]);
    for (const char* expected : {"TITLE=Night Loop", "ARTIST=Korvan User", "COPYRIGHT=Unknown"})
        EXPECT_NE(std::find(tags.begin(), tags.end(), expected), tags.end()) << expected;

    // Constrained variable rate keeps the audio near the rate; the encoder's
    // look-ahead and the last frame's padding add a few per cent.
    size_t audioBytes = 0;
    for (size_t i = 2; i < ogg.packets.size(); ++i) audioBytes += ogg.packets[i].size();
    // At 64000 bit/s two seconds come to 16000 bytes, so the audio may lie between 14400 and
    // 17600. The file limit below is then 16000 * 1.2 + 4096 = 23296 bytes, where the fixed part
    // leaves room for the headers at low rates.
    const double expectedBytes = c.bitRate * kSeconds / 8;
    EXPECT_NEAR(double(audioBytes), expectedBytes, expectedBytes * 0.1);
    // Page overhead is small beside the audio.
    EXPECT_LT(double(file.size()), expectedBytes * 1.2 + 4096);

    const std::vector<int16_t> pcm = Decode(ogg, int(c.channels));
    const double seconds = double(pcm.size()) / c.channels / 48000;
    // The 25 ms allowed are 1200 samples per channel at 48 kHz, room for the end padding that
    // Decode keeps.
    EXPECT_NEAR(seconds, kSeconds, 0.025) << "the length survives resampling";
    if (c.channels == 1) {
        EXPECT_NEAR(Frequency(pcm, 1, 0, 48000), c.sine.left, c.sine.left * 0.01);
    } else {
        EXPECT_NEAR(Frequency(pcm, 2, 0, 48000), c.sine.left, c.sine.left * 0.01);
        if (c.checkChannelsApart) {
            EXPECT_NEAR(Frequency(pcm, 2, 1, 48000), c.sine.right, c.sine.right * 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, AudioEncoderStream,
                         ::testing::Values(EncodeCase{16000, 1, {440, 440}, false},
                                           EncodeCase{20000, 2, {440, 440}, false},
                                           EncodeCase{64000, 2, {440, 660}, true},
                                           EncodeCase{192000, 2, {330, 550}, true}),
                         [](const auto& info) {
                             // Gives names such as 16Mono and 64Stereo. They must be unique within
                             // the suite, so a second case with the same rate and channels needs
                             // something more in its name.
                             return std::to_string(info.param.bitRate / 1000) +
                                    (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

TEST(AudioEncoder, StreamClosedWithoutAudioIsStillAFile) {
    TempFolder folder;
    const fs::path path = folder.path / "empty.rm";
    ASSERT_EQ(EncodeTo(path, SettingOf(20000, 2), {}), pnOk);
    std::ifstream in(path, std::ios::binary);
    // Zeroed first, so a missing or short file compares as zero bytes and fails cleanly instead of
    // reading unset memory.
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "OggS");
}

TEST(AudioEncoder, OddSizedCallsGiveTheSamePackets) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<uint8_t> pcm = SinePcm({440, 660}, 0.5);
    const PNCompressionSetting& setting = SettingOf(64000, 2);
    ASSERT_EQ(EncodeTo(folder.path / "whole.rm", setting, pcm), pnOk);
    // The sizes cut through the 4-byte sample frames: 256 + 3 leaves a frame one byte short, the
    // next call of 1 completes it, and 4097 leaves one byte over. The engine has to carry such
    // remainders from call to call.
    ASSERT_EQ(EncodeTo(folder.path / "odd.rm", setting, pcm, {256, 3, 1, 4097, 2, 0}), pnOk);
    const OggStream whole = ReadOgg(ReadFileBytes(folder.path / "whole.rm"));
    const OggStream odd = ReadOgg(ReadFileBytes(folder.path / "odd.rm"));
    // Keeps the comparison below from passing on two streams that are both empty or cut short.
    ASSERT_GT(whole.packets.size(), 10u);
    // The tags packet carries nothing that changes; the serial numbers differ.
    EXPECT_EQ(whole.packets, odd.packets);
}

// Each file is its own logical stream: files played one after another or
// joined into one physical stream must not share a serial.
TEST(AudioEncoder, EveryFileHasItsOwnStreamSerial) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<uint8_t> pcm = SinePcm({440, 440}, 0.05);
    std::set<uint32_t> serials;
    for (int i = 0; i < 6; ++i) {
        const fs::path path = folder.path / ("take" + std::to_string(i) + ".opus");
        ASSERT_EQ(EncodeTo(path, SettingOf(20000, 2), pcm), pnOk);
        serials.insert(ReadOgg(ReadFileBytes(path)).serial);
    }
    // The set drops repeats, so any serial used twice among the six files makes the size smaller.
    EXPECT_EQ(serials.size(), 6u);
}

TEST(AudioEncoder, FloatingPointFlagsDoNotLeakOut) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<uint8_t> pcm = SinePcm({440, 660}, 0.3);
    const PNCompressionSetting& setting = SettingOf(48000, 2);
    // Built first: making a path may itself raise the inexact flag.
    const fs::path target = folder.path / "a.rm";
    // The flags are sticky, so everything that computes with doubles, such as SinePcm, runs before
    // this line. After it just the engine's work could set one, and the final check counts even
    // the inexact flag.
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_EQ(EncodeTo(target, setting, pcm), pnOk);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST(AudioEncoder, RefusedCallsAndTheOldFile) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    PNHandle engine = 0, stream = 0, second = 0;
    PNOpenParams open{};
    open.size = sizeof open;
    const fs::path target = folder.path / "mix.rm";
    open.outputPath = target.c_str();
    EXPECT_EQ(PNEngine_Open(&engine, &open), pnErrNotInitialised);
    EXPECT_EQ(PNEngine_PackageRelease(), pnErrNotInitialised);

    PNSettings settings{};
    ASSERT_EQ(PNEngine_PackageInit(&settings), pnOk);
    PNOpenParams wrongSize = open;
    wrongSize.size = 52;  // the size of another build's record
    EXPECT_EQ(PNEngine_Open(&engine, &wrongSize), pnErrBadArgument);
    ASSERT_EQ(PNEngine_Open(&engine, &open), pnOk);

    PNStreamParams params{};
    params.size = sizeof params;
    params.streamKind = 1;
    params.tableEntry[0] = 20000;
    params.tableEntry[1] = 2;
    params.sampleRate = kInputRate;
    params.bitsPerSample = 16;
    params.channels = 2;
    struct Bad {
        const char* what;
        PNStreamParams params;
    };
    std::vector<Bad> bad;
    // Each case is a copy of the good parameters with one field changed, so a refusal can be put
    // down to that field alone.
    auto with = [&](const char* what, auto change) {
        PNStreamParams p = params;
        change(p);
        bad.push_back({what, p});
    };
    with("8-bit", [](PNStreamParams& p) { p.bitsPerSample = 8; });
    with("three channels", [](PNStreamParams& p) { p.channels = 3; });
    with("no rate", [](PNStreamParams& p) { p.sampleRate = 0; });
    with("rate too low", [](PNStreamParams& p) { p.tableEntry[0] = 100; });
    with("no channels", [](PNStreamParams& p) { p.tableEntry[1] = 0; });
    with("size", [](PNStreamParams& p) { p.size = 48; });
    for (Bad& b : bad)
        EXPECT_EQ(PNEngine_OpenStream(engine, &stream, &b.params), pnErrBadArgument) << b.what;
    PNStreamParams missing = params;
    const fs::path nowhere = folder.path / "missing" / "mix.rm";
    missing.outputPath = nowhere.c_str();
    // The parent folder does not exist and the engine is expected not to create it. The successful
    // open further down also shows that none of these refusals leaves the engine's stream taken.
    EXPECT_EQ(PNEngine_OpenStream(engine, &stream, &missing), pnErrFileOpen);
    EXPECT_EQ(PNEngine_OpenStream(engine + 1000, &stream, &params), pnErrBadHandle);

    // An existing file stays as it was until the stream closes.
    std::ofstream(target) << "old";
    // These parameters name no output path. The file is still expected at the path given when the
    // engine was opened.
    ASSERT_EQ(PNEngine_OpenStream(engine, &stream, &params), pnOk);
    // A fiftieth of a second: 44100 / 50 = 882 frames of four bytes, or 3528 bytes.
    EXPECT_EQ(params.bytesPerCall, kInputRate / 50 * 4);
    EXPECT_EQ(PNEngine_OpenStream(engine, &second, &params), pnErrStreamOpen);
    const std::vector<uint8_t> pcm = SinePcm({440, 440}, 0.1);
    PNEncodeCall call{};
    call.size = sizeof call;
    call.pcm = pcm.data();
    call.byteCount = uint32_t(pcm.size());
    EXPECT_EQ(PNEngine_Encode(engine, stream + 1000, &call), pnErrBadHandle);
    PNEncodeCall noData = call;
    noData.pcm = nullptr;
    EXPECT_EQ(PNEngine_Encode(engine, stream, &noData), pnErrBadArgument);
    // Succeeds on the same stream after the two refused calls, so a refusal must leave the stream
    // usable.
    ASSERT_EQ(PNEngine_Encode(engine, stream, &call), pnOk);
    EXPECT_EQ(call.nextBytes, params.bytesPerCall);
    EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>({'o', 'l', 'd'}));
    // A last argument other than 0 is refused and the stream stays open, which leaves it for the
    // engine's close to finish.
    EXPECT_EQ(PNEngine_CloseStream(engine, stream, 1), pnErrBadArgument);
    // Closing the engine closes its stream and puts the file in place.
    EXPECT_EQ(PNEngine_Close(engine), pnOk);
    // Closing the engine ended both handles, so the stream's and the engine's are each refused
    // from here on.
    EXPECT_EQ(PNEngine_CloseStream(engine, stream, 0), pnErrBadHandle);
    EXPECT_EQ(PNEngine_Close(engine), pnErrBadHandle);
    EXPECT_EQ(PNEngine_PackageRelease(), pnOk);
    const std::vector<uint8_t> file = ReadFileBytes(target);
    ASSERT_GT(file.size(), 100u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "OggS");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path)) ++entries;
    // The one entry is the finished target. A leftover from the failed opens or from the encoding
    // itself would raise the count.
    EXPECT_EQ(entries, 1u) << "no temporary file left";
}

// ---- a decoder no one here wrote ----

TEST(AudioEncoder, OpusDecoderProgramHearsTheSine) {
    // The shell's command -v fails when the program is not on the path, and the test is then
    // skipped rather than failed.
    if (std::system("command -v opusdec >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "opusdec is not installed";
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path in = folder.path / "mix.rm", out = folder.path / "mix.raw";
    ASSERT_EQ(EncodeTo(in, SettingOf(64000, 2), SinePcm({440, 660}, kSeconds)), pnOk);
    // The paths are the test's own temporary folder; quoted all the same.
    const std::string command =
        "opusdec --quiet --rate 48000 '" + in.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> raw = ReadFileBytes(out);
    std::vector<int16_t> pcm(raw.size() / 2);
    // The raw output is interleaved 16-bit little-endian. The bytes are joined as an int first and
    // then narrowed, so FE, FF becomes 0xFFFE and then -2.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(raw[i * 2] | raw[i * 2 + 1] << 8);
    // Divided by two for the channels, then by the rate asked of opusdec. The tolerances match
    // those used with the library decoder, 1 per cent being 4.4 Hz at 440 Hz.
    EXPECT_NEAR(double(pcm.size()) / 2 / 48000, kSeconds, 0.025);
    EXPECT_NEAR(Frequency(pcm, 2, 0, 48000), 440, 4.4);
    EXPECT_NEAR(Frequency(pcm, 2, 1, 48000), 660, 6.6);
}

}  // namespace
}  // namespace korvan
