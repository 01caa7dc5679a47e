/*
 * Sound files are built byte by byte in memory, and the tests check what is made of them: the type
 * told from the first bytes, the reader and display name that go with a type, and the verdict on a
 * header. For the header tests, small builders produce chunks, a container builder joins them
 * behind a RIFF or FORM header, and Check passes the result to CheckSoundHeader. That call returns
 * 0 or an error code and fills a CSoundHeaderFacts with where the audio lies. Builders take the
 * declared size apart from the bytes really written, or write a fixed body under a false count, so
 * that one table row can hold a header that lies about its file.
 */
#include "Engine/audio/sound_file_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/audio/sound_error.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;

// The first bytes of a file padded with a ramp to the detection length.
std::vector<uint8_t> Head(Bytes start) {
    while (start.data.size() < kSoundDetectBytes) start.u8(uint8_t(start.data.size() * 7));
    // `start` is a copy, so the const table row it came from keeps its short marker. The ramp
    // follows the position: after an 8-byte marker the first filler byte is 8 * 7 = 56. A start
    // already at the detection length comes back as it is.
    return start.data;
}

TEST(SoundFileDetect, TypeFromTheFirstBytes) {
    struct Case {
        const char* name;
        Bytes head;
        int type;
    };
    // Type 0 means no type was recognised. Those rows mostly spoil one detail of a good marker:
    // another form name after RIFF or FORM, the bytes in the other order, or the magic four bytes
    // late. In the MPEG pair the third byte goes from 0x90 to 0x9C, which sets both sample rate
    // bits, a reserved value. The Ogg rows put 26 bytes before the segment count and one segment
    // length after it, so the codec's own marker starts at byte 28.
    const Case cases[] = {
        {"sun", Bytes().text(".snd").u32(0), fileTypeSun},
        {"sun swapped", Bytes().text("dns.").u32(0), fileTypeSun},
        {"sun zero-led", Bytes().u8(0).text("ds.").u32(0), fileTypeSun},
        {"aiff", Bytes().text("FORM").u32(100).text("AIFF"), fileTypeAiff},
        {"aifc", Bytes().text("FORM").u32(100).text("AIFC"), fileTypeAifc},
        {"wav", Bytes().text("RIFF").u32(100).text("WAVE"), fileTypeWav},
        {"ircam", Bytes().u32(0x1A364).u32(0), fileTypeIrcam},
        {"rf64", Bytes().text("RF64").u32(0xFFFFFFFF).text("WAVE"), fileTypeRf64},
        {"wave64",
         Bytes()
             .raw({0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04,
                   0xC1, 0x00, 0x00})
             .u32(200)
             .u32(0)
             .raw({0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F,
                   0x8E, 0xDB, 0x8A}),
         fileTypeW64},
        {"flac", Bytes().text("fLaC").u32(0x22000000), fileTypeFlac},
        {"ogg vorbis", Bytes().text("OggS").zeros(22).u8(1).u8(30).u8(1).text("vorbis"),
         fileTypeVorbis},
        {"ogg opus", Bytes().text("OggS").zeros(22).u8(1).u8(19).text("OpusHead"), fileTypeOpus},
        {"flac in ogg", Bytes().text("OggS").zeros(22).u8(1).u8(51).u8(0x7F).text("FLAC"),
         fileTypeOggOther},
        {"mpeg layer III", Bytes().raw({0xFF, 0xFB, 0x90, 0x64}), fileTypeMp3},
        {"id3 tag", Bytes().text("ID3").raw({4, 0, 0, 0, 0, 0, 10}), fileTypeMp3},
        {"mpeg reserved rate", Bytes().raw({0xFF, 0xFB, 0x9C, 0x64}), 0},
        {"riff not wave", Bytes().text("RIFF").u32(100).text("AVI "), 0},
        {"form not aiff", Bytes().text("FORM").u32(100).text("8SVX"), 0},
        {"ircam other order", Bytes().raw({0x00, 0x01, 0xA3, 0x64}).u32(0), 0},
        {"sun magic late", Bytes().u32(0).text(".snd"), 0},
        {"raw pcm", Bytes().u32(0x12345678).u32(0x9ABCDEF0), 0},
    };
    for (const Case& c : cases) {
        const auto head = Head(c.head);
        EXPECT_EQ(DetectSoundFileType(head.data(), head.size()), c.type) << c.name;
    }
}

TEST(SoundFileDetect, HandlersAndNames) {
    EXPECT_STREQ(SoundFileTypeHandler(fileTypeAiff), "aiff");
    EXPECT_STREQ(SoundFileTypeHandler(fileTypeWav), "wav");
    EXPECT_STREQ(SoundFileTypeHandler(fileTypeSun), "au");
    EXPECT_STREQ(SoundFileTypeHandler(fileTypeIrcam), "sf");
    EXPECT_STREQ(SoundFileTypeName(fileTypeAifc), "aifc (uncompressed)");
    EXPECT_STREQ(SoundFileTypeName(fileTypeMemory), "mem");
    // A type can have a display name and still no handler, as fileTypeMemory does, so callers must
    // expect null here. The casts give the braced list a single element type, which its deduction
    // needs beside the plain 3 and 0.
    for (int type : {int(fileTypeMemory), int(fileTypeSd2), int(fileTypeRealAudio), 3, 0})
        EXPECT_EQ(SoundFileTypeHandler(type), nullptr) << type;
}

// A RIFF/WAVE file from its chunks.
Bytes Wav(std::initializer_list<Bytes> chunks) {
    Bytes body;
    for (const Bytes& c : chunks) body.data.insert(body.data.end(), c.data.begin(), c.data.end());
    Bytes file;
    // The size counts what follows it: the four letters of WAVE and the chunks. The first chunk
    // therefore starts at byte 12. No pad byte is added after an odd chunk; the caller must supply
    // it, as the LIST row does with 5 bytes declared and 6 present.
    file.text("RIFF").u32(uint32_t(body.data.size() + 4)).text("WAVE");
    file.data.insert(file.data.end(), body.data.begin(), body.data.end());
    return file;
}
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t size = 16) {
    Bytes b;
    b.text("fmt ").u32(size).u16(tag).u16(channels).u32(rate);
    // Byte rate and block size follow from the other fields, in whole-number division. At 4 bits
    // mono the block size is 1 * 4 / 8 = 0, which is what the row for ADPCM without a block layout
    // relies on.
    b.u32(rate * channels * bits / 8).u16(uint16_t(channels * bits / 8)).u16(bits);
    // The extension is all zeros, its own length field included. A 40-byte chunk made here thus
    // has an empty sub-format until ExtensibleFmt writes a tag into it.
    if (size > 16) b.zeros(size - 16);
    return b;
}
// A 40-byte extensible "fmt " chunk whose sub-format starts with `tag`.
Bytes ExtensibleFmt(uint16_t tag, uint16_t bits) {
    Bytes b = Fmt(0xFFFE, 1, 8000, bits, 40);
    // The body starts after 8 bytes of id and size, and the sub-format lies 24 bytes into it: 16
    // common bytes, then 2 of extension size, 2 of valid bits and 4 of channel mask. The tag goes
    // in low byte first.
    b.data[8 + 24] = uint8_t(tag);
    b.data[8 + 25] = uint8_t(tag >> 8);
    return b;
}
// A mono MS ADPCM "fmt " chunk: the standard seven coefficient pairs and
// `coefficients` declared.
Bytes MsAdpcmFmt(uint16_t blockAlign, uint16_t samplesPerBlock, uint16_t coefficients) {
    Bytes b;
    // The body is 16 common bytes, 2 of extension size, 2 of samples per block, 2 of coefficient
    // count and 7 pairs of 4 bytes, 50 in all. The extension size of 32 covers the last three
    // parts.
    b.text("fmt ").u32(20 + 2 + 28).u16(2).u16(1).u32(8000).u32(4096).u16(blockAlign).u16(4);
    b.u16(32).u16(samplesPerBlock).u16(coefficients);
    // Seven pairs are written whatever `coefficients` says, so a count of 200 claims 800 bytes
    // where 28 exist. The cast keeps the two's complement bits of negative values: -256 is stored
    // as 0xFF00.
    for (int16_t c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        b.u16(uint16_t(c));
    return b;
}
// `declared` goes into the size field and `present` bytes follow it; a cut file is made by
// declaring more than is present.
Bytes Chunk(const char* id, uint32_t declared, size_t present) {
    Bytes b;
    b.text(id).u32(declared);
    for (size_t i = 0; i < present; ++i) b.u8(uint8_t(i * 13 + 1));
    return b;
}

int Check(const Bytes& bytes, int type, CSoundHeaderFacts& facts) {
    CMemFile file(bytes.data);
    return CheckSoundHeader(file, type, facts);
}

TEST(SoundHeaderCheck, WavChunks) {
    // The fields themselves are valid, so only the size can cause the refusal. Fmt cannot build
    // this one, since it would append zeros up to the declared size, nearly 2 GB.
    Bytes hugeFmt;
    hugeFmt.text("fmt ").u32(0x7FFFFFF0).u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16);
    struct Case {
        const char* name;
        Bytes file;
        int code;
        uint64_t dataOffset, dataBytes;
    };
    // Data offsets add up from the chunks: 12 + 24 + 8 = 44 for a plain fmt, 12 + 26 + 14 + 8 = 60
    // with the LIST chunk, 12 + 58 + 8 = 78 for MS ADPCM and 12 + 48 + 8 = 68 for extensible. A
    // cut data chunk is accepted with the bytes really there, 300 of 100000, while any other chunk
    // past the end is refused. A mono ADPCM block of 256 bytes holds (256 - 7) * 2 + 2 = 500
    // samples; one of 100 bytes holds only 188, too few for the 500 declared.
    const Case cases[] = {
        {"canonical", Wav({Fmt(1, 1, 44100, 16), Chunk("data", 200, 200)}), 0, 44, 200},
        {"18-byte fmt and a LIST chunk",
         Wav({Fmt(1, 2, 22050, 8, 18), Chunk("LIST", 5, 6), Chunk("data", 64, 64)}), 0, 60, 64},
        {"data cut short", Wav({Fmt(7, 1, 8000, 8), Chunk("data", 100000, 300)}), 0, 44, 300},
        {"a-law", Wav({Fmt(6, 1, 8000, 8), Chunk("data", 10, 10)}), 0, 44, 10},
        {"ms adpcm", Wav({MsAdpcmFmt(256, 500, 7), Chunk("data", 256, 256)}), 0, 78, 256},
        {"ms adpcm without its block layout", Wav({Fmt(2, 1, 8000, 4), Chunk("data", 10, 10)}),
         soundMalformed, 0, 0},
        {"ms adpcm blocks too small", Wav({MsAdpcmFmt(100, 500, 7), Chunk("data", 10, 10)}),
         soundMalformed, 0, 0},
        {"ms adpcm coefficients past the chunk",
         Wav({MsAdpcmFmt(256, 500, 200), Chunk("data", 10, 10)}), soundMalformed, 0, 0},
        {"float", Wav({Fmt(3, 1, 8000, 32), Chunk("data", 10, 10)}), 0, 44, 10},
        {"float of 16 bits", Wav({Fmt(3, 1, 8000, 16), Chunk("data", 10, 10)}), soundMalformed, 0,
         0},
        {"mp3 in a wave", Wav({Fmt(0x55, 1, 8000, 0), Chunk("data", 10, 10)}), soundUnsupported, 0,
         0},
        {"extensible without a sub-format",
         Wav({Fmt(0xFFFE, 1, 8000, 32, 40), Chunk("data", 8, 8)}), soundUnsupported, 0, 0},
        {"extensible pcm", Wav({ExtensibleFmt(1, 24), Chunk("data", 9, 9)}), 0, 68, 9},
        {"extensible mu-law", Wav({ExtensibleFmt(7, 8), Chunk("data", 9, 9)}), 0, 68, 9},
        {"extensible float", Wav({ExtensibleFmt(3, 32), Chunk("data", 8, 8)}), 0, 68, 8},
        {"extensible adpcm", Wav({ExtensibleFmt(2, 4), Chunk("data", 9, 9)}), soundMalformed, 0, 0},
        {"no fmt", Wav({Chunk("data", 10, 10)}), soundMalformed, 0, 0},
        {"no data", Wav({Fmt(1, 1, 8000, 16), Chunk("LIST", 4, 4)}), soundNoData, 0, 0},
        {"fmt too short", Wav({Chunk("fmt ", 12, 12), Chunk("data", 4, 4)}), soundMalformed, 0, 0},
        {"fmt past the end", Wav({hugeFmt}), soundMalformed, 0, 0},
        {"chunk past the end",
         Wav({Fmt(1, 1, 8000, 16), Chunk("LIST", 0xFFFFFFF0, 20), Chunk("data", 4, 4)}),
         soundMalformed, 0, 0},
        {"no channels", Wav({Fmt(1, 0, 8000, 16), Chunk("data", 4, 4)}), soundMalformed, 0, 0},
        {"no rate", Wav({Fmt(1, 1, 0, 16), Chunk("data", 4, 4)}), soundMalformed, 0, 0},
        {"no bits", Wav({Fmt(1, 1, 8000, 0), Chunk("data", 4, 4)}), soundMalformed, 0, 0},
        {"mu-law of 16 bits", Wav({Fmt(7, 1, 8000, 16), Chunk("data", 4, 4)}), soundMalformed, 0,
         0},
    };
    for (const Case& c : cases) {
        // A new object for each row keeps the problem text of one refusal out of the next row,
        // where an accepted file must leave it empty.
        CSoundHeaderFacts facts;
        EXPECT_EQ(Check(c.file, fileTypeWav, facts), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(facts.dataOffset, c.dataOffset) << c.name;
            EXPECT_EQ(facts.dataBytes, c.dataBytes) << c.name;
            EXPECT_EQ(facts.problem, "") << c.name;
        } else {
            // Every refusal says which kind of fault it is.
            const char* kind = c.code == soundUnsupported ? "codec: " : "damaged header: ";
            if (c.code == soundNoData) kind = "damaged header: no sound data";
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix and leaves the rest of the wording free.
            EXPECT_EQ(facts.problem.rfind(kind, 0), 0u) << c.name << ": " << facts.problem;
        }
    }
}

Bytes Aiff(const char* form, std::initializer_list<Bytes> chunks) {
    Bytes body;
    for (const Bytes& c : chunks) body.data.insert(body.data.end(), c.data.begin(), c.data.end());
    Bytes file;
    file.text("FORM");
    // Counted as in Wav, with the form name and the chunks, but written high byte first as AIFF
    // requires.
    const uint32_t size = uint32_t(body.data.size() + 4);
    file.raw({uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    file.text(form);
    file.data.insert(file.data.end(), body.data.begin(), body.data.end());
    return file;
}
// Takes a named Bytes, because a non-const reference cannot bind to a temporary; the AIFF builders
// therefore write such fields as separate statements.
Bytes& Be32(Bytes& b, uint32_t v) {
    return b.raw({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
// 44100 as an 80-bit extended real.
Bytes& Rate44100(Bytes& b) {
    // The exponent 0x400E less the bias 16383 is 15, and the mantissa starts with 0xAC44 = 44100,
    // whose top bit is the explicit leading one. Scaled by 2 to the 15th this gives exactly 44100.
    return b.raw({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
}
Bytes Comm(uint16_t channels, uint16_t bits, const char* compression = nullptr) {
    Bytes b;
    b.text("COMM");
    // 18 is 2 bytes of channels, 4 of frames, 2 of bits and 10 of rate. AIFC adds the four-letter
    // compression type and an empty name padded to 2 bytes.
    Be32(b, compression ? 24 : 18);
    b.raw({uint8_t(channels >> 8), uint8_t(channels)});
    // The frame count stays 10 whatever sound follows. The first AIFF row has 40 bytes where 10
    // frames of 16-bit mono need 20, and 40 is expected, so the data size comes from the SSND
    // chunk.
    Be32(b, 10);
    b.raw({uint8_t(bits >> 8), uint8_t(bits)});
    Rate44100(b);
    if (compression) b.text(compression).u16(0);
    return b;
}
// `declared` must include the 8 bytes of offset and block size ahead of the audio, hence the 8 +
// 40 in the table. `offset` skips into the audio: 48 declared with an offset of 8 leaves 48 - 8 -
// 8 = 32 bytes.
Bytes Ssnd(uint32_t declared, uint32_t offset, size_t present) {
    Bytes b;
    b.text("SSND");
    Be32(b, declared);
    Be32(b, offset);
    Be32(b, 0);
    for (size_t i = 0; i < present; ++i) b.u8(uint8_t(i * 5 + 3));
    return b;
}

TEST(SoundHeaderCheck, AiffChunks) {
    struct Case {
        const char* name;
        int type;
        Bytes file;
        int code;
        uint64_t dataBytes;
    };
    Bytes hugeName;
    hugeName.text("NAME");
    Be32(hugeName, 0x7FFFFFFF);
    // The codes separate two kinds of refusal: a compression that is not read, such as ulaw or
    // ima4, is unsupported, while a bit depth that does not suit its compression is malformed. 64
    // bits pass as fl64 but not as NONE.
    const Case cases[] = {
        {"aiff", fileTypeAiff, Aiff("AIFF", {Comm(1, 16), Ssnd(8 + 40, 0, 40)}), 0, 40},
        {"aiff with offset", fileTypeAiff, Aiff("AIFF", {Comm(2, 16), Ssnd(8 + 40, 8, 40)}), 0, 32},
        {"sound data cut short", fileTypeAiff, Aiff("AIFF", {Comm(1, 8), Ssnd(100000, 0, 30)}), 0,
         30},
        {"aifc NONE", fileTypeAifc, Aiff("AIFC", {Comm(1, 16, "NONE"), Ssnd(8 + 20, 0, 20)}), 0,
         20},
        {"aifc sowt", fileTypeAifc, Aiff("AIFC", {Comm(1, 16, "sowt"), Ssnd(8 + 20, 0, 20)}), 0,
         20},
        {"aifc fl32", fileTypeAifc, Aiff("AIFC", {Comm(1, 32, "fl32"), Ssnd(8 + 20, 0, 20)}), 0,
         20},
        {"aifc fl64", fileTypeAifc, Aiff("AIFC", {Comm(2, 64, "fl64"), Ssnd(8 + 32, 0, 32)}), 0,
         32},
        {"aifc 64-bit linear", fileTypeAifc, Aiff("AIFC", {Comm(1, 64, "NONE"), Ssnd(28, 0, 20)}),
         soundMalformed, 0},
        {"aifc ulaw", fileTypeAifc, Aiff("AIFC", {Comm(1, 16, "ulaw"), Ssnd(28, 0, 20)}),
         soundUnsupported, 0},
        {"aifc ima4", fileTypeAifc, Aiff("AIFC", {Comm(1, 16, "ima4"), Ssnd(28, 0, 20)}),
         soundUnsupported, 0},
        {"name past the end", fileTypeAiff, Aiff("AIFF", {Comm(1, 16), hugeName}), soundMalformed,
         0},
        {"offset past the end", fileTypeAiff, Aiff("AIFF", {Comm(1, 16), Ssnd(48, 0x7FFFFFFF, 40)}),
         soundMalformed, 0},
        {"no common chunk", fileTypeAiff, Aiff("AIFF", {Ssnd(48, 0, 40)}), soundMalformed, 0},
        {"no channels", fileTypeAiff, Aiff("AIFF", {Comm(0, 16), Ssnd(48, 0, 40)}), soundMalformed,
         0},
        {"no sound data", fileTypeAiff, Aiff("AIFF", {Comm(1, 16)}), soundNoData, 0},
    };
    for (const Case& c : cases) {
        CSoundHeaderFacts facts;
        EXPECT_EQ(Check(c.file, c.type, facts), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(facts.dataBytes, c.dataBytes) << c.name;
        }
    }
}

// A Sun/NeXT header in either byte order, then `present` data bytes.
Bytes Sun(bool bigEndian, uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate,
          uint32_t channels, size_t present) {
    Bytes b;
    auto field = [&](uint32_t v) { bigEndian ? Be32(b, v) : b.u32(v); };
    b.text(bigEndian ? ".snd" : "dns.");
    // The list order is the order of the fields in the header. With the magic they make 24 bytes,
    // the smallest offset the accepted rows use.
    for (uint32_t v : {offset, size, encoding, rate, channels}) field(v);
    while (b.data.size() < offset && b.data.size() < 4096) b.u8(0);
    // The zeros before this point reach up to `offset` but stop at 4096 bytes, so the row with
    // offset 0x7FFFFFF0 gives a small file whose data cannot be where the header says.
    for (size_t i = 0; i < present; ++i) b.u8(uint8_t(i * 3));
    return b;
}

TEST(SoundHeaderCheck, SunHeader) {
    struct Case {
        const char* name;
        Bytes file;
        int code;
        uint64_t dataOffset, dataBytes;
    };
    // A size of 0xFFFFFFFF stands for unknown, and the data then runs to the end of the file. The
    // channel count 0x80000001 is there because sizes worked out from it can wrap: times 2 bytes
    // it is 2 in 32 bits, which would look like an ordinary mono frame.
    const Case cases[] = {
        {"16-bit", Sun(true, 24, 40, 3, 8000, 1, 40), 0, 24, 40},
        {"swapped with info", Sun(false, 32, 40, 1, 8000, 2, 40), 0, 32, 40},
        {"size unknown", Sun(true, 24, 0xFFFFFFFF, 2, 8000, 1, 50), 0, 24, 50},
        {"cut short", Sun(true, 24, 1000, 3, 8000, 1, 50), 0, 24, 50},
        {"g.721", Sun(true, 24, 40, 23, 8000, 1, 40), 0, 24, 40},
        {"g.723 3-bit", Sun(true, 24, 40, 25, 8000, 1, 40), 0, 24, 40},
        {"g.723 5-bit", Sun(true, 24, 40, 26, 8000, 1, 40), 0, 24, 40},
        {"a-law", Sun(true, 24, 40, 27, 8000, 1, 40), soundMalformed, 0, 0},
        {"float", Sun(true, 24, 40, 6, 8000, 1, 40), soundMalformed, 0, 0},
        {"24-bit", Sun(true, 24, 40, 4, 8000, 1, 40), soundMalformed, 0, 0},
        {"offset past the end", Sun(true, 0x7FFFFFF0, 40, 3, 8000, 1, 40), soundMalformed, 0, 0},
        {"offset inside the header", Sun(true, 8, 40, 3, 8000, 1, 40), soundMalformed, 0, 0},
        {"no channels", Sun(true, 24, 40, 3, 8000, 0, 40), soundMalformed, 0, 0},
        {"channels beyond reason", Sun(true, 24, 40, 3, 8000, 0x80000001, 40), soundMalformed, 0,
         0},
        {"no rate", Sun(true, 24, 40, 3, 0, 1, 40), soundMalformed, 0, 0},
    };
    for (const Case& c : cases) {
        CSoundHeaderFacts facts;
        EXPECT_EQ(Check(c.file, fileTypeSun, facts), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(facts.dataOffset, c.dataOffset) << c.name;
            EXPECT_EQ(facts.dataBytes, c.dataBytes) << c.name;
        }
    }
}

TEST(SoundHeaderCheck, IrcamHeader) {
    auto ircam = [](float rate, uint32_t channels, size_t length) {
        Bytes b;
        uint32_t bits;
        // The rate is stored as a 32-bit float, so its bits are copied unchanged; converting the
        // value to an integer would write a different field.
        std::memcpy(&bits, &rate, 4);
        b.u32(0x1A364).u32(bits).u32(channels).u32(2);
        while (b.data.size() < length) b.u8(uint8_t(b.data.size()));
        return b;
    };
    CSoundHeaderFacts facts;
    // The header takes a fixed 1024 bytes: a file of 1088 leaves 64 of data, and one of 1000 ends
    // inside the header.
    EXPECT_EQ(Check(ircam(44100, 1, 1024 + 64), fileTypeIrcam, facts), 0);
    EXPECT_EQ(facts.dataOffset, 1024u);
    EXPECT_EQ(facts.dataBytes, 64u);
    EXPECT_EQ(Check(ircam(44100, 1, 1000), fileTypeIrcam, facts), soundMalformed);
    EXPECT_EQ(Check(ircam(0, 1, 2048), fileTypeIrcam, facts), soundMalformed);
    // NaN compares false with any number, so a check for rate <= 0 alone would let it through.
    EXPECT_EQ(Check(ircam(NAN, 1, 2048), fileTypeIrcam, facts), soundMalformed);
    EXPECT_EQ(Check(ircam(44100, 0, 2048), fileTypeIrcam, facts), soundMalformed);
}

}  // namespace
}  // namespace korvan
