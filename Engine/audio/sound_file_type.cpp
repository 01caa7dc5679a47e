#include "Engine/audio/sound_file_type.h"

#include <cmath>
#include <cstring>

#include "Engine/audio/sound_error.h"
#include "platform/byte_order.h"

namespace korvan {

namespace {

bool Tag(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// Reads exactly `count` bytes at `offset`; false when the file holds fewer.
bool ReadAt(CFile& file, uint64_t offset, void* out, size_t count) {
    uint64_t length = file.GetLength();
    if (offset > length || length - offset < count) return false;
    file.Seek(offset);
    return file.Read(out, count) == count;
}

// Largest channel count and rate we take as a real header rather than noise.
constexpr int kMaxChannels = 64;
constexpr double kMaxRate = 10000000.0;

bool SaneFormat(int channels, double rate) {
    return channels >= 1 && channels <= kMaxChannels && std::isfinite(rate) && rate >= 1.0 &&
           rate <= kMaxRate;
}

// The 80-bit extended real of an AIFF "COMM" chunk.
double ExtendedToDouble(const uint8_t* p) {
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    if (exponent == 0 && mantissa == 0) return 0.0;
    if (exponent == 0x7FFF) return NAN;
    double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}

// RIFF chunks from offset 12: every chunk before "data" must lie inside the
// file; "data" may run past the end (a recording cut short) and is clamped.
int CheckWav(CFile& file, CSoundHeaderFacts& facts) {
    const uint64_t length = file.GetLength();
    uint64_t pos = 12;
    bool haveFormat = false;
    uint8_t chunk[8];
    while (ReadAt(file, pos, chunk, 8)) {
        const uint64_t size = GetLe32(chunk + 4);
        const uint64_t body = pos + 8;
        const uint64_t left = length - body;
        if (Tag(chunk, "data")) {
            if (!haveFormat) return soundMalformed;
            facts.dataOffset = body;
            facts.dataBytes = size < left ? size : left;
            return soundSuccess;
        }
        if (size > left) return soundMalformed;
        if (Tag(chunk, "fmt ")) {
            uint8_t fmt[16];
            if (size < 16 || !ReadAt(file, body, fmt, 16)) return soundMalformed;
            facts.wavFormatTag = GetLe16(fmt);
            // The extensible header carries the real tag at the front of its
            // sub-format; libsox writes it for every file above 16 bits.
            constexpr int extensibleTag = 0xFFFE;
            uint8_t subFormat[2];
            if (facts.wavFormatTag == extensibleTag && size >= 40 &&
                ReadAt(file, body + 24, subFormat, 2))
                facts.wavFormatTag = GetLe16(subFormat);
            facts.channels = GetLe16(fmt + 2);
            const uint32_t rate = GetLe32(fmt + 4);
            const int bits = GetLe16(fmt + 14);
            if (facts.wavFormatTag != 1 && facts.wavFormatTag != 6 && facts.wavFormatTag != 7)
                return soundUnsupported;
            if (!SaneFormat(facts.channels, rate)) return soundMalformed;
            if (facts.wavFormatTag == 1 ? (bits < 1 || bits > 32) : bits != 8)
                return soundMalformed;
            haveFormat = true;
        }
        pos = body + size + (size & 1);
    }
    return haveFormat ? soundNoData : soundMalformed;
}

// FORM chunks from offset 12: every chunk but the sound data must lie inside
// the file; the sound data may be cut short.
int CheckAiff(CFile& file, bool aifc, CSoundHeaderFacts& facts) {
    const uint64_t length = file.GetLength();
    uint64_t pos = 12;
    bool haveCommon = false, haveData = false;
    uint8_t chunk[8];
    while (ReadAt(file, pos, chunk, 8)) {
        const uint64_t size = GetBe32(chunk + 4);
        const uint64_t body = pos + 8;
        const uint64_t left = length - body;
        if (Tag(chunk, "SSND")) {
            uint8_t offsets[8];
            if (size < 8 || !ReadAt(file, body, offsets, 8)) return soundMalformed;
            const uint64_t skip = GetBe32(offsets);
            const uint64_t declared = size - 8;
            if (skip > declared || skip > left - 8) return soundMalformed;
            facts.dataOffset = body + 8 + skip;
            const uint64_t present = left - 8 - skip;
            facts.dataBytes = declared - skip < present ? declared - skip : present;
            haveData = true;
            if (size > left) break;  // cut short: nothing follows
        } else {
            if (size > left) return soundMalformed;
            if (Tag(chunk, "COMM")) {
                uint8_t common[22];
                const size_t need = aifc ? 22 : 18;
                if (size < need || !ReadAt(file, body, common, need)) return soundMalformed;
                facts.channels = GetBe16(common);
                const int bits = GetBe16(common + 6);
                const double rate = ExtendedToDouble(common + 8);
                if (!SaneFormat(facts.channels, rate) || bits < 1 || bits > 32)
                    return soundMalformed;
                if (aifc && !Tag(common + 18, "NONE") && !Tag(common + 18, "twos") &&
                    !Tag(common + 18, "sowt"))
                    return soundUnsupported;
                haveCommon = true;
            }
        }
        pos = body + size + (size & 1);
    }
    if (!haveCommon) return soundMalformed;
    return haveData ? soundSuccess : soundNoData;
}

// Sun/NeXT header: magic, data offset, data size, encoding, rate, channels,
// in the byte order the magic shows.
int CheckSun(CFile& file, CSoundHeaderFacts& facts) {
    uint8_t head[24];
    if (!ReadAt(file, 0, head, 24)) return soundMalformed;
    const bool bigEndian = Tag(head, ".snd");
    auto field = [&](int at) { return bigEndian ? GetBe32(head + at) : GetLe32(head + at); };
    const uint64_t offset = field(4), declared = field(8);
    facts.sunEncoding = int(field(12));
    const uint32_t rate = field(16), channels = field(20);
    const uint64_t length = file.GetLength();
    // The bytes between the header and the data are read as a comment, so
    // the offset must lie inside the file.
    if (offset < 24 || offset > length) return soundMalformed;
    switch (facts.sunEncoding) {
        case 1:
        case 2:
        case 3:
        case 23:
        case 25:
        case 26:
            break;
        default:
            return soundMalformed;
    }
    if (channels > uint32_t(kMaxChannels) || !SaneFormat(int(channels), rate))
        return soundMalformed;
    facts.channels = int(channels);
    facts.dataOffset = offset;
    const uint64_t present = length - offset;
    // All ones means "size unknown": the data runs to the end of the file.
    facts.dataBytes = declared != 0xFFFFFFFFu && declared < present ? declared : present;
    return soundSuccess;
}

// IRCAM header: 1024 bytes, magic, rate (float), channels, packing.
int CheckIrcam(CFile& file, CSoundHeaderFacts& facts) {
    constexpr uint64_t headerBytes = 1024;
    uint8_t head[16];
    if (file.GetLength() < headerBytes || !ReadAt(file, 0, head, 16)) return soundMalformed;
    float rate;
    const uint32_t rateBits = GetLe32(head + 4);
    std::memcpy(&rate, &rateBits, 4);
    const uint32_t channels = GetLe32(head + 8);
    if (channels > uint32_t(kMaxChannels) || !SaneFormat(int(channels), rate))
        return soundMalformed;
    facts.channels = int(channels);
    facts.dataOffset = headerBytes;
    facts.dataBytes = file.GetLength() - headerBytes;
    return soundSuccess;
}

}  // namespace

int DetectSoundFileType(const uint8_t* head, size_t count) {
    if (count < 12) return 0;
    if (Tag(head, ".snd") || Tag(head, "dns.") ||
        (head[0] == 0 && std::memcmp(head + 1, "ds.", 3) == 0))
        return fileTypeSun;
    if (Tag(head, "FORM") && Tag(head + 8, "AIFF")) return fileTypeAiff;
    if (Tag(head, "FORM") && Tag(head + 8, "AIFC")) return fileTypeAifc;
    if (Tag(head, "RIFF") && Tag(head + 8, "WAVE")) return fileTypeWav;
    constexpr uint32_t ircamMagic = 0x1A364;
    if (GetLe32(head) == ircamMagic) return fileTypeIrcam;
    return 0;
}

const char* SoundFileTypeHandler(int fileType) {
    switch (fileType) {
        case fileTypeAiff:
            return "aiff";
        case fileTypeWav:
            return "wav";
        case fileTypeSun:
            return "au";
        case fileTypeIrcam:
            return "sf";
        case fileTypeAifc:
            return "aifc";
        default:
            return nullptr;
    }
}

const char* SoundFileTypeName(int fileType) {
    switch (fileType) {
        case fileTypeAiff:
            return "aiff";
        case fileTypeWav:
            return "wav";
        case fileTypeSun:
            return "au";
        case fileTypeIrcam:
            return "sf";
        case fileTypeAifc:
            return "aifc (uncompressed)";
        case fileTypeMemory:
            return "mem";
        case fileTypeSd2:
            return "sd2";
        case fileTypeRealAudio:
            return "ra";
        default:
            return "";
    }
}

int CheckSoundHeader(CFile& file, int fileType, CSoundHeaderFacts& facts) {
    facts = CSoundHeaderFacts();
    switch (fileType) {
        case fileTypeWav:
            return CheckWav(file, facts);
        case fileTypeAiff:
            return CheckAiff(file, false, facts);
        case fileTypeAifc:
            return CheckAiff(file, true, facts);
        case fileTypeSun:
            return CheckSun(file, facts);
        case fileTypeIrcam:
            return CheckIrcam(file, facts);
        default:
            return soundUnsupported;
    }
}

}  // namespace korvan
