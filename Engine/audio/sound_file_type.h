// Sound file types: their codes, the libsox handlers behind them, detection
// from the first bytes of a file, and the header check that runs before
// libsox is given the file, so that no stored length or offset can make a
// reader allocate or seek beyond the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace korvan {

enum SoundFileType : int {
    fileTypeAiff = 1,
    fileTypeWav = 2,
    fileTypeSun = 4,    // Sun/NeXT audio
    fileTypeIrcam = 8,  // IRCAM sound file
    fileTypeAifc = 16,  // AIFF-C, uncompressed only
    fileTypeMemory = 32,
    fileTypeSd2 = 64,         // named, no handler
    fileTypeRealAudio = 128,  // named, no handler
    // Read only, through libsox's own readers for them.
    fileTypeRf64 = 256,       // RIFF wave beyond 4 GB, "RF64"
    fileTypeW64 = 512,        // Sony Wave64
    fileTypeFlac = 1024,      // native FLAC
    fileTypeVorbis = 2048,    // Ogg Vorbis
    fileTypeMp3 = 4096,       // MPEG audio, layers I to III
    fileTypeOpus = 8192,      // Ogg Opus: read only where libsox has a reader
    fileTypeOggOther = 16384  // Ogg holding another codec: named, never read
};

// Detection looks at this many bytes; a shorter file cannot be typed.
constexpr size_t kSoundDetectBytes = 132;

// The type of a file from its first bytes; 0 when none matches.
int DetectSoundFileType(const uint8_t* head, size_t count);

// libsox's handler for writing a type (and reading the types above memory);
// null when there is none.
const char* SoundFileTypeHandler(int fileType);
// libsox's handler for reading a type; null when none exists anywhere.
const char* SoundFileReadHandler(int fileType);
// Decoders that produce a stream rather than stored values: their length is
// found by decoding, never taken from the header.
bool SoundFileIsStream(int fileType);
// The name a sound object reports for its type ("aifc (uncompressed)", ...).
const char* SoundFileTypeName(int fileType);

// What the header check learnt: where the data starts and how many of its
// bytes are really in the file (a truncated file holds fewer than declared).
struct CSoundHeaderFacts {
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
    int channels = 0;
    int wavFormatTag = 0;
    int sunEncoding = 0;
    // The type found behind what detection saw (FLAC behind an ID3 tag), or 0.
    int realType = 0;
    // MPEG audio: where the last whole frame ends.
    uint64_t wholeFramesEnd = 0;
    // Why the check refused the file, in the user's words ("damaged header:
    // ...", "codec: ...", "channels: ..."); empty when it did not.
    std::string problem;
};

// Checks the header of `file` (of the detected type) against the file's
// length and the encodings the layer reads. Returns 0, 7 (malformed),
// 9 (unsupported encoding or channel layout) or 10 (no data chunk), with the
// reason in `facts.problem`. Leaves the position anywhere.
int CheckSoundHeader(CFile& file, int fileType, CSoundHeaderFacts& facts);

}  // namespace korvan
