// The "fmt " chunk of wave, RF64 and Wave64 files: the format tags libsox
// decodes, and for each the sample sizes and block layouts it can take.
#include <cstdio>

#include "Engine/audio/sound_error.h"
#include "Engine/audio/sound_header_checks.h"
#include "platform/byte_order.h"

namespace korvan::sound_header {

namespace {

// Wave format tags libsox reads, and the names of some it does not.
enum WaveTag : int {
    tagPcm = 1,
    tagMsAdpcm = 2,
    tagFloat = 3,
    tagAlaw = 6,
    tagUlaw = 7,
    tagImaAdpcm = 0x11,
    tagGsm = 0x31,
    tagExtensible = 0xFFFE,
};

std::string WaveCodecName(int tag) {
    switch (tag) {
        case 0x50:
            return "MPEG audio";
        case 0x55:
            return "MP3";
        case 0x92:
        case 0x2000:
            return "AC-3";
        case 0xFF:
        case 0x1610:
            return "AAC";
        case 0x161:
        case 0x162:
        case 0x163:
            return "Windows Media Audio";
        case tagExtensible:
            return "an extensible format without its sub-format";
        default: {
            char text[40];
            std::snprintf(text, sizeof text, "wave format tag 0x%04X", unsigned(tag));
            return text;
        }
    }
}

// A block of MS or IMA ADPCM must hold the samples its header promises, so
// that no decoder reads past a block.
int CheckAdpcm(CFile& file, uint64_t body, uint64_t size, int tag, int channels, int blockAlign,
               CSoundHeaderFacts& facts) {
    uint8_t extra[6];
    if (size < 20 || !ReadAt(file, body + 16, extra, size >= 22 ? 6 : 4))
        return Damaged(facts, "an ADPCM fmt chunk too short for its block layout");
    const uint64_t samplesPerBlock = GetLe16(extra + 2);
    const uint64_t ch = uint64_t(channels);
    uint64_t blockBytes = 0;
    if (tag == tagMsAdpcm) {
        // Seven header bytes per channel, then 4-bit samples after the first two.
        constexpr uint64_t kMinCoefficients = 7, kMaxCoefficients = 256;
        const uint64_t coefficients = size >= 22 ? GetLe16(extra + 4) : 0;
        if (samplesPerBlock < 2 || coefficients < kMinCoefficients ||
            coefficients > kMaxCoefficients || size < 22 + 4 * coefficients)
            return Damaged(facts, "an MS ADPCM fmt chunk with a broken coefficient table");
        blockBytes = 7 * ch + ((samplesPerBlock - 2) * ch * 4 + 7) / 8;
    } else {
        // Four header bytes per channel, then 4-bit samples in 4-byte words.
        if (samplesPerBlock < 1)
            return Damaged(facts, "an IMA ADPCM fmt chunk with no samples per block");
        blockBytes = 4 * ch + (samplesPerBlock - 1 + 7) / 8 * 4 * ch;
    }
    if (blockAlign < 1 || blockBytes > uint64_t(blockAlign))
        return Damaged(facts, Number(samplesPerBlock) + " samples per block do not fit in " +
                                  Number(uint64_t(blockAlign)) + "-byte blocks");
    return soundSuccess;
}

}  // namespace

int CheckWaveFormat(CFile& file, uint64_t body, uint64_t size, CSoundHeaderFacts& facts) {
    uint8_t fmt[16];
    if (size < 16 || !ReadAt(file, body, fmt, 16))
        return Damaged(facts, "a fmt chunk of " + Number(size) + " bytes");
    facts.wavFormatTag = GetLe16(fmt);
    // The extensible header carries the real tag at the front of its
    // sub-format; libsox writes it for every file above 16 bits.
    uint8_t subFormat[2];
    if (facts.wavFormatTag == tagExtensible && size >= 40 && ReadAt(file, body + 24, subFormat, 2))
        facts.wavFormatTag = GetLe16(subFormat);
    facts.channels = GetLe16(fmt + 2);
    const uint32_t rate = GetLe32(fmt + 4);
    const int blockAlign = GetLe16(fmt + 12);
    const int bits = GetLe16(fmt + 14);
    const int tag = facts.wavFormatTag;
    switch (tag) {
        case tagPcm:
        case tagFloat:
        case tagAlaw:
        case tagUlaw:
        case tagMsAdpcm:
        case tagImaAdpcm:
        case tagGsm:
            break;
        default:
            return Refuse(
                facts, soundUnsupported,
                "codec: " + WaveCodecName(tag) + ", which the sound library cannot decode");
    }
    if (!SaneFormat(facts.channels, rate))
        return Damaged(facts,
                       Number(uint64_t(facts.channels)) + " channels at " + Number(rate) + " Hz");
    bool bitsFit = true;
    switch (tag) {
        case tagPcm:
            bitsFit = bits >= 1 && bits <= 32;
            break;
        case tagFloat:
            bitsFit = bits == 32 || bits == 64;
            break;
        case tagAlaw:
        case tagUlaw:
            bitsFit = bits == 8;
            break;
        case tagMsAdpcm:
        case tagImaAdpcm:
            bitsFit = bits == 4;
            break;
        default:  // GSM below
            break;
    }
    if (!bitsFit)
        return Damaged(facts, Number(uint64_t(bits)) + "-bit samples in " + WaveCodecName(tag));
    if (tag == tagMsAdpcm || tag == tagImaAdpcm)
        return CheckAdpcm(file, body, size, tag, facts.channels, blockAlign, facts);
    if (tag == tagGsm) {
        if (facts.channels != 1)
            return Refuse(facts, soundUnsupported,
                          "channels: GSM 6.10 wave files are mono, this one has " +
                              Number(uint64_t(facts.channels)));
        // Two 160-sample frames in 65 bytes, the only layout there is.
        uint8_t extra[4];
        constexpr int kGsmBlockBytes = 65, kGsmBlockSamples = 320;
        if (bits != 0 || blockAlign != kGsmBlockBytes || size < 20 ||
            !ReadAt(file, body + 16, extra, 4) || GetLe16(extra + 2) != kGsmBlockSamples)
            return Damaged(facts, "a GSM 6.10 fmt chunk with another block layout");
    }
    return soundSuccess;
}

}  // namespace korvan::sound_header
