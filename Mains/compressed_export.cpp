#include "Mains/compressed_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine/render_length.h"
#include "Mains/export_info.h"
#include "Mains/offline_render.h"
#include "platform/atomic_file.h"
#include "platform/audio_encoder.h"
#include "platform/message_box.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/string_table.h"

namespace korvan {

namespace {

constexpr size_t kMostDescription = 255;
constexpr int kMsgCannotWrite = 156;
constexpr int kMsgDiskFull = 28;
constexpr int kMsgMixerOpen = 150;

// The package stays initialised while one of these lives.
class CPackageScope {
  public:
    CPackageScope() { ok_ = PNEngine_PackageInit(&settings) == pnOk; }
    ~CPackageScope() {
        if (ok_) PNEngine_PackageRelease();
    }
    CPackageScope(const CPackageScope&) = delete;
    CPackageScope& operator=(const CPackageScope&) = delete;
    bool Ok() const { return ok_ && settings.settings; }
    PNSettings settings{};

  private:
    bool ok_ = false;
};

// A text field of the record, which need not end in a zero.
std::string RecordText(const char (&field)[CExportInfo::kTextBytes]) {
    return std::string(field, strnlen(field, sizeof field));
}

// The encoder's input, gathered from the 256-byte render blocks into pieces
// of the size the engine asks for.
class CEncoderFeed {
  public:
    CEncoderFeed(PNHandle engine, PNHandle stream, uint32_t bytesPerCall)
        : engine_(engine), stream_(stream) {
        Resize(bytesPerCall);
    }

    // False when the engine refused the data.
    bool Take(const uint8_t* block, uint64_t blocks) {
        blocks_ = blocks;
        size_t at = 0;
        while (at < size_t(kMixerBlockBytes)) {
            const size_t take = std::min(buffer_.size() - filled_, size_t(kMixerBlockBytes) - at);
            std::memcpy(buffer_.data() + filled_, block + at, take);
            filled_ += take;
            at += take;
            if (filled_ < buffer_.size()) continue;
            if (!Encode(buffer_.size())) return false;
        }
        return true;
    }

    // A partly filled piece at the end stays unencoded: it is the silence
    // after the last voice. But a stream is never closed without sound, so a
    // render shorter than one piece gives what it has (a silent block at
    // least).
    bool Flush() { return encodedAny_ || Encode(filled_ ? filled_ : size_t(kMixerBlockBytes)); }

  private:
    bool Encode(size_t bytes) {
        PNEncodeCall call{};
        call.size = sizeof call;
        call.timeMs = RenderTimeMs(blocks_);
        call.pcm = buffer_.data();
        call.byteCount = uint32_t(bytes);
        if (PNEngine_Encode(engine_, stream_, &call) != pnOk) return false;
        encodedAny_ = true;
        Resize(call.nextBytes);
        return true;
    }

    // An engine that names no size gets whole blocks.
    void Resize(uint32_t bytes) {
        buffer_.assign(bytes ? bytes : uint32_t(kMixerBlockBytes), 0);
        filled_ = 0;
    }

    PNHandle engine_;
    PNHandle stream_;
    std::vector<uint8_t> buffer_;
    size_t filled_ = 0;
    uint64_t blocks_ = 0;
    bool encodedAny_ = false;
};

// A full disk says so; other failures (the file size limit too) keep the
// open-for-writing text. `error` is the save's or the encoder's errno.
void ShowCannotWrite(const std::string& path, int error = 0) {
    const std::string detail = path + ": " + SaveErrorText(error);
    if (error == ENOSPC || error == EDQUOT)
        ShowErrorById(kMsgDiskFull, detail);
    else
        ShowMessage("Korvan Error", FormatStringById(kMsgCannotWrite, path.c_str()),
                    error ? SaveErrorText(error) : std::string());
}

}  // namespace

int FillCompressionList(CChoiceList& list) {
    list.Clear();
    CPackageScope package;
    if (!package.Ok()) return 0;
    const PNSettings& s = package.settings;
    for (uint32_t i = 0; i < s.count; ++i) {
        const char* name = s.settings[i].name;
        if (!list.Add(name ? name : ""))
            ShowMessage("error inserting string into combo box!", "error!");
    }
    return PNFindSettingIndex(s, pnDefaultBitRate, pnDefaultChannels);
}

std::string CompressionDescription(int index) {
    CPackageScope package;
    if (!package.Ok() || index < 0 || uint32_t(index) >= package.settings.count) return {};
    const char* text = package.settings.settings[index].description;
    if (!text) return {};
    return std::string(text, strnlen(text, kMostDescription));
}

namespace {

// The export proper, with the mixer open for the render. 1 written, 0 after
// the message, -1 when the song did not start.
int EncodePerformance(CSong& song, const std::string& path, uint32_t lengthTicks,
                      const CExportInfo& info, CExportProgress* progress) {
    CPackageScope package;
    if (!package.Ok() || package.settings.count == 0) {
        ShowCannotWrite(path);
        return 0;
    }
    const PNSettings& settings = package.settings;
    const int index = info.compressionIndex >= 0 && uint32_t(info.compressionIndex) < settings.count
                          ? info.compressionIndex
                          : PNFindSettingIndex(settings, pnDefaultBitRate, pnDefaultChannels);

    // The engine writes into a file of our own beside the target, which takes
    // the target's place only when the whole export has gone well.
    CSaveFile save;
    if (const int err = save.Begin(path)) {
        ShowCannotWrite(path, err);
        return 0;
    }
    const std::string& temp = save.Temp();
    auto giveUp = [&] {
        save.Abandon();
        ShowCannotWrite(path, PNEngine_LastFileError());
        return 0;
    };

    const std::string title = RecordText(info.title);
    const std::string author = RecordText(info.author);
    const std::string copyright = RecordText(info.copyright);
    PNOpenParams open{};
    open.size = sizeof open;
    open.title = title.c_str();
    open.author = author.c_str();
    open.copyright = copyright.c_str();
    open.outputPath = temp.c_str();
    open.allowPerfectPlay = info.allowPerfectPlay ? 1 : 0;
    open.allowSaveToDisk = info.allowSaveToDisk ? 1 : 0;
    open.allowMobilePlay = info.allowMobilePlay ? 1 : 0;
    PNHandle engine = 0;
    if (PNEngine_Open(&engine, &open) != pnOk) return giveUp();

    PNStreamParams streamParams{};
    streamParams.size = sizeof streamParams;
    streamParams.streamKind = 1;
    streamParams.tableEntry[0] = settings.settings[index].tableEntry[0];
    streamParams.tableEntry[1] = settings.settings[index].tableEntry[1];
    streamParams.outputPath = temp.c_str();
    streamParams.sampleRate = kMixerRate;
    streamParams.bitsPerSample = 16;
    streamParams.channels = 2;
    PNHandle stream = 0;
    if (PNEngine_OpenStream(engine, &stream, &streamParams) != pnOk) {
        PNEngine_Close(engine);
        return giveUp();
    }

    CEncoderFeed feed(engine, stream, streamParams.bytesPerCall);
    CRenderRequest request;
    request.lengthTicks = lengthTicks;
    request.progressTicks = lengthTicks;
    request.progress = progress;
    RenderEnd end = RenderPerformance(song, request, [&](const uint8_t* block, uint64_t blocks) {
        return feed.Take(block, blocks);
    });
    if (!feed.Flush() && end == RenderEnd::done) end = RenderEnd::stopped;
    const bool closed = PNEngine_CloseStream(engine, stream, 0) == pnOk;
    PNEngine_Close(engine);

    if (end == RenderEnd::notStarted) return -1;
    if (end != RenderEnd::done || !closed) return giveUp();
    if (const int err = save.Commit()) {
        ShowCannotWrite(path, err);
        return 0;
    }
    return 1;
}

}  // namespace

int ExportRealAudio(CSong& song, const std::string& path, uint32_t lengthTicks,
                    const CExportInfo& info, CExportProgress* progress) {
    // The render and the encoder run with every floating-point exception
    // masked, and the caller's environment comes back afterwards.
    CFloatStateScope floatState;
    const bool mixerOpen = OpenMixerForRender();
    const int result = mixerOpen ? EncodePerformance(song, path, lengthTicks, info, progress) : 0;
    // The studio keeps its sound whatever happened to the file.
    const bool mixerBack = ReopenStudioMixer();
    if (!mixerOpen || !mixerBack) ShowErrorById(kMsgMixerOpen);
    return result == 1 && mixerBack ? 1 : 0;
}

}  // namespace korvan
