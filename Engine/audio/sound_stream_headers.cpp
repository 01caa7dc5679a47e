// Detection and header checks of Wave64, FLAC, Ogg and MPEG audio files:
// enough of each header is read to know the codec, the channels and the
// rate, and that what the decoder will walk first lies inside the file.
#include <array>
#include <cstdio>
#include <vector>

#include "Engine/audio/sound_error.h"
#include "Engine/audio/sound_header_checks.h"
#include "platform/byte_order.h"

namespace korvan::sound_header {

namespace {

// The GUIDs of a Wave64 file: "riff", "wave", "fmt " and "data" chunks.
constexpr uint8_t kW64Riff[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                  0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                  0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

bool W64Guid(const uint8_t* p, const char* tag) {
    return Tag(p, tag) && std::memcmp(p + 4, kW64Tail, sizeof kW64Tail) == 0;
}

// One MPEG audio frame header.
struct MpegFrame {
    uint64_t bytes = 0;
    int rate = 0;
    int channels = 0;
};

bool ParseMpegFrame(const uint8_t* h, MpegFrame& frame) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int version = (h[1] >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = (h[1] >> 1) & 3;    // 3 layer I, 2 layer II, 1 layer III
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int emphasis = h[3] & 3;
    constexpr int kReservedEmphasis = 2;  // the decoder skips such frames byte by byte
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        emphasis == kReservedEmphasis)
        return false;
    static constexpr int kRates[3] = {44100, 48000, 32000};
    static constexpr int kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2, I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2, II/III
    };
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const uint64_t bitrate = uint64_t(kBitrates[table][bitrateIndex]) * 1000;
    frame.rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const uint64_t padding = (h[2] >> 1) & 1;
    const uint64_t rate = uint64_t(frame.rate);
    if (layer == 3)
        frame.bytes = (12 * bitrate / rate + padding) * 4;
    else if (layer == 1 && !mpeg1)
        frame.bytes = 72 * bitrate / rate + padding;
    else
        frame.bytes = 144 * bitrate / rate + padding;
    frame.channels = (h[3] >> 6) == 3 ? 1 : 2;
    return frame.bytes >= 4;
}

// The size of an ID3v2 tag at `p` (header and footer counted); 0 when none.
uint64_t Id3Size(const uint8_t* p) {
    if (std::memcmp(p, "ID3", 3) != 0) return 0;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;  // not a sync-safe size
    const uint64_t body = uint64_t(p[6]) << 21 | uint64_t(p[7]) << 14 | uint64_t(p[8]) << 7 | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

// Where the audio starts after any ID3v2 tags; false when a tag runs past
// the end of the file.
bool SkipId3(CFile& file, uint64_t& start) {
    start = 0;
    uint8_t head[10];
    while (ReadAt(file, start, head, sizeof head)) {
        const uint64_t size = Id3Size(head);
        if (!size) return true;
        if (size > file.GetLength() - start) return false;
        start += size;
    }
    return true;
}

// The codec of an Ogg stream from the first packet of its first page.
int OggCodec(const uint8_t* packet, size_t count, std::string& name) {
    if (count >= 7 && std::memcmp(packet, "\x01vorbis", 7) == 0) return fileTypeVorbis;
    if (count >= 8 && std::memcmp(packet, "OpusHead", 8) == 0) return fileTypeOpus;
    if (count >= 5 && std::memcmp(packet,
                                  "\x7F"
                                  "FLAC",
                                  5) == 0)
        name = "FLAC in Ogg";
    else if (count >= 8 && std::memcmp(packet, "Speex   ", 8) == 0)
        name = "Speex";
    else if (count >= 7 && std::memcmp(packet, "\x80theora", 7) == 0)
        name = "Theora video";
    else
        name = "an unknown Ogg codec";
    return fileTypeOggOther;
}

// The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection), taken with
// its own CRC field as zeros.
uint32_t OggCrc(const std::vector<uint8_t>& page) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

// The pages that carry a stream's `packets` header packets must be whole
// and undamaged: libsox's Vorbis reader loses memory each time the decoder
// refuses its headers, so a damaged file never gets that far.
int CheckOggHeaderPages(CFile& file, int packets, CSoundHeaderFacts& facts) {
    const uint64_t length = file.GetLength();
    uint64_t pos = 0;
    uint32_t serial = 0;
    int complete = 0;
    for (int pageNumber = 0; complete < packets; ++pageNumber) {
        uint8_t head[27];
        if (!ReadAt(file, pos, head, sizeof head) || !Tag(head, "OggS") || head[4] != 0)
            return Damaged(facts, "the Ogg stream's headers end early");
        const size_t segments = head[26];
        std::vector<uint8_t> page(head, head + sizeof head);
        page.resize(sizeof head + segments);
        if (!ReadAt(file, pos + sizeof head, page.data() + sizeof head, segments))
            return Damaged(facts, "an Ogg page cut short");
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += page[sizeof head + i];
        if (body > length - pos - page.size()) return Damaged(facts, "an Ogg page cut short");
        const size_t bodyAt = page.size();
        page.resize(bodyAt + body);
        if (!ReadAt(file, pos + bodyAt, page.data() + bodyAt, body))
            return Damaged(facts, "an Ogg page cut short");
        if (OggCrc(page) != GetLe32(page.data() + 22))
            return Damaged(facts, "an Ogg page whose checksum is wrong");
        if (pageNumber == 0) serial = GetLe32(page.data() + 14);
        if (GetLe32(page.data() + 14) == serial)
            for (size_t i = 0; i < segments; ++i)
                if (page[sizeof head + i] < 255) ++complete;
        pos += page.size();
    }
    return soundSuccess;
}

// Whether a FLAC metadata block of `type` at `body` holds what its type
// needs: the lengths inside a comment or picture block stay inside it.
bool FlacBlockHolds(CFile& file, int type, uint64_t body, uint64_t size) {
    enum {
        streamInfo = 0,
        padding = 1,
        application = 2,
        seekTable = 3,
        comments = 4,
        cueSheet = 5,
        picture = 6
    };
    constexpr uint64_t kSeekPointBytes = 18;
    std::vector<uint8_t> b(static_cast<size_t>(size));
    if (size && !ReadAt(file, body, b.data(), b.size())) return false;
    uint64_t at = 0;
    auto take32 = [&](bool littleEndian, uint64_t& value) {
        if (size - at < 4) return false;
        value = littleEndian ? GetLe32(b.data() + at) : GetBe32(b.data() + at);
        at += 4;
        return true;
    };
    auto skip = [&](uint64_t bytes) {
        if (size - at < bytes) return false;
        at += bytes;
        return true;
    };
    uint64_t n = 0, count = 0;
    switch (type) {
        case padding:
        case application:
        case cueSheet:
            return type != application || size >= 4;
        case seekTable:
            return size % kSeekPointBytes == 0;
        case comments:
            if (!take32(true, n) || !skip(n) || !take32(true, count)) return false;
            for (uint64_t i = 0; i < count; ++i)
                if (!take32(true, n) || !skip(n)) return false;
            return true;
        case picture:
            // Type, MIME type, description, four sizes, then the picture.
            return take32(false, n) && take32(false, n) && skip(n) && take32(false, n) && skip(n) &&
                   skip(16) && take32(false, n) && skip(n);
        case streamInfo:
        default:
            return false;  // a second stream information block, or a reserved type
    }
}

}  // namespace

int DetectStreamType(const uint8_t* head, size_t count) {
    if (count >= 40 && std::memcmp(head, kW64Riff, 16) == 0 && W64Guid(head + 24, "wave"))
        return fileTypeW64;
    if (Tag(head, "fLaC")) return fileTypeFlac;
    if (Tag(head, "OggS") && count >= 28) {
        const size_t segments = head[26];
        std::string name;
        if (27 + segments < count)
            return OggCodec(head + 27 + segments, count - 27 - segments, name);
        return fileTypeOggOther;
    }
    MpegFrame frame;
    // Tags come in front of MPEG audio and, less often, of FLAC: the check
    // looks behind them.
    if (count >= 10 && Id3Size(head)) return fileTypeMp3;
    if (count >= 4 && ParseMpegFrame(head, frame)) return fileTypeMp3;
    return 0;
}

// Wave64: GUID-named chunks with 64-bit sizes that count their own 24-byte
// header, each starting on an 8-byte boundary.
int CheckW64(CFile& file, CSoundHeaderFacts& facts) {
    const uint64_t length = file.GetLength();
    constexpr uint64_t kChunkHeader = 24;
    uint64_t pos = 40;
    bool haveFormat = false;
    uint8_t chunk[kChunkHeader];
    while (ReadAt(file, pos, chunk, sizeof chunk)) {
        const uint64_t size = GetLe64(chunk + 16);
        if (size < kChunkHeader)
            return Damaged(facts, "a Wave64 chunk of " + Number(size) + " bytes");
        const uint64_t body = pos + kChunkHeader;
        const uint64_t bodySize = size - kChunkHeader;
        const uint64_t left = length - body;
        if (W64Guid(chunk, "data")) {
            if (!haveFormat) return Damaged(facts, "sound data before the fmt chunk");
            facts.dataOffset = body;
            facts.dataBytes = bodySize < left ? bodySize : left;
            return soundSuccess;
        }
        if (bodySize > left) return Damaged(facts, "a Wave64 chunk runs past the end of the file");
        if (W64Guid(chunk, "fmt ")) {
            if (int code = CheckWaveFormat(file, body, bodySize, facts)) return code;
            haveFormat = true;
        }
        pos = body + bodySize;
        pos += (8 - pos % 8) % 8;
    }
    if (!haveFormat) return Damaged(facts, "no fmt chunk");
    return Refuse(facts, soundNoData, "damaged header: no sound data chunk");
}

// Native FLAC: the stream information block first, then metadata blocks
// that must all lie inside the file, then the audio frames.
int CheckFlac(CFile& file, CSoundHeaderFacts& facts) {
    uint64_t start = 0;
    if (!SkipId3(file, start)) return Damaged(facts, "an ID3 tag runs past the end of the file");
    uint8_t head[8];
    uint8_t info[34];
    if (!ReadAt(file, start, head, sizeof head) || !Tag(head, "fLaC"))
        return Damaged(facts, "no FLAC stream marker");
    if ((head[4] & 0x7F) != 0 || GetBe32(head + 4) % 0x1000000 != 34 ||
        !ReadAt(file, start + 8, info, sizeof info))
        return Damaged(facts, "no FLAC stream information block");
    const uint32_t rate = uint32_t(info[10]) << 12 | uint32_t(info[11]) << 4 | info[12] >> 4;
    facts.channels = ((info[12] >> 1) & 7) + 1;
    const int bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
    if (!SaneFormat(facts.channels, rate) || bits < 4)
        return Damaged(facts, Number(uint64_t(facts.channels)) + " channels of " +
                                  Number(uint64_t(bits)) + " bits at " + Number(rate) + " Hz");
    // libsox's FLAC reader takes whole bytes of up to three.
    if (bits != 8 && bits != 16 && bits != 24)
        return Refuse(
            facts, soundUnsupported,
            "codec: " + Number(uint64_t(bits)) + "-bit FLAC, which the sound library cannot read");
    const uint64_t length = file.GetLength();
    uint64_t pos = start + 4;
    uint8_t block[4];
    for (bool first = true;; first = false) {
        if (!ReadAt(file, pos, block, sizeof block))
            return Damaged(facts, "FLAC metadata cut short");
        const uint64_t size = GetBe32(block) & 0xFFFFFF;
        pos += 4;
        if (size > length - pos) return Damaged(facts, "a FLAC metadata block runs past the end");
        // libsox's FLAC reader loses memory whenever the decoder refuses the
        // metadata, so every block the decoder parses is checked here.
        if (!first && !FlacBlockHolds(file, block[0] & 0x7F, pos, size))
            return Damaged(facts, "a FLAC metadata block that does not hold together");
        pos += size;
        if (block[0] & 0x80) break;  // the last metadata block
    }
    facts.dataOffset = pos;
    facts.dataBytes = length - pos;
    if (facts.dataBytes == 0) return Refuse(facts, soundNoData, "no audio frames");
    return soundSuccess;
}

// Ogg: the first page must be a whole beginning-of-stream page whose first
// packet names the codec.
int CheckOgg(CFile& file, int fileType, CSoundHeaderFacts& facts) {
    uint8_t page[27];
    if (!ReadAt(file, 0, page, sizeof page) || !Tag(page, "OggS") || page[4] != 0 ||
        !(page[5] & 0x02))
        return Damaged(facts, "no Ogg stream start");
    const size_t segments = page[26];
    uint8_t lacing[255];
    if (!ReadAt(file, 27, lacing, segments)) return Damaged(facts, "an Ogg page cut short");
    size_t packetBytes = 0;
    for (size_t i = 0; i < segments; ++i) {
        packetBytes += lacing[i];
        if (lacing[i] < 255) break;
    }
    uint8_t packet[19] = {};
    const size_t want = packetBytes < sizeof packet ? packetBytes : sizeof packet;
    if (!ReadAt(file, 27 + segments, packet, want)) return Damaged(facts, "an Ogg page cut short");
    std::string name;
    const int codec = OggCodec(packet, want, name);
    if (codec == fileTypeOggOther)
        return Refuse(facts, soundUnsupported,
                      "codec: " + name + ", which the sound library cannot decode");
    if (codec != fileType) facts.realType = codec;  // first packet beyond the detected bytes
    uint32_t rate = 0;
    if (codec == fileTypeVorbis) {
        // Version, channels, rate.
        if (want < 16 || GetLe32(packet + 7) != 0) return Damaged(facts, "a Vorbis header");
        facts.channels = packet[11];
        rate = GetLe32(packet + 12);
    } else {
        // Opus decodes at 48 kHz whatever rate the input had.
        if (want < 19) return Damaged(facts, "an Opus header");
        facts.channels = packet[9];
        rate = 48000;
    }
    if (!SaneFormat(facts.channels, rate))
        return Damaged(facts,
                       Number(uint64_t(facts.channels)) + " channels at " + Number(rate) + " Hz");
    // Vorbis has three header packets, Opus two.
    if (int code = CheckOggHeaderPages(file, codec == fileTypeVorbis ? 3 : 2, facts)) return code;
    facts.dataOffset = 0;
    facts.dataBytes = file.GetLength();
    return soundSuccess;
}

// MPEG audio: after any ID3v2 tags, frame after frame to the end of the
// file, where a cut last frame, an ID3v1 tag or an APE tag may stand. libsox's
// reader moves what is left of its buffer with an overlapping copy when a
// frame stops short of where the next one starts, so no gap is let through
// (and the reader is given the whole frames alone, audio_object_file_in.cpp).
int CheckMp3(CFile& file, CSoundHeaderFacts& facts) {
    uint64_t start = 0;
    if (!SkipId3(file, start)) return Damaged(facts, "an ID3 tag runs past the end of the file");
    uint8_t head[8];
    if (!ReadAt(file, start, head, 4)) return Refuse(facts, soundNoData, "no audio frames");
    if (Tag(head, "fLaC")) {
        facts.realType = fileTypeFlac;
        return CheckFlac(file, facts);
    }
    MpegFrame first;
    if (!ParseMpegFrame(head, first)) return Damaged(facts, "no MPEG audio frame after the tag");
    const uint64_t length = file.GetLength();
    uint64_t pos = start;
    MpegFrame frame;
    while (pos + 4 <= length) {
        if (!ReadAt(file, pos, head, 4)) break;
        if (ParseMpegFrame(head, frame)) {
            pos += frame.bytes;
            if (pos <= length) facts.wholeFramesEnd = pos;
            continue;
        }
        const uint64_t left = length - pos;
        constexpr uint64_t kId3v1Bytes = 128;
        if (Tag(head, "TAG\0") || (std::memcmp(head, "TAG", 3) == 0 && left <= kId3v1Bytes)) break;
        if (left >= 8 && ReadAt(file, pos, head, 8) && std::memcmp(head, "APETAGEX", 8) == 0) break;
        return Damaged(facts, "MPEG audio frames that do not follow one another (at byte " +
                                  Number(pos) + ")");
    }
    if (facts.wholeFramesEnd <= start) return Refuse(facts, soundNoData, "no whole audio frame");
    facts.channels = first.channels;
    facts.dataOffset = start;
    facts.dataBytes = facts.wholeFramesEnd - start;
    return soundSuccess;
}

}  // namespace korvan::sound_header
