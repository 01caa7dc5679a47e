/*
 * Gives sound files, handled through libsox, and memory buffers one set of calls that move 32-bit
 * values whatever the stored sample size. A Create function returns an object even when opening
 * failed, with the reason in lastError; blocks are then read or written, and AudioObjectClose ends
 * it. AudioObjectCopy joins a readable and a writable object, passing each block through mixdown,
 * rate conversion and channel matching as needed. The block calls store their outcome in
 * lastError, success included. Counts are in values, so a stereo frame counts as two.
 */
#include "Engine/audio/audio_object.h"

#include <sox.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "Engine/audio/audio_object_file_in.h"
#include "Engine/audio/channel_mixdown.h"
#include "Engine/audio/resampler.h"
#include "platform/message_box.h"

namespace korvan {

namespace {

// Values moved per libsox call and per copy step.
constexpr size_t kBlockValues = 4096;

// libsox's own messages are warnings for a developer, never shown as they
// come; the last failure is kept to say why a file was refused.
void QuietSoxMessages(unsigned level, const char*, const char* format, va_list args) {
    // libsox numbers failures as level 1; warnings and chattier levels are dropped. Text beyond
    // 511 characters is cut off.
    if (level != 1) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    sound_file_in::LastLibraryFailure() = text;
}

}  // namespace

std::string& sound_file_in::LastLibraryFailure() {
    // One text per thread, so a failure on one thread does not overwrite the reason another is
    // about to read.
    thread_local std::string text;
    return text;
}

bool SoundLibraryReady() {
    // Concurrent first calls wait until one of them has done the setup. Its result is kept, so a
    // failed sox_init is not tried again. The handler is installed first to catch messages from
    // the initialisation itself.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        sox_globals.verbosity = 0;
        sox_globals.output_message_handler = QuietSoxMessages;
        ready = sox_init() == SOX_SUCCESS;
    });
    return ready;
}

namespace {

CAudioObject* NewObject(int kind, const CSoundInfo& format) {
    CAudioObject* object = new (std::nothrow) CAudioObject();
    if (!object) return nullptr;
    object->kind = kind;
    object->format = format;
    return object;
}

using sound_file_in::FormatOf;
using sound_file_in::PlainFilePath;

// Also called with soundSuccess, which clears an earlier error.
int Fail(CAudioObject* object, int code) {
    object->lastError = code;
    return code;
}

// Bytes per stored value of a memory object; 4 for the 32-bit form.
size_t MemValueBytes(const CSoundInfo& format) {
    // Every size outside 1 to 3 counts as the 4-byte form, matching the default cases of DecodeMem
    // and EncodeMem.
    return format.size >= 1 && format.size <= 3 ? size_t(format.size) : 4;
}

// Places a stored sample at the top of a 32-bit value, with the bits below it zero. Flipping the
// top bit turns unsigned 8-bit data into signed: 0x80 becomes 0 and 0xFF becomes 0x7F000000. Two
// and three bytes are read as little-endian on any host, while four are copied in host byte order.
int32_t DecodeMem(const CSoundInfo& format, const uint8_t* p) {
    switch (format.size) {
        case 1:
            // Unknown style means unsigned 8-bit data.
            return format.style == kStyleSignedLinear ? int32_t(uint32_t(p[0]) << 24)
                                                      : int32_t(uint32_t(p[0] ^ 0x80) << 24);
        case 2:
            return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8) << 16);
        case 3:
            return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) << 8);
        default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Rounds the top `bits` bits to nearest, clipping at full scale.
int32_t RoundTop(int32_t v, int bits) {
    const int shift = 32 - bits;
    // Adding half a step near full scale exceeds 32 bits, hence the 64-bit sum. For 16 bits,
    // 0x7FFFFFFF rounds to 32768 and is clipped to 32767; the most negative value stays at -32768,
    // so only the upper end needs a limit.
    const int64_t rounded = (int64_t(v) + (int64_t(1) << (shift - 1))) >> shift;
    const int64_t max = (int64_t(1) << (bits - 1)) - 1;
    return int32_t(std::min(rounded, max));
}

// Inverse of DecodeMem: a value decoded from the same format returns to the same bytes, since its
// low bits are zero and rounding changes nothing.
void EncodeMem(const CSoundInfo& format, int32_t v, uint8_t* p) {
    switch (format.size) {
        case 1: {
            const uint8_t s = uint8_t(RoundTop(v, 8));
            p[0] = format.style == kStyleSignedLinear ? s : uint8_t(s ^ 0x80);
            break;
        }
        case 2: {
            const uint32_t s = uint32_t(RoundTop(v, 16));
            p[0] = uint8_t(s);
            p[1] = uint8_t(s >> 8);
            break;
        }
        case 3: {
            const uint32_t s = uint32_t(RoundTop(v, 24));
            p[0] = uint8_t(s);
            p[1] = uint8_t(s >> 8);
            p[2] = uint8_t(s >> 16);
            break;
        }
        default:
            std::memcpy(p, &v, 4);
    }
}

int OpenFileOut(CAudioObject* object, int fileType) {
    const char* handler = SoundFileTypeHandler(fileType);
    if (fileType == fileTypeMemory) return soundCallerError;
    if (!handler) return soundUnsupported;
    const CSoundInfo& format = object->format;
    if (!(format.rate > 0) || format.channels == kSoundUnknown) return soundCallerError;
    if (!SoundLibraryReady()) return soundInternalError;

    // Only a plain file (or a link) at the path is replaced, never a device.
    struct stat st;
    // The checks above come first, so a request they refuse leaves an existing file in place.
    // lstat looks at a link itself, and unlink removes the link, not the file it points to.
    if (lstat(object->path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return soundFileError;
        if (unlink(object->path.c_str()) != 0) return soundFileError;
    }

    sox_signalinfo_t signal = {};
    signal.rate = format.rate;
    signal.channels = unsigned(format.channels);
    sox_encodinginfo_t encoding;
    sox_init_encodinginfo(&encoding);
    // libsox's initialiser leaves this one unset; a stray true writes RIFX.
    encoding.opposite_endian = sox_false;
    // With an unknown size both fields stay as initialised and the choice is left to libsox.
    // Unsigned output remains for 8-bit data that is not declared signed linear and does not go to
    // a Sun file.
    if (format.size != kSoundUnknown) {
        encoding.bits_per_sample = unsigned(format.size) * 8;
        // Sun/NeXT audio has no unsigned encodings.
        const bool isSigned =
            format.style == kStyleSignedLinear || format.size > 1 || fileType == fileTypeSun;
        encoding.encoding = isSigned ? SOX_ENCODING_SIGN2 : SOX_ENCODING_UNSIGNED;
        signal.precision = encoding.bits_per_sample;
    }
    sox_format_t* ft = sox_open_write(PlainFilePath(object->path).c_str(), &signal, &encoding,
                                      handler, nullptr, nullptr);
    if (!ft) return soundFileError;
    object->soxFile = ft;
    // Replaces the requested format with that of the opened file, which CopyValues then matches
    // against.
    object->format = FormatOf(ft);
    return soundSuccess;
}

// False for a null pointer too, so callers test for null again before they store an error in the
// object.
bool CanRead(const CAudioObject* object) {
    return object && (object->kind == kindMemoryIn || object->kind == kindFileIn);
}
bool CanWrite(const CAudioObject* object) {
    return object && (object->kind == kindMemoryOut || object->kind == kindFileOut);
}

}  // namespace

CAudioObject::~CAudioObject() {
    // AudioObjectFinish and the failure paths of the Create functions set the handle to null after
    // closing it, which prevents a second close here.
    if (!soxFile) return;
    if (kind == kindFileIn)
        sound_file_in::CloseReader(soxFile);
    else
        sox_close(soxFile);
}

CAudioObject* AudioObjectCreateFileIn(const std::string& path) {
    CAudioObject* object = NewObject(kindFileIn, MakeSoundInfo(0, -1, -1, -1));
    if (!object) return nullptr;
    object->path = path;
    object->lastError = sound_file_in::Open(object);
    // A failed open may leave a handle behind. It is closed at once, while the object is kept so
    // that the caller can ask for the error.
    if (object->lastError && object->soxFile) {
        sound_file_in::CloseReader(object->soxFile);
        object->soxFile = nullptr;
    }
    return object;
}

CAudioObject* AudioObjectCreateFileOut(const CSoundInfo& format, const std::string& path,
                                       int fileType) {
    CAudioObject* object = NewObject(kindFileOut, format);
    if (!object) return nullptr;
    object->path = path;
    object->fileType = fileType;
    object->typeName = SoundFileTypeName(fileType);
    object->lastError = OpenFileOut(object, fileType);
    if (object->lastError && object->soxFile) {
        sox_close(object->soxFile);
        object->soxFile = nullptr;
    }
    return object;
}

// Reads from the caller's memory without copying it, so `pcm` must stay valid as long as the
// object is read. A null `pcm` is an empty input when the count is 0 and a caller error otherwise.
CAudioObject* AudioObjectCreateMemIn(const CSoundInfo& format, const void* pcm,
                                     uint64_t valueCount) {
    CAudioObject* object = NewObject(kindMemoryIn, format);
    if (!object) return nullptr;
    object->fileType = fileTypeMemory;
    object->typeName = SoundFileTypeName(fileTypeMemory);
    object->memIn = static_cast<const uint8_t*>(pcm);
    object->valueCount = pcm ? valueCount : 0;
    if (!pcm && valueCount) object->lastError = soundCallerError;
    return object;
}

CAudioObject* AudioObjectCreateMemOut(const CSoundInfo& format, void* buffer,
                                      size_t capacityBytes) {
    CAudioObject* object = NewObject(kindMemoryOut, format);
    if (!object) return nullptr;
    object->fileType = fileTypeMemory;
    object->typeName = SoundFileTypeName(fileTypeMemory);
    // A caller's buffer is a hard limit and stays the caller's property. Without one,
    // `capacityBytes` is just an initial reservation, and ownBuffer can grow past it.
    if (buffer) {
        object->memOut = static_cast<uint8_t*>(buffer);
        object->memCapacity = capacityBytes;
    } else {
        try {
            object->ownBuffer.reserve(capacityBytes);
        } catch (const std::bad_alloc&) {
            object->lastError = soundOutOfMemory;
        }
    }
    return object;
}

int AudioObjectReadBlock(CAudioObject* object, int32_t* values, size_t count, size_t* valuesRead) {
    if (valuesRead) *valuesRead = 0;
    if (!CanRead(object) || (!values && count))
        return object ? Fail(object, soundCallerError) : soundCallerError;
    size_t done = 0;
    if (object->kind == kindMemoryIn) {
        const size_t valueBytes = MemValueBytes(object->format);
        // `position` advances by at most `left`, so the subtraction does not wrap. Reading at the
        // end succeeds with 0 values.
        const uint64_t left = object->valueCount - object->position;
        done = size_t(std::min<uint64_t>(count, left));
        const uint8_t* p = object->memIn + object->position * valueBytes;
        for (size_t i = 0; i < done; ++i, p += valueBytes) values[i] = DecodeMem(object->format, p);
        object->position += done;
    } else {
        if (!object->soxFile) return Fail(object, soundCallerError);
        // Never past the data the header check found in the file.
        const uint64_t left = object->valueCount - object->position;
        const size_t want = size_t(std::min<uint64_t>(count, left));
        // sox_read may deliver less than asked, so it is called until the block is full or it
        // returns 0.
        while (done < want) {
            const size_t got = sox_read(object->soxFile, values + done, want - done);
            if (got == 0) break;
            done += got;
        }
        object->position += done;
        // A short block is an error only if libsox set its error number; otherwise the data has
        // ended and the call succeeds with fewer values.
        if (done < want && object->soxFile->sox_errno) {
            if (valuesRead) *valuesRead = done;
            return Fail(object, soundFileError);
        }
    }
    if (valuesRead) *valuesRead = done;
    return Fail(object, soundSuccess);
}

int AudioObjectRead(CAudioObject* object, int32_t* value) {
    size_t got = 0;
    if (int code = AudioObjectReadBlock(object, value, 1, &got)) return code;
    // Unlike the block call, this one reports the end of the data as soundNoData.
    return got == 1 ? soundSuccess : Fail(object, soundNoData);
}

int AudioObjectWriteBlock(CAudioObject* object, const int32_t* values, size_t count) {
    if (!CanWrite(object) || (!values && count))
        return object ? Fail(object, soundCallerError) : soundCallerError;
    if (object->kind == kindMemoryOut) {
        const size_t valueBytes = MemValueBytes(object->format);
        const size_t used = size_t(object->valueCount) * valueBytes;
        uint8_t* p;
        if (object->memOut) {
            // Dividing the free room avoids a product that a huge `count` could overflow. With 10
            // bytes of capacity, 4 used and 4 per value, 6 / 4 leaves room for one value, and a
            // block of two is refused whole.
            if ((object->memCapacity - used) / valueBytes < count)
                return Fail(object, soundOutOfMemory);
            p = object->memOut + used;
        } else {
            try {
                object->ownBuffer.resize(used + count * valueBytes);
            } catch (const std::exception&) {
                return Fail(object, soundOutOfMemory);
            }
            // Taken after the resize, which may move the storage.
            p = object->ownBuffer.data() + used;
        }
        for (size_t i = 0; i < count; ++i, p += valueBytes) EncodeMem(object->format, values[i], p);
        object->valueCount += count;
        return Fail(object, soundSuccess);
    }
    if (!object->soxFile || object->finished) return Fail(object, soundCallerError);
    const size_t written = sox_write(object->soxFile, values, count);
    object->valueCount += written;
    if (written != count) {
        // The message appears once per object, while every short write returns the error.
        if (!object->shortWriteShown) ShowInfo(kShortWriteText);
        object->shortWriteShown = true;
        return Fail(object, soundFileError);
    }
    return Fail(object, soundSuccess);
}

int AudioObjectWrite(CAudioObject* object, int32_t value) {
    return AudioObjectWriteBlock(object, &value, 1);
}

float AudioObjectRate(const CAudioObject* object) {
    return object ? object->format.rate : 0;
}
int AudioObjectBytesPerSample(const CAudioObject* object) {
    return object ? object->format.size : kSoundUnknown;
}
int AudioObjectChannels(const CAudioObject* object) {
    return object ? object->format.channels : kSoundUnknown;
}
int AudioObjectError(const CAudioObject* object) {
    return object ? object->lastError : soundCallerError;
}
double AudioObjectDuration(const CAudioObject* object) {
    if (!object || object->format.channels <= 0 || !(object->format.rate > 0)) return 0;
    // valueCount covers all channels: 88200 stereo values at 44100 Hz last 1 second.
    return double(object->valueCount) / object->format.channels / object->format.rate;
}

const uint8_t* AudioObjectMemData(const CAudioObject* object) {
    if (!object || object->kind != kindMemoryOut) return nullptr;
    // A pointer into ownBuffer holds only until the next write, which may move the storage.
    return object->memOut ? object->memOut : object->ownBuffer.data();
}
size_t AudioObjectMemBytes(const CAudioObject* object) {
    if (!object || object->kind != kindMemoryOut) return 0;
    return size_t(object->valueCount) * MemValueBytes(object->format);
}

namespace {

// Writes frames of `inChannels` as frames of the output's channels.
int WriteFrames(CAudioObject* output, const int32_t* values, size_t frames, int inChannels,
                int outChannels, bool topBitsOnly, std::vector<int32_t>& scratch) {
    // CopyValues admits equal counts, 2 to 1 and 1 to 2, so what remains after the stereo case is
    // mono, whose values are doubled.
    if (inChannels == outChannels)
        return AudioObjectWriteBlock(output, values, frames * size_t(inChannels));
    scratch.clear();
    if (inChannels == 2) {
        for (size_t i = 0; i < frames; ++i) {
            const int32_t left = values[2 * i], right = values[2 * i + 1];
            // The two folds can differ by one step: 16-bit samples 3 and 4 give 7 >> 1 = 3 here,
            // while the full-width average is 3.5, which EncodeMem would round to 4.
            if (topBitsOnly) {
                // Equal rates: the 16-bit samples are averaged and put back on top.
                const int32_t mixed = (int32_t(int16_t(left >> 16)) + int16_t(right >> 16)) >> 1;
                scratch.push_back(int32_t(uint32_t(mixed) << 16));
            } else {
                // Summed in 64 bits, since two loud values together exceed 32.
                scratch.push_back(int32_t((int64_t(left) + right) >> 1));
            }
        }
    } else {
        for (size_t i = 0; i < frames; ++i) {
            scratch.push_back(values[i]);
            scratch.push_back(values[i]);
        }
    }
    return AudioObjectWriteBlock(output, scratch.data(), scratch.size());
}

ChannelOrder OrderOf(const CAudioObject* object) {
    return object->fileType == fileTypeVorbis || object->fileType == fileTypeOpus
               ? ChannelOrder::vorbis
               : ChannelOrder::wave;
}

int CopyValues(CAudioObject* input, CAudioObject* output) {
    const int fileChannels = input->format.channels;
    // An output that left its channels or rate open takes those of the input.
    if (output->format.channels == kSoundUnknown) output->format.channels = fileChannels;
    if (!(output->format.rate > 0)) output->format.rate = input->format.rate;
    const int outChannels = output->format.channels;
    if (fileChannels == kSoundUnknown || fileChannels < 1 || !(input->format.rate > 0))
        return soundCallerError;
    // Three channels and more reach a mono or stereo output as stereo.
    const bool mixDown = fileChannels >= 3 && fileChannels <= kMostMixedChannels &&
                         (outChannels == 1 || outChannels == 2);
    // Three channels for a mono output are mixed to stereo here and folded to one by WriteFrames.
    // Three for an output of four are refused below, because no mixdown applies.
    const int inChannels = mixDown ? 2 : fileChannels;
    if (inChannels != outChannels && !(inChannels == 2 && outChannels == 1) &&
        !(inChannels == 1 && outChannels == 2))
        return soundCallerError;

    const bool resample = input->format.rate != output->format.rate;
    // The fold of the stored rule (top 16 bits averaged) is exact for data
    // of 16 bits or fewer; wider data is averaged whole and rounded on writing.
    const bool topBitsOnly =
        !resample && !mixDown && input->format.size >= 1 && input->format.size <= 2;
    // Holds whole frames, so that none is split between two blocks: 4096 % 6 is 4, so six channels
    // use 4092 values, or 682 frames.
    std::vector<int32_t> block(kBlockValues - kBlockValues % size_t(fileChannels));
    std::vector<int32_t> stereo, resampled, scratch;
    // Runs after the mixdown, hence `inChannels`. One instance serves the whole copy, so that
    // blocks join without a break.
    CResampler resampler(double(output->format.rate) / input->format.rate, inChannels);
    for (;;) {
        size_t got = 0;
        if (int code = AudioObjectReadBlock(input, block.data(), block.size(), &got)) return code;
        // A file cut inside a frame ends at the last whole frame.
        const size_t frames = got / size_t(fileChannels);
        if (frames == 0) break;
        const int32_t* values = block.data();
        if (mixDown) {
            stereo.resize(frames * 2);
            MixDownToStereo(block.data(), frames, fileChannels, OrderOf(input), stereo.data());
            values = stereo.data();
        }
        size_t framesOut = frames;
        if (resample) {
            resampled.clear();
            resampler.Process(values, frames, resampled);
            values = resampled.data();
            framesOut = resampled.size() / size_t(inChannels);
        }
        if (int code = WriteFrames(output, values, framesOut, inChannels, outChannels, topBitsOnly,
                                   scratch))
            return code;
        // AudioObjectReadBlock fills the block unless the data ends, so a short one is the last.
        if (got < block.size()) break;
    }
    // Flush yields the frames the resampler still holds; without it the end of the sound would be
    // missing.
    if (resample) {
        resampled.clear();
        resampler.Flush(resampled);
        if (int code = WriteFrames(output, resampled.data(), resampled.size() / size_t(inChannels),
                                   inChannels, outChannels, false, scratch))
            return code;
    }
    return soundSuccess;
}

}  // namespace

std::string AudioObjectProblem(const CAudioObject* object) {
    if (!object || object->lastError == soundSuccess) return "";
    return object->problem.empty() ? SoundErrorText(object->lastError) : object->problem;
}

std::string SoundFileRefusalText(const std::string& path) {
    // Opens the file just to learn the reason, which is copied before the close deletes the
    // object. If the open succeeds, the general text stands alone.
    CAudioObject* object = AudioObjectCreateFileIn(path);
    const std::string why = AudioObjectProblem(object);
    AudioObjectClose(object);
    return why.empty() ? kNotAReadableWaveText : std::string(kNotAReadableWaveText) + ": " + why;
}

int AudioObjectCopy(CAudioObject* input, CAudioObject* output) {
    if (!input || !output) return soundCallerError;
    if (!CanRead(input) || !CanWrite(output)) return Fail(output, soundCallerError);
    // A file that failed to open has no handle. Passing its error on keeps the real cause, which
    // CopyValues would replace with a caller error.
    if (input->lastError && input->kind == kindFileIn && !input->soxFile)
        return Fail(output, input->lastError);
    int code = CopyValues(input, output);
    // Runs after a failed copy too, so the output file is closed. The copy's error takes
    // precedence over one from closing.
    const int finish = AudioObjectFinish(output);
    if (!code) code = finish;
    return Fail(output, code);
}

int AudioObjectFinish(CAudioObject* object) {
    if (!CanWrite(object)) return object ? Fail(object, soundCallerError) : soundCallerError;
    if (object->kind == kindFileOut && object->soxFile && !object->finished) {
        object->finished = true;
        // sox_close releases the handle even when it fails, so the pointer is cleared before the
        // result is judged. With `finished` set, another finish returns success and another write
        // to the file is a caller error.
        const int closed = sox_close(object->soxFile);
        object->soxFile = nullptr;
        if (closed != SOX_SUCCESS) return Fail(object, soundFileError);
    }
    return soundSuccess;
}

int AudioObjectClose(CAudioObject* object) {
    if (!object) return soundCallerError;
    int code = soundSuccess;
    // Finishing here delivers the result of closing, which the destructor would drop. The object
    // is deleted either way, so the pointer is invalid after the call.
    if (CanWrite(object)) code = AudioObjectFinish(object);
    delete object;
    return code;
}

}  // namespace korvan
