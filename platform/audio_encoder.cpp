/*
 * Encodes interleaved 16-bit PCM into Ogg Opus files with libopusenc, behind a C-style interface
 * of handles. The order of calls is PackageInit, Open, OpenStream, Encode as often as needed,
 * CloseStream, Close and PackageRelease. Samples go from Encode through EncodeFrames into the
 * encoder, which hands finished pages to WriteToFile; that fills a temporary file which
 * FinishStream moves over the target. One Package holds the engines and streams, and its mutex is
 * held for the whole of each call that uses them, so encoding on separate streams does not run in
 * parallel.
 */
#include "platform/audio_encoder.h"

#include <fcntl.h>
#include <opusenc.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_order.h"

namespace korvan {

namespace {

constexpr PNAudioFormat kMono = {0, 48000, 16, 1};
constexpr PNAudioFormat kStereo = {0, 48000, 16, 2};

// The leading pair is bit rate, then channel count, the same order in which PNEngine_OpenStream
// reads tableEntry.
#define KORVAN_SETTING(rate, fmt, name, text) \
    { {rate, fmt.channels}, name, text, rate, fmt }

// Ordered by bit rate, mono before stereo at the same rate.
constexpr PNCompressionSetting kSettings[] = {
    KORVAN_SETTING(16000, kMono, "16 Kbps Mono",
                   "Opus at 16 kbit/s, one channel. Voice and thin loops over the slowest links."),
    KORVAN_SETTING(16000, kStereo, "16 Kbps Stereo",
                   "Opus at 16 kbit/s, two channels. The smallest stereo file; narrow sound."),
    KORVAN_SETTING(20000, kMono, "20 Kbps Mono",
                   "Opus at 20 kbit/s, one channel. Clear voice, acceptable music."),
    KORVAN_SETTING(20000, kStereo, "20 Kbps Stereo",
                   "Opus at 20 kbit/s, two channels. Music for slow connections."),
    KORVAN_SETTING(24000, kMono, "24 Kbps Mono",
                   "Opus at 24 kbit/s, one channel. Full-band voice."),
    KORVAN_SETTING(24000, kStereo, "24 Kbps Stereo",
                   "Opus at 24 kbit/s, two channels. Music for slow connections, wider band."),
    KORVAN_SETTING(32000, kMono, "32 Kbps Mono",
                   "Opus at 32 kbit/s, one channel. Good mono music."),
    KORVAN_SETTING(32000, kStereo, "32 Kbps Stereo",
                   "Opus at 32 kbit/s, two channels. Streaming music at a small size."),
    KORVAN_SETTING(48000, kMono, "48 Kbps Mono",
                   "Opus at 48 kbit/s, one channel. Near-transparent mono."),
    KORVAN_SETTING(48000, kStereo, "48 Kbps Stereo",
                   "Opus at 48 kbit/s, two channels. Good streaming music."),
    KORVAN_SETTING(64000, kMono, "64 Kbps Mono",
                   "Opus at 64 kbit/s, one channel. Transparent mono."),
    KORVAN_SETTING(64000, kStereo, "64 Kbps Stereo",
                   "Opus at 64 kbit/s, two channels. High-quality streaming music."),
    KORVAN_SETTING(96000, kMono, "96 Kbps Mono",
                   "Opus at 96 kbit/s, one channel. Mono for archiving."),
    KORVAN_SETTING(96000, kStereo, "96 Kbps Stereo",
                   "Opus at 96 kbit/s, two channels. Near-transparent stereo music."),
    KORVAN_SETTING(128000, kStereo, "128 Kbps Stereo",
                   "Opus at 128 kbit/s, two channels. Transparent stereo music."),
    KORVAN_SETTING(160000, kStereo, "160 Kbps Stereo",
                   "Opus at 160 kbit/s, two channels. Stereo music with headroom for effects."),
    KORVAN_SETTING(192000, kStereo, "192 Kbps Stereo",
                   "Opus at 192 kbit/s, two channels. The highest quality; large files."),
};

#undef KORVAN_SETTING

// What the encoder accepts as a bit rate and an input rate.
constexpr uint32_t kMinBitRate = 6000, kMaxBitRate = 510000;
constexpr uint32_t kMinInputRate = 8000, kMaxInputRate = 192000;
// The engine asks for 20 ms of input per call.
constexpr uint32_t kCallsPerSecond = 50;

// One output file being encoded. Its address is the user pointer of the encoder's callbacks, so
// the object must stay in place until the encoder is destroyed; the map therefore holds it by
// unique_ptr.
struct Stream {
    // The owning engine; a stream handle passed together with another engine's handle is refused.
    PNHandle engine = 0;
    OggOpusEnc* encoder = nullptr;
    int fd = -1;
    CSaveFile save;  // the file written, beside the target
    std::string path;
    uint32_t inChannels = 2;
    uint32_t outChannels = 2;
    uint32_t bytesPerCall = 0;
    bool failed = false;               // a write failed: the file is not put in place
    // Four bytes hold the largest input frame, two channels of 16 bits. Between calls partialBytes
    // is always less than one frame.
    std::array<uint8_t, 4> partial{};  // a frame split between calls
    uint32_t partialBytes = 0;
    std::vector<int16_t> converted;
    bool wroteAudio = false;  // the encoder cannot end a stream that never had any
};

// Holds copies of the caller's strings, so the pointers given to PNEngine_Open need not outlive
// that call. A stream of 0 means none is open.
struct Engine {
    std::string title, author, copyright, path;
    PNHandle stream = 0;
};

struct Package {
    std::mutex lock;
    int users = 0;
    std::map<PNHandle, Engine> engines;
    std::map<PNHandle, std::unique_ptr<Stream>> streams;
    // Engines and streams draw from the same counter. It starts at 1 because 0 stands for no
    // handle.
    PNHandle next = 1;
    uint32_t lastSerial = 0;

    PNHandle NewHandle() {
        // Once the counter has wrapped to 0 every further request fails, so a stale handle cannot
        // come to name a newer object.
        if (next == 0) throw std::bad_alloc();  // never reused
        return next++;
    }
};

// A fresh Ogg stream serial per file, so that two exports joined into one
// physical stream (or played from one list) never share a serial.
uint32_t NewSerial(Package& pkg) {
    uint32_t serial = 0;
    // Repeats until the serial differs from the previous file's; only that last one is remembered.
    // The caller holds the package lock, which guards lastSerial.
    do {
        if (::getrandom(&serial, sizeof serial, 0) != ssize_t(sizeof serial)) {
            try {
                std::random_device device;
                serial = uint32_t(device());
            } catch (const std::exception&) {
                // No random source at all: the clock still differs per file.
                serial = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
            }
        }
    } while (serial == pkg.lastSerial);
    pkg.lastSerial = serial;
    return serial;
}

// Process-wide and not cleared by a success, so it means something only after a call has returned
// a file error. Besides errno values it can hold kReadOnlyTarget from CSaveFile::Begin. Atomic
// because PNEngine_LastFileError reads it without the lock.
std::atomic<int> lastFileError{0};

Package& ThePackage() {
    static Package package;
    return package;
}

// The encoder's write callback. It loops because write may take only part of the data, and a
// nonzero return reports failure to the encoder. The failed flag stays set for the rest of the
// stream, which keeps FinishStream from committing a file with a gap in it.
int WriteToFile(void* user, const unsigned char* data, opus_int32 length) {
    auto* stream = static_cast<Stream*>(user);
    while (length > 0) {
        const ssize_t n = ::write(stream->fd, data, size_t(length));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stream->failed = true;
            // A write that returns 0 sets no errno, so it is recorded as a full disk.
            lastFileError = n < 0 ? errno : ENOSPC;
            return 1;
        }
        data += n;
        length -= opus_int32(n);
    }
    return 0;
}

// The file descriptor is closed by FinishStream, after the encoder is gone.
int CloseNothing(void*) {
    return 0;
}

// Frames of interleaved input become frames of the setting's channel count.
int EncodeFrames(Stream& s, const uint8_t* bytes, uint32_t frames) {
    // Returning here leaves wroteAudio false, so a stream that never received a whole frame is
    // still treated as empty at the end.
    if (frames == 0) return pnOk;
    try {
        s.converted.resize(size_t(frames) * s.outChannels);
    } catch (const std::bad_alloc&) {
        return pnErrOutOfMemory;
    }
    const uint32_t inStride = s.inChannels * 2;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* p = bytes + size_t(f) * inStride;
        // The cast restores the sign: 0xFFFF becomes -1.
        const int left = int16_t(GetLe16(p));
        // Mono input is copied to the right side, so the mixing below serves every combination:
        // mono to mono gives (left + left) / 2, which is left again.
        const int right = s.inChannels == 2 ? int16_t(GetLe16(p + 2)) : left;
        if (s.outChannels == 1) {
            // The sum is taken in int and cannot overflow: 30000 + 30000 is 60000, and half of
            // that fits in 16 bits again.
            s.converted[f] = int16_t((left + right) / 2);
        } else {
            s.converted[size_t(f) * 2] = int16_t(left);
            s.converted[size_t(f) * 2 + 1] = int16_t(right);
        }
    }
    CFloatStateScope floatState;
    if (ope_encoder_write(s.encoder, s.converted.data(), int(frames)) != OPE_OK)
        return pnErrEncoder;
    s.wroteAudio = true;
    // The encoder buffers its output, so a write error may surface in a later call than the one
    // that supplied the audio.
    return s.failed ? pnErrFileWrite : pnOk;
}

// Ends the stream and puts the file in place (or removes it after a failure).
int FinishStream(Stream& s) {
    // The order matters. Draining still writes pages through WriteToFile, so the descriptor has to
    // be open until the encoder is gone, and the file must be complete and closed before Commit
    // syncs and renames it.
    int result = pnOk;
    {
        CFloatStateScope floatState;
        // An empty stream still becomes a valid file: one frame of silence.
        const int16_t silence[2] = {0, 0};
        // Two samples are enough for one frame of either channel count.
        if (!s.wroteAudio && ope_encoder_write(s.encoder, silence, 1) != OPE_OK)
            result = pnErrEncoder;
        if (ope_encoder_drain(s.encoder) != OPE_OK) result = pnErrEncoder;
        ope_encoder_destroy(s.encoder);
    }
    s.encoder = nullptr;
    // Tested after the drain, which may itself have failed to write. A write failure takes
    // precedence over an encoder error.
    if (s.failed) result = pnErrFileWrite;
    // The close comes first in the condition so that the descriptor is released even when an error
    // is already known; that earlier error is kept.
    if (::close(s.fd) != 0 && result == pnOk) {
        lastFileError = errno;
        result = pnErrFileWrite;
    }
    s.fd = -1;
    if (result == pnOk) {
        if (const int err = s.save.Commit()) {
            lastFileError = err;
            result = pnErrFileWrite;
        }
    }
    if (result != pnOk) s.save.Abandon();
    return result;
}

// The caller must hold pkg.lock. The mutex is not recursive, so PNEngine_Close and
// PNEngine_PackageRelease come here and not through PNEngine_CloseStream.
int CloseStreamLocked(Package& pkg, PNHandle engineHandle, PNHandle streamHandle) {
    auto engine = pkg.engines.find(engineHandle);
    auto stream = pkg.streams.find(streamHandle);
    if (engine == pkg.engines.end() || stream == pkg.streams.end() ||
        stream->second->engine != engineHandle)
        return pnErrBadHandle;
    const int result = FinishStream(*stream->second);
    // The stream goes whatever the result was, so a failed close cannot be tried again; the engine
    // is then free to open another stream.
    pkg.streams.erase(stream);
    engine->second.stream = 0;
    return result;
}

std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

int PNEngine_PackageInit(PNSettings* settings) {
    if (!settings) return pnErrBadArgument;
    Package& pkg = ThePackage();
    std::lock_guard guard(pkg.lock);
    // Calls are counted, and each successful one needs its own PNEngine_PackageRelease. The
    // settings table is constant static data and stays valid after the last release.
    ++pkg.users;
    settings->count = uint32_t(std::size(kSettings));
    settings->settings = kSettings;
    return pnOk;
}

int PNEngine_Open(PNHandle* engine, const PNOpenParams* params) {
    if (!engine || !params || params->size != sizeof(PNOpenParams)) return pnErrBadArgument;
    Package& pkg = ThePackage();
    std::lock_guard guard(pkg.lock);
    if (pkg.users == 0) return pnErrNotInitialised;
    try {
        Engine e;
        e.title = TextOrEmpty(params->title);
        e.author = TextOrEmpty(params->author);
        e.copyright = TextOrEmpty(params->copyright);
        e.path = TextOrEmpty(params->outputPath);
        const PNHandle handle = pkg.NewHandle();
        pkg.engines.emplace(handle, std::move(e));
        *engine = handle;
    } catch (const std::bad_alloc&) {
        return pnErrOutOfMemory;
    }
    return pnOk;
}

int PNEngine_OpenStream(PNHandle engineHandle, PNHandle* streamHandle, PNStreamParams* params) {
    if (!streamHandle || !params || params->size != sizeof(PNStreamParams)) return pnErrBadArgument;
    Package& pkg = ThePackage();
    std::lock_guard guard(pkg.lock);
    auto found = pkg.engines.find(engineHandle);
    if (found == pkg.engines.end()) return pnErrBadHandle;
    Engine& engine = found->second;
    // An engine has at most one open stream; the next file has to wait for PNEngine_CloseStream.
    if (engine.stream) return pnErrStreamOpen;

    const uint32_t bitRate = params->tableEntry[0], outChannels = params->tableEntry[1];
    // Any rate in the encoder's range is accepted, not just the pairs listed in kSettings.
    if (bitRate < kMinBitRate || bitRate > kMaxBitRate || outChannels < 1 || outChannels > 2)
        return pnErrBadArgument;
    if (params->sampleRate < kMinInputRate || params->sampleRate > kMaxInputRate ||
        params->bitsPerSample != 16 || params->channels < 1 || params->channels > 2)
        return pnErrBadArgument;
    // Only a null path falls back to the engine's; an empty string does not, and is refused below.
    const std::string path = params->outputPath ? params->outputPath : engine.path;
    if (path.empty()) return pnErrBadArgument;

    auto stream = std::make_unique<Stream>();
    stream->engine = engineHandle;
    stream->path = path;
    stream->inChannels = params->channels;
    stream->outChannels = outChannels;
    // At 44100 Hz stereo this is 882 frames of 4 bytes, 3528 in all. The division rounds down, so
    // 11025 Hz gives 220 frames. It is a suggested size: PNEngine_Encode takes any byte count.
    stream->bytesPerCall = params->sampleRate / kCallsPerSecond * params->channels * 2;

    // Written beside the target and renamed over it when the stream closes.
    if (const int err = stream->save.Begin(path)) {
        lastFileError = err;
        return pnErrFileOpen;
    }
    // Begin has created the file and closed it again, so it is opened here without O_CREAT. If
    // this fails, the destructor of save removes the temporary file.
    stream->fd = ::open(stream->save.Temp().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (stream->fd < 0) {
        lastFileError = errno;
        return pnErrFileOpen;
    }
    // From here on every failure has to leave through giveUp, because Stream has no destructor of
    // its own to release the encoder and the descriptor.
    auto giveUp = [&](int code) {
        if (stream->encoder) ope_encoder_destroy(stream->encoder);
        ::close(stream->fd);
        stream->save.Abandon();
        return code;
    };

    CFloatStateScope floatState;
    OggOpusComments* comments = ope_comments_create();
    if (!comments) return giveUp(pnErrOutOfMemory);
    const std::pair<const char*, const std::string*> tags[] = {
        {"TITLE", &engine.title}, {"ARTIST", &engine.author}, {"COPYRIGHT", &engine.copyright}};
    for (const auto& [tag, value] : tags) {
        if (!value->empty() && ope_comments_add(comments, tag, value->c_str()) != OPE_OK) {
            ope_comments_destroy(comments);
            return giveUp(pnErrEncoder);
        }
    }
    static const OpusEncCallbacks callbacks = {WriteToFile, CloseNothing};
    int error = OPE_OK;
    stream->encoder =
        ope_encoder_create_callbacks(&callbacks, stream.get(), comments,
                                     opus_int32(params->sampleRate), int(outChannels), 0, &error);
    ope_comments_destroy(comments);  // the encoder keeps its own copy
    if (!stream->encoder || error != OPE_OK) return giveUp(pnErrEncoder);
    // Constrained variable rate keeps the file near the chosen rate while
    // letting the encoder spend bits where the music needs them.
    if (ope_encoder_ctl(stream->encoder, OPUS_SET_BITRATE(opus_int32(bitRate))) != OPE_OK ||
        ope_encoder_ctl(stream->encoder, OPUS_SET_VBR_CONSTRAINT(1)) != OPE_OK ||
        ope_encoder_ctl(stream->encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC)) != OPE_OK ||
        ope_encoder_ctl(stream->encoder, OPE_SET_SERIALNO(opus_int32(NewSerial(pkg)))) != OPE_OK)
        return giveUp(pnErrEncoder);

    try {
        // The handle is made last, so that only a fully configured stream can be reached by other
        // calls.
        const PNHandle handle = pkg.NewHandle();
        params->bytesPerCall = stream->bytesPerCall;
        pkg.streams.emplace(handle, std::move(stream));
        engine.stream = handle;
        *streamHandle = handle;
    } catch (const std::bad_alloc&) {
        return giveUp(pnErrOutOfMemory);
    }
    return pnOk;
}

int PNEngine_Encode(PNHandle engineHandle, PNHandle streamHandle, PNEncodeCall* call) {
    if (!call || call->size != sizeof(PNEncodeCall) || (!call->pcm && call->byteCount))
        return pnErrBadArgument;
    Package& pkg = ThePackage();
    std::lock_guard guard(pkg.lock);
    auto found = pkg.streams.find(streamHandle);
    if (found == pkg.streams.end() || found->second->engine != engineHandle) return pnErrBadHandle;
    Stream& s = *found->second;
    // Set before any encoding, so the caller gets the size even when this call fails later on.
    call->nextBytes = s.bytesPerCall;

    const uint32_t frameBytes = s.inChannels * 2;
    const uint8_t* bytes = static_cast<const uint8_t*>(call->pcm);
    uint32_t left = call->byteCount;
    // Complete a frame left over from the last call first.
    if (s.partialBytes) {
        // With a stereo frame of 4 bytes, 3 held over and 10 arriving, 1 byte completes the held
        // frame, the next 8 make two whole frames and the last 1 is kept for the next call.
        const uint32_t take = std::min(frameBytes - s.partialBytes, left);
        std::memcpy(s.partial.data() + s.partialBytes, bytes, take);
        s.partialBytes += take;
        bytes += take;
        left -= take;
        if (s.partialBytes < frameBytes) return pnOk;
        // Cleared before encoding, so that an error does not leave a full frame counted as a
        // partial one.
        s.partialBytes = 0;
        const int result = EncodeFrames(s, s.partial.data(), 1);
        if (result != pnOk) return result;
    }
    const uint32_t frames = left / frameBytes;
    const int result = EncodeFrames(s, bytes, frames);
    if (result != pnOk) return result;
    // Bytes still held when the stream closes are dropped, since FinishStream does not encode an
    // incomplete frame.
    s.partialBytes = left - frames * frameBytes;
    std::memcpy(s.partial.data(), bytes + size_t(frames) * frameBytes, s.partialBytes);
    return pnOk;
}

int PNEngine_CloseStream(PNHandle engine, PNHandle stream, uint32_t flags) {
    if (flags != 0) return pnErrBadArgument;
    Package& pkg = ThePackage();
    std::lock_guard guard(pkg.lock);
    return CloseStreamLocked(pkg, engine, stream);
}

int PNEngine_Close(PNHandle engineHandle) {
    Package& pkg = ThePackage();
    std::lock_guard guard(pkg.lock);
    auto found = pkg.engines.find(engineHandle);
    if (found == pkg.engines.end()) return pnErrBadHandle;
    int result = pnOk;
    // Finishes an open stream first and reports its result; the engine is removed even if that
    // failed.
    if (found->second.stream) result = CloseStreamLocked(pkg, engineHandle, found->second.stream);
    pkg.engines.erase(engineHandle);
    return result;
}

int PNEngine_PackageRelease() {
    Package& pkg = ThePackage();
    std::lock_guard guard(pkg.lock);
    if (pkg.users == 0) return pnErrNotInitialised;
    // Only the last release finishes the streams still open and clears the engines.
    if (--pkg.users > 0) return pnOk;
    int result = pnOk;
    for (auto& [handle, engine] : pkg.engines) {
        if (!engine.stream) continue;
        // This erases from pkg.streams and leaves pkg.engines alone, so the loop over the engines
        // stays valid.
        const int closed = CloseStreamLocked(pkg, handle, engine.stream);
        // Keeps the first error while the remaining streams are still finished.
        if (result == pnOk) result = closed;
    }
    pkg.engines.clear();
    return result;
}

// 32000 with two channels gives 7 in kSettings. A pair that is not listed, such as 128000 with one
// channel, gives 0, the same answer as a match on the first entry.
int PNFindSettingIndex(const PNSettings& settings, uint32_t bitRate, uint32_t channels) {
    if (!settings.settings) return 0;
    for (uint32_t i = 0; i < settings.count; ++i) {
        const PNCompressionSetting& s = settings.settings[i];
        if (s.bitRate == bitRate && s.format.channels == channels) return int(i);
    }
    return 0;
}

int PNEngine_LastFileError() {
    return lastFileError.load();
}

}  // namespace korvan
