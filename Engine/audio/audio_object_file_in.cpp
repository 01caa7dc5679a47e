#include "Engine/audio/audio_object_file_in.h"

#include <sox.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Engine/audio/channel_mixdown.h"
#include "Engine/audio/sound_file_type.h"

namespace korvan::sound_file_in {

namespace {

int Refuse(CAudioObject* object, int code, const std::string& why) {
    object->problem = why;
    return code;
}

// Encodings whose values lie at fixed places in the data, so that the data's
// length gives their count.
bool LinearEncoding(sox_encoding_t encoding) {
    return encoding == SOX_ENCODING_SIGN2 || encoding == SOX_ENCODING_UNSIGNED ||
           encoding == SOX_ENCODING_FLOAT || encoding == SOX_ENCODING_ALAW ||
           encoding == SOX_ENCODING_ULAW;
}

bool WaveFamily(int fileType) {
    return fileType == fileTypeWav || fileType == fileTypeRf64 || fileType == fileTypeW64;
}

// Whether libsox's reader gave an encoding the header check let through.
bool EncodingExpected(int fileType, sox_encoding_t encoding) {
    if (fileType == fileTypeAiff || fileType == fileTypeAifc)
        return encoding == SOX_ENCODING_SIGN2 || encoding == SOX_ENCODING_FLOAT;
    if (WaveFamily(fileType))
        return LinearEncoding(encoding) || encoding == SOX_ENCODING_MS_ADPCM ||
               encoding == SOX_ENCODING_IMA_ADPCM || encoding == SOX_ENCODING_GSM;
    return true;
}

// libsox's failure text without the "can't open input file `PATH': " in front.
std::string LibraryReason() {
    std::string text = LastLibraryFailure();
    const size_t cut = text.find("': ");
    if (text.rfind("can't open", 0) == 0 && cut != std::string::npos) text.erase(0, cut + 3);
    return text.empty() ? "no reason given" : text;
}

sox_format_t* OpenReader(CAudioObject* object, const char* handler) {
    LastLibraryFailure().clear();
    if (!object->fileBytes.empty())
        return sox_open_mem_read(object->fileBytes.data(), object->fileBytes.size(), nullptr,
                                 nullptr, handler);
    return sox_open_read(PlainFilePath(object->path).c_str(), nullptr, nullptr, handler);
}

// libsox's MPEG reader gives the decoder no guard bytes after the data, so it
// cannot finish the last frame and moves that frame to the front of its
// buffer with an overlapping copy. It is given the whole frames from memory
// with the guard after them instead.
constexpr size_t kMpegGuardBytes = 8;
constexpr uint64_t kMostMpegBytes = uint64_t(1) << 30;

int LoadMpegFrames(CAudioObject* object, CFile& file, const CSoundHeaderFacts& facts) {
    if (facts.dataBytes > kMostMpegBytes)
        return Refuse(object, soundOutOfMemory, "an MPEG audio file of more than 1 GB");
    try {
        object->fileBytes.assign(size_t(facts.dataBytes) + kMpegGuardBytes, 0);
    } catch (const std::bad_alloc&) {
        return Refuse(object, soundOutOfMemory, "not enough memory for the MPEG audio");
    }
    file.Seek(facts.dataOffset);
    if (file.Read(object->fileBytes.data(), size_t(facts.dataBytes)) != facts.dataBytes)
        return Refuse(object, soundFileError, "the file cannot be read");
    return soundSuccess;
}

// Decodes the whole stream once: the number of values a decoder gives is
// known only by decoding (headers of compressed data may be absent or lie).
uint64_t CountByDecoding(sox_format_t* ft) {
    std::vector<sox_sample_t> scratch(8192);
    uint64_t count = 0;
    for (;;) {
        const size_t got = sox_read(ft, scratch.data(), scratch.size());
        if (got == 0) break;
        count += got;
    }
    return count;
}

}  // namespace

void CloseReader(sox_format_t* ft) {
    if (!ft) return;
    // Two readers of libsox 14.4.2 never free what they allocate on opening:
    // the Vorbis reader its decoder state (the first field of its private
    // data, 944 bytes), the readers over libsndfile (Wave64 here) their
    // format record and message buffer (the second and third, 2 KB). Freeing
    // them here would free them twice under a libsox that does; holding on
    // to them keeps the loss bounded and seen, and they are never used.
    struct Kept {
        const char* handler;
        size_t first, count;  // pointer fields at the front of the private data
    };
    static constexpr Kept kKept[] = {{"vorbis", 0, 1}, {"w64", 1, 2}};
    const char* name = ft->handler.names ? ft->handler.names[0] : nullptr;
    for (const Kept& k : kKept) {
        if (ft->mode != 'r' || !name || !ft->priv || std::strcmp(name, k.handler) != 0) continue;
        static std::mutex lock;
        static auto* kept = new std::vector<void*>;
        const std::lock_guard<std::mutex> hold(lock);
        for (size_t i = 0; i < k.count; ++i)
            kept->push_back(static_cast<void**>(ft->priv)[k.first + i]);
    }
    sox_close(ft);
}

std::string PlainFilePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return "./" + path;
}

CSoundInfo FormatOf(const sox_format_t* ft) {
    const unsigned bits = ft->encoding.bits_per_sample;
    const int size = bits % 8 == 0 ? int(bits / 8) : kSoundUnknown;
    const int style =
        ft->encoding.encoding == SOX_ENCODING_SIGN2 ? kStyleSignedLinear : kSoundUnknown;
    CSoundInfo format = MakeSoundInfo(ft->signal.rate, size, style, int(ft->signal.channels));
    // A file's format is what its header says, whatever the record's setter allows.
    format.channels = int32_t(ft->signal.channels);
    return format;
}

int Open(CAudioObject* object) {
    CDiskFile file;
    if (!file.Open(object->path, CDiskFile::modeRead))
        return Refuse(object, soundFileError, "the file cannot be opened");
    uint8_t head[kSoundDetectBytes];
    if (file.Read(head, sizeof head) != sizeof head)
        return Refuse(object, soundFileError,
                      "damaged header: the file is too short to hold a sound file header");
    file.Seek(0);
    object->fileType = DetectSoundFileType(head, sizeof head);
    if (!object->fileType)
        return Refuse(object, soundUnsupported,
                      "no wave, AIFF, Sun, IRCAM, FLAC, Ogg or MPEG audio header");
    CSoundHeaderFacts facts;
    const int checked = CheckSoundHeader(file, object->fileType, facts);
    if (facts.realType) object->fileType = facts.realType;
    object->typeName = SoundFileTypeName(object->fileType);
    if (checked) return Refuse(object, checked, facts.problem);
    if (object->fileType == fileTypeMp3)
        if (int code = LoadMpegFrames(object, file, facts)) return code;
    file.Close();

    if (!SoundLibraryReady()) return Refuse(object, soundInternalError, "no sound library");
    const char* handler = SoundFileReadHandler(object->fileType);
    if (!handler || !sox_find_format(handler, sox_false))
        return Refuse(object, soundUnsupported,
                      std::string("codec: ") + object->typeName +
                          ", which the installed sound library (libsox) has no reader for");
    sox_format_t* ft = OpenReader(object, handler);
    if (!ft)
        return Refuse(object, soundMalformed, "the sound library refused it: " + LibraryReason());
    object->soxFile = ft;
    const sox_encoding_t encoding = ft->encoding.encoding;
    if (!EncodingExpected(object->fileType, encoding))
        return Refuse(
            object, soundUnsupported,
            std::string("codec: ") + sox_encodings_info[encoding].desc + " in this kind of file");
    const unsigned channels = ft->signal.channels;
    if (channels == 0) return Refuse(object, soundMalformed, "damaged header: no channels");
    if (channels > unsigned(kMostMixedChannels))
        return Refuse(object, soundUnsupported,
                      "channels: " + std::to_string(channels) +
                          " channels; the studio mixes down files of up to 8 (7.1)");
    object->format = FormatOf(ft);

    const uint64_t bits = ft->encoding.bits_per_sample;
    uint64_t values = 0;
    if (LinearEncoding(encoding) && !SoundFileIsStream(object->fileType)) {
        if (bits == 0) return Refuse(object, soundMalformed, "damaged header: no sample size");
        // Count whole frames of the data really present; the header may promise more.
        values = facts.dataBytes * 8 / bits;
        if (ft->signal.length != 0 && ft->signal.length != SOX_UNKNOWN_LEN)
            values = std::min<uint64_t>(values, ft->signal.length);
    } else {
        values = CountByDecoding(ft);
        CloseReader(ft);
        object->soxFile = nullptr;
        ft = OpenReader(object, handler);
        if (!ft)
            return Refuse(object, soundMalformed,
                          "the sound library refused it: " + LibraryReason());
        object->soxFile = ft;
        if (values < channels) return Refuse(object, soundNoData, "no sound in the file");
    }
    object->valueCount = values - values % channels;
    return soundSuccess;
}

}  // namespace korvan::sound_file_in
