/*
 * Recognises a sound file by its opening bytes, maps the type to libsox handler names, and
 * measures the header against the real file length. Detection yields a type code; CheckSoundHeader
 * takes that code, clears the facts and hands the file to one checker. The wave, AIFF, Sun and
 * IRCAM checkers are here, the other formats go to sound_header. A checker fills in where the
 * sound data starts and how many bytes of it are present, or returns an error code with the reason
 * in the facts. Sizes read from the file are widened to 64 bits before any sum, so 32-bit fields
 * cannot wrap.
 */
#include "Engine/audio/sound_file_type.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/audio/sound_error.h"
#include "Engine/audio/sound_header_checks.h"
#include "platform/byte_order.h"

namespace korvan {

namespace {

using sound_header::Damaged;
using sound_header::GetLe64;
using sound_header::Number;
using sound_header::ReadAt;
using sound_header::Refuse;
using sound_header::SaneFormat;
using sound_header::Tag;
constexpr int kMaxChannels = sound_header::kMaxChannels;

// Keeps six significant digits and can show a fraction or an exponent, which a damaged
// floating-point rate may well have.
std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

// The 80-bit extended real of an AIFF "COMM" chunk.
double ExtendedToDouble(const uint8_t* p) {
    // The top bit of the first byte is the sign; the other 15 bits are the exponent, biased by
    // 16383.
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    if (exponent == 0 && mantissa == 0) return 0.0;
    // This exponent marks both infinity and NaN, and both come back as NaN.
    if (exponent == 0x7FFF) return NAN;
    // The mantissa carries its integer bit explicitly, hence the extra 63. For 44100 Hz the
    // exponent field is 0x400E (16398) and the mantissa 0xAC44 shifted up by 48 bits; 16398 -
    // 16383 - 63 = -48 brings it back to 44100.
    double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}

// RIFF or RF64 chunks from offset 12: every chunk before "data" must lie
// inside the file; "data" may run past the end (a recording cut short) and
// is clamped. RF64 keeps the real data length in its "ds64" chunk.
int CheckWav(CFile& file, bool rf64, CSoundHeaderFacts& facts) {
    const uint64_t length = file.GetLength();
    uint64_t pos = 12;
    bool haveFormat = false;
    uint64_t ds64DataBytes = 0;
    uint8_t chunk[8];
    // The ds64 chunk has to come first, at offset 12. Its real data length is the second 64-bit
    // field, after the RIFF size. The position does not move here, so the loop below meets the
    // ds64 chunk again and steps over it like any other.
    if (rf64) {
        uint8_t ds64[24];
        if (!ReadAt(file, pos, chunk, 8) || !Tag(chunk, "ds64") || GetLe32(chunk + 4) < 24 ||
            !ReadAt(file, pos + 8, ds64, 24))
            return Damaged(facts, "an RF64 file without its ds64 chunk");
        ds64DataBytes = GetLe64(ds64 + 8);
    }
    while (ReadAt(file, pos, chunk, 8)) {
        uint64_t size = GetLe32(chunk + 4);
        const uint64_t body = pos + 8;
        // The eight header bytes before body have just been read, so body is at most length and
        // the subtraction cannot wrap.
        const uint64_t left = length - body;
        // libsox's reader takes a zero byte for padding and loses its way, so a
        // chunk must be named in printable letters, as RIFF names them.
        if (!std::all_of(chunk, chunk + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; }))
            return Damaged(facts, "a chunk without a name at byte " + Number(pos));
        if (Tag(chunk, "data")) {
            // The format has to be known before the data, because the walk ends at the data chunk
            // and would never see a later fmt.
            if (!haveFormat) return Damaged(facts, "sound data before the fmt chunk");
            // All ones in the 32-bit field sends the reader to ds64; any other size is taken as it
            // stands, even in an RF64 file.
            if (rf64 && size == 0xFFFFFFFFu) size = ds64DataBytes;
            facts.dataOffset = body;
            // With the data at byte 44 of a 1044-byte file, a declared size of 4000 becomes the
            // 1000 bytes present, and a declared 600 stays 600.
            facts.dataBytes = size < left ? size : left;
            return soundSuccess;
        }
        if (size > left)
            return Damaged(facts, "a " + std::string(reinterpret_cast<const char*>(chunk), 4) +
                                      " chunk runs past the end of the file");
        if (Tag(chunk, "fmt ")) {
            if (int code = sound_header::CheckWaveFormat(file, body, size, facts)) return code;
            haveFormat = true;
        }
        // Chunks start on even offsets: a size of 5 moves on by 6. If the pad byte of the last
        // chunk is absent, the position lands one past the end, the next read fails and the walk
        // ends normally.
        pos = body + size + (size & 1);
    }
    // Reached only when the walk met no data chunk. A missing fmt is reported first, as the more
    // basic damage.
    if (!haveFormat) return Damaged(facts, "no fmt chunk");
    return Refuse(facts, soundNoData, "damaged header: no sound data chunk");
}

// FORM chunks from offset 12: every chunk but the sound data must lie inside
// the file; the sound data may be cut short.
int CheckAiff(CFile& file, bool aifc, CSoundHeaderFacts& facts) {
    const uint64_t length = file.GetLength();
    uint64_t pos = 12;
    // COMM may stand before or after the sound data, so the walk goes on past SSND and both flags
    // are judged at the end.
    bool haveCommon = false, haveData = false;
    uint8_t chunk[8];
    while (ReadAt(file, pos, chunk, 8)) {
        const uint64_t size = GetBe32(chunk + 4);
        const uint64_t body = pos + 8;
        const uint64_t left = length - body;
        if (Tag(chunk, "SSND")) {
            uint8_t offsets[8];
            if (size < 8 || !ReadAt(file, body, offsets, 8))
                return Damaged(facts, "a sound data chunk of " + Number(size) + " bytes");
            // SSND opens with two 32-bit fields, offset and block size, and the samples start the
            // given offset after them. Only the offset is used here.
            const uint64_t skip = GetBe32(offsets);
            const uint64_t declared = size - 8;
            // Reading the two fields proved that left is at least 8, so left - 8 cannot wrap.
            // Testing skip against both the declared and the present bytes keeps the two
            // subtractions below from wrapping as well.
            if (skip > declared || skip > left - 8)
                return Damaged(facts, "the sound data offset lies past its chunk");
            facts.dataOffset = body + 8 + skip;
            // A chunk of 1008 bytes with offset 0 declares 1000 sample bytes; if only 600 bytes of
            // it are in the file, 592 are counted.
            const uint64_t present = left - 8 - skip;
            facts.dataBytes = declared - skip < present ? declared - skip : present;
            haveData = true;
            // A COMM chunk not met by now cannot turn up any more, so such a file is refused
            // below.
            if (size > left) break;  // cut short: nothing follows
        } else {
            if (size > left)
                return Damaged(facts, "a " + std::string(reinterpret_cast<const char*>(chunk), 4) +
                                          " chunk runs past the end of the file");
            if (Tag(chunk, "COMM")) {
                uint8_t common[22];
                // AIFF-C adds a four-byte compression tag behind the 18 bytes that both forms
                // share.
                const size_t need = aifc ? 22 : 18;
                if (size < need || !ReadAt(file, body, common, need))
                    return Damaged(facts, "a COMM chunk of " + Number(size) + " bytes");
                // Channels are at byte 0, bits per sample at 6 and the 80-bit rate at 8; the frame
                // count between them is not used, as the data length comes from SSND.
                facts.channels = GetBe16(common);
                const int bits = GetBe16(common + 6);
                const double rate = ExtendedToDouble(common + 8);
                if (!SaneFormat(facts.channels, rate) || bits < 1 || bits > 64)
                    return Damaged(facts, Number(uint64_t(facts.channels)) + " channels of " +
                                              Number(uint64_t(bits)) + " bits");
                // libsox's reader takes linear and floating-point data only.
                const uint8_t* kind = common + 18;
                const bool floating = Tag(kind, "fl32") || Tag(kind, "FL32") || Tag(kind, "fl64") ||
                                      Tag(kind, "FL64");
                if (aifc && !Tag(kind, "NONE") && !Tag(kind, "twos") && !Tag(kind, "sowt") &&
                    !floating)
                    return Refuse(facts, soundUnsupported,
                                  "codec: AIFF-C compression `" +
                                      std::string(reinterpret_cast<const char*>(kind), 4) +
                                      "', which the sound library cannot decode");
                if (!floating && bits > 32)
                    return Damaged(facts, Number(uint64_t(bits)) + "-bit linear samples");
                haveCommon = true;
            }
        }
        pos = body + size + (size & 1);
    }
    if (!haveCommon) return Damaged(facts, "no COMM chunk");
    return haveData ? soundSuccess
                    : Refuse(facts, soundNoData, "damaged header: no sound data chunk");
}

// Sun/NeXT header: magic, data offset, data size, encoding, rate, channels,
// in the byte order the magic shows.
int CheckSun(CFile& file, CSoundHeaderFacts& facts) {
    uint8_t head[24];
    if (!ReadAt(file, 0, head, 24)) return Damaged(facts, "a Sun/NeXT header cut short");
    // Detection lets through ".snd" and two reversed spellings, so whatever is not ".snd" is read
    // as little-endian.
    const bool bigEndian = Tag(head, ".snd");
    auto field = [&](int at) { return bigEndian ? GetBe32(head + at) : GetLe32(head + at); };
    const uint64_t offset = field(4), declared = field(8);
    facts.sunEncoding = int(field(12));
    const uint32_t rate = field(16), channels = field(20);
    const uint64_t length = file.GetLength();
    // The bytes between the header and the data are read as a comment, so
    // the offset must lie inside the file.
    if (offset < 24 || offset > length)
        return Damaged(facts, "the sound data offset lies outside the file");
    switch (facts.sunEncoding) {
        case 1:
        case 2:
        case 3:
        case 23:
        case 25:
        case 26:
            break;
        default:
            return Damaged(facts, "Sun/NeXT encoding " + Number(uint64_t(facts.sunEncoding)));
    }
    // Channels are compared while still unsigned: 0x80000000 would turn negative as an int and
    // slip under an upper limit.
    if (channels > uint32_t(kMaxChannels) || !SaneFormat(int(channels), rate))
        return Damaged(facts, Number(channels) + " channels at " + Number(rate) + " Hz");
    facts.channels = int(channels);
    facts.dataOffset = offset;
    // The offset check above keeps this from wrapping. In a 1032-byte file with offset 32, 1000
    // bytes are present: a declared 4000 gives 1000, a declared 600 gives 600.
    const uint64_t present = length - offset;
    // All ones means "size unknown": the data runs to the end of the file.
    facts.dataBytes = declared != 0xFFFFFFFFu && declared < present ? declared : present;
    return soundSuccess;
}

// IRCAM header: 1024 bytes, magic, rate (float), channels, packing.
int CheckIrcam(CFile& file, CSoundHeaderFacts& facts) {
    constexpr uint64_t headerBytes = 1024;
    uint8_t head[16];
    if (file.GetLength() < headerBytes || !ReadAt(file, 0, head, 16))
        return Damaged(facts, "an IRCAM header cut short");
    float rate;
    // The bits are assembled as a little-endian integer and then copied into the float, so the
    // result does not depend on the byte order of the machine.
    const uint32_t rateBits = GetLe32(head + 4);
    std::memcpy(&rate, &rateBits, 4);
    const uint32_t channels = GetLe32(head + 8);
    if (channels > uint32_t(kMaxChannels) || !SaneFormat(int(channels), rate))
        return Damaged(facts, Number(channels) + " channels at " + RateText(rate) + " Hz");
    facts.channels = int(channels);
    facts.dataOffset = headerBytes;
    // This header is given no data length to compare with, so everything after the first 1024
    // bytes counts as data; a file of exactly 1024 bytes passes with none.
    facts.dataBytes = file.GetLength() - headerBytes;
    return soundSuccess;
}

}  // namespace

int DetectSoundFileType(const uint8_t* head, size_t count) {
    // The form type that separates AIFF from AIFC, or WAVE from other RIFF files, ends at byte 12.
    if (count < 12) return 0;
    if (Tag(head, ".snd") || Tag(head, "dns.") ||
        (head[0] == 0 && std::memcmp(head + 1, "ds.", 3) == 0))
        return fileTypeSun;
    if (Tag(head, "FORM") && Tag(head + 8, "AIFF")) return fileTypeAiff;
    if (Tag(head, "FORM") && Tag(head + 8, "AIFC")) return fileTypeAifc;
    if (Tag(head, "RIFF") && Tag(head + 8, "WAVE")) return fileTypeWav;
    if (Tag(head, "RF64") && Tag(head + 8, "WAVE")) return fileTypeRf64;
    constexpr uint32_t ircamMagic = 0x1A364;
    // On disk the magic is the bytes 64 A3 01 00.
    if (GetLe32(head) == ircamMagic) return fileTypeIrcam;
    // Stream formats are tried last, once none of the fixed magics above has matched.
    return sound_header::DetectStreamType(head, count);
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

const char* SoundFileReadHandler(int fileType) {
    switch (fileType) {
        case fileTypeAifc:
            return "aiff";  // libsox's AIFF reader takes both
        case fileTypeRf64:
            return "wav";  // libsox's wave reader knows the ds64 chunk
        case fileTypeW64:
            return "w64";
        case fileTypeFlac:
            return "flac";
        case fileTypeVorbis:
            return "vorbis";
        case fileTypeMp3:
            return "mp3";
        case fileTypeOpus:
            return "opus";
        default:
            // Types that read and write under the same name share the writing table. AIFF-C must
            // be caught above, since its writing name "aifc" differs from its reading name. Types
            // in neither table give null.
            return SoundFileTypeHandler(fileType);
    }
}

bool SoundFileIsStream(int fileType) {
    return fileType == fileTypeFlac || fileType == fileTypeVorbis || fileType == fileTypeMp3 ||
           fileType == fileTypeOpus;
}

// These names are for display and must not be passed to libsox as handlers: "ogg vorbis" is read
// by "vorbis". Some types named here have no handler at all.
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
        case fileTypeRf64:
            return "rf64";
        case fileTypeW64:
            return "w64";
        case fileTypeFlac:
            return "flac";
        case fileTypeVorbis:
            return "ogg vorbis";
        case fileTypeMp3:
            return "mp3";
        case fileTypeOpus:
            return "ogg opus";
        case fileTypeOggOther:
            return "ogg";
        default:
            return "";
    }
}

int CheckSoundHeader(CFile& file, int fileType, CSoundHeaderFacts& facts) {
    // Starts from empty facts, so nothing from an earlier file survives in a reused object,
    // whichever way this check ends.
    facts = CSoundHeaderFacts();
    switch (fileType) {
        case fileTypeWav:
            return CheckWav(file, false, facts);
        case fileTypeRf64:
            return CheckWav(file, true, facts);
        case fileTypeW64:
            return sound_header::CheckW64(file, facts);
        case fileTypeAiff:
            return CheckAiff(file, false, facts);
        case fileTypeAifc:
            return CheckAiff(file, true, facts);
        case fileTypeSun:
            return CheckSun(file, facts);
        case fileTypeIrcam:
            return CheckIrcam(file, facts);
        case fileTypeFlac:
            return sound_header::CheckFlac(file, facts);
        case fileTypeVorbis:
        case fileTypeOpus:
        case fileTypeOggOther:
            return sound_header::CheckOgg(file, fileType, facts);
        case fileTypeMp3:
            return sound_header::CheckMp3(file, facts);
        default:
            // Memory, SD2 and RealAudio end up here too, although they have names.
            return Refuse(facts, soundUnsupported, "not a sound file type the studio knows");
    }
}

}  // namespace korvan
