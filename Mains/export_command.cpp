/*
 * Carries the export from the recorded performance to a file on disk. ExportMix gathers the box's
 * first values, runs the box, then picks one of three exports from the chosen path's extension.
 * Each export runs inside a CBusyScope and uses the host's own function when one is set, otherwise
 * the built-in one. The mix's fileDialogOpen flag is raised before the box is shown and has to be
 * lowered on each way out, including the refusal inside CheckExportSpace.
 */
#include "Mains/export_command.h"

#include "Engine/preferences.h"
#include "Engine/song.h"
#include "Mains/compressed_export.h"
#include "Mains/dialog_runner.h"
#include "Mains/export_box.h"
#include "Mains/midi_export.h"
#include "Mains/mix_commands.h"
#include "Mains/preferences.h"
#include "platform/drives.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/string_table.h"
#include "platform/user_folders.h"

namespace korvan {

namespace {

constexpr const char* kUserInfo = "User Info";
constexpr const char* kDefaultAuthor = "Korvan User";
constexpr const char* kDefaultCopyright = "Unknown";
constexpr const char* kWaveProgressText = "Exporting Wave File...";
constexpr const char* kMidiProgressText = "Exporting MIDI File...";

// Lets FillCompressionList write into a plain vector, which ExportMix then moves into the box's
// setup.
class CNameList : public CChoiceList {
  public:
    void Clear() override { names.clear(); }
    bool Add(const std::string& text) override {
        names.push_back(text);
        return true;
    }
    std::vector<std::string> names;
};

// The free bytes of the last query that answered, for one that does not.
uint64_t& LastFreeBytes() {
    // Kept for the life of the program. It starts at 0, so if the very first query fails, an
    // export that needs any bytes is refused.
    static uint64_t bytes = 0;
    return bytes;
}

std::string ExportBoxFolder() {
    const std::string stored = GetPreferences().folders[CPreferences::kExportFolder];
    // A stored folder is normalised before the comparison below, so the user's own export folder
    // is also made when the preferences name it explicitly.
    const std::string folder = stored.empty() ? UserExportFolder() : NormalisePath(stored);
    // The user's own export folder is made on first use; others are as chosen.
    if (folder == UserExportFolder()) MakeUserFolder(folder);
    return folder;
}

void CloseFileDialog(const CExportCommandHost& host) {
    if (host.mix) host.mix->fileDialogOpen = 0;
}

// The busy state for the length of one export.
class CBusyScope {
  public:
    // The destructor ends the busy state on every return from an export. A host without a screen
    // is allowed, and both calls are then skipped.
    CBusyScope(CExportScreen* screen, const std::string& text) : screen_(screen) {
        if (screen_) screen_->StartBusy(text);
    }
    ~CBusyScope() {
        if (screen_) screen_->EndBusy();
    }
    // A copy would end the busy state twice, so copying is ruled out.
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

  private:
    CExportScreen* screen_;
};

int RunWave(const CExportCommandHost& host, CSong& song, const std::string& path) {
    CBusyScope busy(host.screen, kWaveProgressText);
    if (host.exportWave) return host.exportWave(song, path, host.screen);
    // ExportWave reports success as 0, while the host's functions return 1 when the file was
    // written; the result is turned round to match them.
    return ExportWave(song, path, host.screen) == 0 ? 1 : 0;
}

int RunCompressed(const CExportCommandHost& host, CSong& song, const std::string& path,
                  const CExportInfo& info) {
    // The scope needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the export starts.
    CBusyScope busy(host.screen, LoadStringById(kMsgExportingCompressed));
    const uint32_t length = uint32_t(song.sessionList.LastTick());
    if (host.exportCompressed) return host.exportCompressed(song, path, length, info, host.screen);
    return ExportRealAudio(song, path, length, info, host.screen);
}

int RunMidiAndBank(const CExportCommandHost& host, CSong& song, const std::string& path) {
    CBusyScope busy(host.screen, kMidiProgressText);
    if (host.exportMidiAndBank) return host.exportMidiAndBank(song, path, host.screen);
    return ExportMidiAndBank(song, path, host.screen);
}

}  // namespace

ExportKind ExportKindOf(const std::string& path) {
    // Only the file name is searched, so the dot in "old.mixes/take" is not taken for an
    // extension. "take.old.wav" gives ".wav", and "take." gives just ".", which asks for nothing.
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return ExportKind::nothing;
    const std::string ext = name.substr(dot);
    if (ext == ".wav") return ExportKind::wave;
    if (ext == ".opus" || ext == ".rm") return ExportKind::compressed;
    if (ext == ".sf2") return ExportKind::midiAndBank;
    return ExportKind::nothing;
}

uint64_t ExportBytesNeeded(const CSong& song) {
    // Both the size shown in the box and the free-space check use this figure, so they agree for
    // an unchanged song.
    return song.sessionList.ByteEstimate(song.tempo, kExportRate, kExportBits / 8, 1);
}

int CheckExportSpace(const CExportCommandHost& host, CSong& song, const std::string& path) {
    const uint64_t needed = ExportBytesNeeded(song);
    // A bare file name has no folder part, so the current folder is asked about instead.
    const std::string folder = FolderOf(path).empty() ? std::string("./") : FolderOf(path);
    const std::optional<uint64_t> free =
        host.freeSpace ? host.freeSpace(folder) : FreeSpace(folder);
    // Only a query that answered replaces the remembered figure. An answer of 0 counts as a full
    // volume, not as a failure.
    if (free) LastFreeBytes() = *free;
    const uint64_t freeBytes = LastFreeBytes();
    if (freeBytes < needed) {
        // The shift drops the fraction of a megabyte: 10,584,000 bytes are shown as 10.
        ShowInfo(FormatStringById(kMsgExportSpace, double(needed >> 20), double(freeBytes >> 20)));
        // ExportMix returns at once on 0, so the flag has to be lowered here.
        CloseFileDialog(host);
        return 0;
    }
    RunWave(host, song, path);
    return 1;
}

int ExportMix(const CExportCommandHost& host) {
    CSong* song = host.mix ? host.mix->Song() : nullptr;
    if (!song) return 0;
    if (!song->sessionList.HasPerformance()) {
        ShowErrorById(kMsgNoPerformance);
        return 0;
    }

    CExportBoxSetup setup;
    setup.firstFolder = ExportBoxFolder();
    // Without its extension, so the type's own is added to the name as it
    // stands (a name ending in a dot would get none and export nothing).
    setup.firstName = BaseNameOf(host.mix->mixTitle);
    setup.author = ReadRegistryString(kUserInfo, "Author", kDefaultAuthor);
    setup.copyright = ReadRegistryString(kUserInfo, "Copyright", kDefaultCopyright);
    CNameList names;
    // The default index refers to the order in which the names were added, so the list is handed
    // over unsorted and unfiltered.
    setup.defaultCompression = FillCompressionList(names);
    setup.compressionNames = std::move(names.names);
    setup.describe = [](int index) { return CompressionDescription(index); };
    setup.waveBytes = ExportBytesNeeded(*song);
    CExportBoxModel box(std::move(setup));

    host.mix->fileDialogOpen = 1;
    if (host.runner) host.runner->Run(box);
    // With no runner the box is never done, so this test treats it as cancelled.
    if (!box.IsDone() || box.Result() != CFileBoxModel::kChosen || box.ChosenPath().empty()) {
        CloseFileDialog(host);
        return 0;
    }
    const std::string path = box.ChosenPath();
    // The two texts are stored only if their fields were on show when the box closed.
    if (box.ShowsCompressedGroup()) {
        WriteRegistryString(kUserInfo, "Author", box.Author());
        WriteRegistryString(kUserInfo, "Copyright", box.Copyright());
    }

    // The path decides, not the type list: "take.wav" typed while the compressed type is shown
    // still gives a wave export.
    switch (ExportKindOf(path)) {
        case ExportKind::wave:
            if (!CheckExportSpace(host, *song, path)) return 0;
            break;
        case ExportKind::compressed:
            // The panel as it stands also when another type was shown: its
            // title and default setting rather than an empty record.
            RunCompressed(host, *song, path, box.Record());
            break;
        case ExportKind::midiAndBank:
            RunMidiAndBank(host, *song, path);
            break;
        case ExportKind::nothing:
            break;
    }
    if (host.screen) host.screen->ShowMixName();
    CloseFileDialog(host);
    return 1;
}

}  // namespace korvan
