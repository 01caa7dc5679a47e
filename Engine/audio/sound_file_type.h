// Sound file types: their codes, the libsox handlers behind them, detection
// from the first bytes of a file, and the header check that runs before
// libsox is given the file, so that no stored length or offset can make a
// reader allocate or seek beyond the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace korvan {

enum SoundFileType : int {
    fileTypeAiff = 1,
    fileTypeWav = 2,
    fileTypeSun = 4,    // Sun/NeXT audio
    fileTypeIrcam = 8,  // IRCAM sound file
    fileTypeAifc = 16,  // AIFF-C, uncompressed only
    fileTypeMemory = 32,
    fileTypeSd2 = 64,        // named, no handler
    fileTypeRealAudio = 128  // named, no handler
};

// Detection looks at this many bytes; a shorter file cannot be typed.
constexpr size_t kSoundDetectBytes = 132;

// The type of a file from its first bytes; 0 when none matches.
int DetectSoundFileType(const uint8_t* head, size_t count);

// libsox's handler for reading or writing a type; null when there is none.
const char* SoundFileTypeHandler(int fileType);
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
};

// Checks the header of `file` (of the detected type) against the file's
// length and the encodings the layer reads. Returns 0, 7 (malformed),
// 9 (unsupported encoding) or 10 (no data chunk). Leaves the position anywhere.
int CheckSoundHeader(CFile& file, int fileType, CSoundHeaderFacts& facts);

}  // namespace korvan
