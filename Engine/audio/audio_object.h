// The sound object: one handle on sound data in a file (read or written
// through libsox) or in memory. Values pass through it as signed 32-bit
// numbers with the sample in the top bits (16-bit v is v * 65536, an 8-bit
// unsigned byte u is (u - 128) * 16777216); reading and writing convert
// from and to the object's own size and style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/audio/sound_error.h"
#include "Engine/audio/sound_file_type.h"
#include "Engine/audio/sound_info.h"

struct sox_format_t;

namespace korvan {

enum AudioObjectKindCode : int {
    kindMemoryOut = 0,
    kindMemoryIn = 1,
    kindFileOut = 2,
    kindFileIn = 3,
};

class CAudioObject {
  public:
    CAudioObject() = default;
    ~CAudioObject();
    CAudioObject(const CAudioObject&) = delete;
    CAudioObject& operator=(const CAudioObject&) = delete;

    int kind = kindMemoryIn;
    CSoundInfo format;
    std::string path;
    int fileType = 0;
    const char* typeName = "";
    uint64_t valueCount = 0;  // values held (input) or written (output), all channels
    int lastError = soundSuccess;
    // Why a file input was refused, in the user's words; empty otherwise.
    std::string problem;

    // File objects.
    sox_format_t* soxFile = nullptr;
    bool finished = false;
    bool shortWriteShown = false;
    // MPEG audio handed to libsox from memory: its whole frames and a guard.
    std::vector<uint8_t> fileBytes;
    // Memory input: the caller's PCM, read from `position` on.
    const uint8_t* memIn = nullptr;
    uint64_t position = 0;
    // Memory output: the caller's fixed buffer, or (when none) our own.
    uint8_t* memOut = nullptr;
    size_t memCapacity = 0;
    std::vector<uint8_t> ownBuffer;
};

// Opens a file and detects its type from its first bytes. Null only when
// memory runs out; otherwise check AudioObjectError: 6 cannot open or shorter
// than the detection needs, 9 unknown type, codec or channel layout, 7
// malformed header, 10 no data; AudioObjectProblem says why.
CAudioObject* AudioObjectCreateFileIn(const std::string& path);
// Replaces any file at `path` with a new one of `fileType` in `format`.
// Error 9 for a type without a handler (nothing is touched), 4 for a format
// without a rate or channel count, 6 when the file cannot be created.
CAudioObject* AudioObjectCreateFileOut(const CSoundInfo& format, const std::string& path,
                                       int fileType);
// Reads `valueCount` values of `format` from the caller's memory, which must
// outlive the object. A size of -1 means values already in the 32-bit form.
CAudioObject* AudioObjectCreateMemIn(const CSoundInfo& format, const void* pcm,
                                     uint64_t valueCount);
// Collects values in `format`: into the caller's buffer of `capacityBytes`
// (a full buffer gives error 2), or, with no buffer, into one of its own that
// grows as needed. A size of -1 stores the 32-bit form.
CAudioObject* AudioObjectCreateMemOut(const CSoundInfo& format, void* buffer, size_t capacityBytes);

// One value; 10 past the last value, 4 on an object that cannot be read.
int AudioObjectRead(CAudioObject* object, int32_t* value);
// Up to `count` values; fewer only at the end of the data.
int AudioObjectReadBlock(CAudioObject* object, int32_t* values, size_t count, size_t* valuesRead);
int AudioObjectWrite(CAudioObject* object, int32_t value);
int AudioObjectWriteBlock(CAudioObject* object, const int32_t* values, size_t count);

float AudioObjectRate(const CAudioObject* object);
int AudioObjectBytesPerSample(const CAudioObject* object);
int AudioObjectChannels(const CAudioObject* object);
int AudioObjectError(const CAudioObject* object);
// values / channels / rate; 0 when the channels or the rate are unknown.
double AudioObjectDuration(const CAudioObject* object);

// The bytes a memory output holds so far (null for other kinds).
const uint8_t* AudioObjectMemData(const CAudioObject* object);
size_t AudioObjectMemBytes(const CAudioObject* object);

// Copies all of `input` into `output`, resampling when the rates differ,
// folding three to eight channels to stereo (channel_mixdown.h), two to one
// or one to two, then finishes the output. Values round to the output's
// size; there is no dither.
int AudioObjectCopy(CAudioObject* input, CAudioObject* output);
// Writes a file output's header lengths and closes its file; later writes give 4.
int AudioObjectFinish(CAudioObject* object);
// Finishes an output, closes the file and releases the object.
int AudioObjectClose(CAudioObject* object);

// Why a file input was refused ("codec: ...", "channels: ...", "damaged
// header: ..."), or the text of its error code; empty when it was not.
std::string AudioObjectProblem(const CAudioObject* object);

// What the studio says of a sound file it refuses.
inline constexpr const char* kNotAReadableWaveText = "not a wave file the studio can read";
// That text, followed by why the file at `path` is refused when it is.
std::string SoundFileRefusalText(const std::string& path);

// Starts libsox once for the whole process, quiet; false when it cannot start.
// Everything here calls it; code that uses libsox directly calls it first.
bool SoundLibraryReady();

// Shown once per object when a file write comes up short.
inline constexpr const char* kShortWriteText =
    "Error writing sample file.  You are probably out of disk space.";

}  // namespace korvan
