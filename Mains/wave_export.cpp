#include "Mains/wave_export.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "Engine/real_time_dsp_presets.h"
#include "Engine/render_length.h"
#include "Engine/song.h"
#include "Engine/song_effects.h"
#include "Engine/synth.h"
#include "Mains/offline_render.h"
#include "platform/atomic_file.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/message_box.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {

constexpr uint32_t kBytesPerSecond = kExportRate * kExportChannels * (kExportBits / 8);
// The bytes of one sample for all channels together; 16-bit stereo would give 4.
constexpr uint16_t kBlockAlign = kExportChannels * (kExportBits / 8);
constexpr uint16_t kFormatPcm = 1;
// Blocks gathered before they go to the file in one write.
constexpr size_t kWriteBlocks = 256;
// The data chunk's size is a 32-bit field; the render stops with an error
// rather than write a header that lies.
constexpr uint64_t kMostDataBytes =
    std::numeric_limits<uint32_t>::max() - (kWaveHeaderBytes - 8) - kMixerBlockBytes;

// A failure that ends the render; the message has not been shown yet.
struct CRenderFailure {
    int message = 0;
};

// Blocks on their way to the file, written in large pieces.
class CBlockWriter {
  public:
    explicit CBlockWriter(CFile& file) : file_(file) {
        buffer_.reserve(kWriteBlocks * kMixerBlockBytes);
    }

    void Append(const uint8_t* bytes, size_t count, int message) {
        // Checked before anything is stored, so the count cannot pass the limit. The limit leaves
        // room for the header bytes that the RIFF size includes.
        if (dataBytes_ + count > kMostDataBytes) throw CRenderFailure{kMsgWaveWrite};
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        dataBytes_ += count;
        if (buffer_.size() >= kWriteBlocks * kMixerBlockBytes) Flush(message);
    }
    // `message` names the stage that reports a failed write. The buffer is cleared only after a
    // successful write.
    void Flush(int message) {
        if (buffer_.empty()) return;
        try {
            file_.Write(buffer_.data(), buffer_.size());
        } catch (const CFileException&) {
            throw CRenderFailure{message};
        }
        buffer_.clear();
    }
    uint64_t DataBytes() const { return dataBytes_; }

  private:
    CFile& file_;
    std::vector<uint8_t> buffer_;
    // Counts all bytes appended, the header included and written or not, so `Run` subtracts the
    // header to get the data size.
    uint64_t dataBytes_ = 0;
};

// `notStarted` is kept apart from `failed` because it ends the export without a message and with
// result 0.
enum class RenderOutcome { written, notStarted, failed };

// Keeps the details of the outcome for `ExportWave`, since the file replacement only gets a true
// or false from `Run`.
class CWaveRender {
  public:
    CWaveRender(CSong& song, CExportProgress* progress) : song_(song), progress_(progress) {}

    // Writes the whole file into `file`; false when it is not to be kept.
    bool Run(CFile& file) {
        try {
            CBlockWriter writer(file);
            // The data size is not known until the render ends; this header holds the place so the
            // blocks land behind it.
            const CWaveHeader header = MakeExportWaveHeader(0);
            writer.Append(header.data(), header.size(), kMsgWaveFormatData);
            // Written at once, so a file that cannot be written to fails before the mixer is
            // touched.
            writer.Flush(kMsgWaveFlush);
            // Set before the attempt, so the studio mixer is reopened even when opening for the
            // render fails.
            mixerTouched_ = true;
            if (!OpenMixerForRender()) throw CRenderFailure{kMsgMixerOpen};
            if (!Render(writer)) {
                outcome_ = RenderOutcome::notStarted;
                return false;
            }
            // The last blocks must be out before the seek, because the final header goes to the
            // file directly and not through the writer.
            writer.Flush(kMsgWaveWrite);
            const uint64_t dataBytes = writer.DataBytes() - kWaveHeaderBytes;
            const CWaveHeader finished = MakeExportWaveHeader(uint32_t(dataBytes));
            try {
                file.Seek(0);
                file.Write(finished.data(), finished.size());
                file.Flush();
            } catch (const CFileException&) {
                throw CRenderFailure{kMsgWaveDataAscend};
            }
            outcome_ = RenderOutcome::written;
            return true;
        } catch (const CRenderFailure& failure) {
            failure_ = failure.message;
            outcome_ = RenderOutcome::failed;
            return false;
        }
    }

    RenderOutcome Outcome() const { return outcome_; }
    int FailureMessage() const { return failure_; }
    bool MixerTouched() const { return mixerTouched_; }
    uint64_t Blocks() const { return blocks_; }

  private:
    // The performance, then the ring-out. False when the song did not start.
    bool Render(CBlockWriter& writer) {
        CRenderRequest request;
        const int32_t lastTick = song_.sessionList.LastTick();
        // A negative tick cast to unsigned would become huge, -1 giving 4294967295, so anything
        // below 1 becomes 0.
        request.progressTicks = lastTick > 0 ? uint32_t(lastTick) : 0;
        request.progress = progress_;
        const RenderEnd end =
            RenderPerformance(song_, request, [&](const uint8_t* block, uint64_t blocks) {
                // A failed write leaves through an exception caught in `Run`, which is why the
                // callback itself can always return true.
                writer.Append(block, kMixerBlockBytes, kMsgWaveWrite);
                blocks_ = blocks;
                return true;
            });
        return end != RenderEnd::notStarted;
    }

    CSong& song_;
    CExportProgress* progress_;
    // Starts as failed, with the create message below, so an exception that `Run` does not catch
    // still counts as a failure.
    RenderOutcome outcome_ = RenderOutcome::failed;
    int failure_ = kMsgWaveCreate;
    bool mixerTouched_ = false;
    uint64_t blocks_ = 0;
};

}  // namespace

CWaveHeader MakeExportWaveHeader(uint32_t dataBytes) {
    CWaveHeader h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], kWaveHeaderBytes - 8 + dataBytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    PutLe32(&h[16], kWaveFormatBytes);
    PutLe16(&h[20], kFormatPcm);
    PutLe16(&h[22], kExportChannels);
    PutLe32(&h[24], kExportRate);
    PutLe32(&h[28], kBytesPerSecond);
    PutLe16(&h[32], kBlockAlign);
    PutLe16(&h[34], kExportBits);
    PutLe16(&h[36], 0);  // no extra format bytes
    std::memcpy(&h[38], "data", 4);
    PutLe32(&h[42], dataBytes);
    return h;
}

int ExportWave(CSong& song, const std::string& path, CExportProgress* progress) {
    // Refused before a byte is written: the old file stays as it was.
    if (!RenderFitsWaveForm(song)) {
        ShowErrorById(kMsgWaveWrite);
        char text[160];
        std::snprintf(text, sizeof text,
                      "The performance is too long for a WAV file (%.0f minutes; a WAV file "
                      "holds at most 405 minutes).",
                      RenderMostSeconds(song) / 60.0);
        ShowInfo(text);
        return -1;
    }
    CWaveRender render(song, progress);
    bool opened = false;
    CReplaceResult replaced;
    try {
        replaced = ReplaceFileAtomically(path, [&](CFile& file) {
            opened = true;
            return render.Run(file);
        });
    } catch (const std::exception&) {
        replaced = CReplaceResult{false, EIO};
    }

    // The studio keeps its sound whatever happened to the file.
    const bool mixerBack = !render.MixerTouched() || ReopenStudioMixer();

    if (!opened) {
        ShowErrorById(kMsgWaveCreate);
        return -1;
    }
    if (render.Outcome() == RenderOutcome::notStarted) return 0;
    if (render.Outcome() == RenderOutcome::failed) {
        ShowErrorById(render.FailureMessage());
        return -1;
    }
    if (!replaced) {
        // Written in full but it could not reach the disk or take its place.
        ShowErrorById(kMsgWaveRiffAscend);
        char text[64];
        std::snprintf(text, sizeof text, "mmio error: %d", replaced.error);
        ShowInfo(text);
        return -1;
    }
    if (!mixerBack) {
        ShowErrorById(kMsgMixerOpen);
        return -1;
    }
    return 0;
}

}  // namespace korvan
