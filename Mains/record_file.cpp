/*
 * Writes recorded PCM sound to a RIFF wave file whose lengths are unknown until the end. Create
 * writes the headers with zero lengths, Write appends sound and counts it in dataBytes_, and
 * Finish goes back to fill in both lengths. Create and Finish return 0 or the number of a message
 * for the step that failed.
 */
#include "Mains/record_file.h"

#include <array>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/errors.h"

namespace korvan {

namespace {
// Sixteen bytes of PCM fields and a two-byte count of extra format bytes.
constexpr uint32_t kFormatChunkBytes = 18;
constexpr uint64_t kRiffSizeAt = 4;
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

// Turns the file exception into a result, so that Create can give each step its own message.
template <size_t N>
bool WriteAll(CDiskFile& file, const std::array<uint8_t, N>& bytes) {
    try {
        file.Write(bytes.data(), bytes.size());
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

// Copies exactly four characters of `id`, without a terminator.
std::array<uint8_t, 8> ChunkHeader(const char* id, uint32_t length) {
    std::array<uint8_t, 8> b{};
    std::memcpy(b.data(), id, 4);
    PutLe32(&b[4], length);
    return b;
}
}  // namespace

// A file still open from before is closed without its lengths being filled in, so Finish must come
// first.
int CRecordFile::Create(const std::string& path, const CWaveInFormat& format) {
    file_.Close();
    dataBytes_ = 0;
    if (!file_.Open(path, CDiskFile::modeWrite)) return kMsgCannotCreate;
    auto fail = [this](int message) {
        file_.Close();
        return message;
    };
    std::array<uint8_t, 12> riff{};
    std::memcpy(riff.data(), "RIFF", 4);
    std::memcpy(&riff[8], "WAVE", 4);
    if (!WriteAll(file_, riff) || !WriteAll(file_, ChunkHeader("fmt ", kFormatChunkBytes)))
        return fail(kMsgFormatChunk);
    std::array<uint8_t, kFormatChunkBytes> fmt{};
    PutLe16(&fmt[0], 1);  // PCM
    PutLe16(&fmt[2], uint16_t(format.channels));
    PutLe32(&fmt[4], uint32_t(format.rate));
    PutLe32(&fmt[8], uint32_t(format.BytesPerSecond()));
    PutLe16(&fmt[12], uint16_t(format.BlockAlign()));
    PutLe16(&fmt[14], uint16_t(format.bitsPerSample));
    PutLe16(&fmt[16], 0);  // no extra format bytes
    if (!WriteAll(file_, fmt)) return fail(kMsgFormatData);
    if (!WriteAll(file_, ChunkHeader("data", 0))) return fail(kMsgDataChunk);
    // The headers take 12 + 8 + 18 + 8 bytes, so the sound starts at 46.
    dataStart_ = file_.GetPosition();
    try {
        file_.Flush();
    } catch (const CFileException&) {
        return fail(kMsgWriteData);
    }
    return 0;
}

bool CRecordFile::Write(const uint8_t* bytes, size_t count) {
    if (!file_.IsOpen()) return false;
    // A RIFF file cannot say a length past 4 GiB.
    if (dataStart_ + dataBytes_ + count > kMaxRiffBytes) return false;
    try {
        file_.Write(bytes, count);
    } catch (const CFileException&) {
        return false;
    }
    // Counted only after the write succeeded, since Finish takes the data length from here.
    dataBytes_ += count;
    return true;
}

// With no file open this returns 0, so a second call is harmless.
int CRecordFile::Finish() {
    if (!file_.IsOpen()) return 0;
    auto fail = [this](int message) {
        file_.Close();
        return message;
    };
    // An odd data length is padded, as RIFF chunks are.
    const bool pad = (dataBytes_ & 1) != 0;
    try {
        // Must come before the first Seek, while the position is still at the end of the sound.
        if (pad) {
            const uint8_t zero = 0;
            file_.Write(&zero, 1);
        }
        // The data length is the last field before the sound, at 46 - 4 = 42. It leaves out the
        // pad byte.
        file_.Seek(dataStart_ - 4);
        std::array<uint8_t, 4> length{};
        PutLe32(length.data(), uint32_t(dataBytes_));
        file_.Write(length.data(), length.size());
    } catch (const CFileException&) {
        return fail(kMsgAscendFormat);
    }
    try {
        file_.Seek(kRiffSizeAt);
        std::array<uint8_t, 4> length{};
        // The RIFF length omits its own 8-byte header but includes the pad: 101 sound bytes give
        // 46 - 8 + 101 + 1 = 140 in a file of 148 bytes.
        PutLe32(length.data(), uint32_t(dataStart_ - 8 + dataBytes_ + (pad ? 1 : 0)));
        file_.Write(length.data(), length.size());
        file_.Flush();
    } catch (const CFileException&) {
        return fail(kMsgAscendRiff);
    }
    file_.Close();
    return 0;
}

}  // namespace korvan
