#include "Mains/preferences.h"

#include <sys/stat.h>

#include <cctype>
#include <exception>
#include <filesystem>

#include "Engine/archive.h"
#include "Engine/performance.h"
#include "Mains/object_file.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/process_settings.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CPreferences, CObject, 9)

namespace {

// Layouts and what each one added.
constexpr uint16_t kVersionWithPadPans = 3;
constexpr uint16_t kVersionWithExportFolder = 4;
constexpr uint16_t kVersionWithPerfFileName = 5;

constexpr int kBadPreferencesMessage = 35;

// Construction defaults in the stored form of folders. There is no current
// drive here, so the letter is that of the usual system drive.
constexpr const char* kDefaultTracksFolder = "C:\\Korvan Studio\\Tracks\\";
constexpr const char* kDefaultMixesFolder = "C:\\Korvan Studio\\Mixes\\";
constexpr const char* kDefaultExportFolder = "C:\\Korvan Studio\\Export\\";

// The two rings of eight, clockwise from the top middle of each, then the
// three entries that are stored but not used.
constexpr std::array<uint8_t, CPreferences::kFolderCount> kDefaultPadPans = {
    63, 76, 95, 76, 63, 50, 31, 50, 63, 76, 95, 76, 63, 50, 31, 50, 63, 63, 63};

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// `name` in `folder` (which ends in "/"): as written when that exists, else the
// entry whose name matches without regard to case ("drivers" and "Drivers",
// "Default.pfm" and "default.pfm"); as written when none does.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    std::string asWritten = folder + name;
    struct stat st {};
    if (::stat(asWritten.c_str(), &st) == 0) return asWritten;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (SameName(it->path().filename().string(), name))
            return folder + it->path().filename().string();
    return asWritten;
}

std::string DriversFolder(const std::string& progDir) {
    return FindInFolder(progDir, "drivers") + "/";
}

// The stored name is a file name only; any folder part it carries is dropped so
// that a preferences file cannot send the loader elsewhere.
std::string PlainFileName(const std::string& stored) {
    size_t cut = stored.find_last_of("/\\");
    std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

// Loads the named performance settings into a fresh object and applies it,
// loaded or not.
void LoadAndApplyPerformance(const std::string& progDir, const std::string& perfFileName) {
    CPerformance performance;
    std::string name = PlainFileName(perfFileName);
    if (!name.empty()) LoadPerformanceFile(FindInFolder(DriversFolder(progDir), name), performance);
    performance.Apply();
}

}  // namespace

CPreferences::CPreferences() {
    ResetToDefaults();
}

void CPreferences::ResetToDefaults() {
    fadeOutTicks = 8 * kTicksPerBeat;
    fadeOutBeats = 8;
    prefsVersion = kCurrentVersion;
    fadeOutOnStop = 0;
    cutOnStop = 0;
    stopOnDownbeat = 0;
    folders.fill(kDefaultTracksFolder);
    folders[kMixesFolder] = kDefaultMixesFolder;
    folders[kExportFolder] = kDefaultExportFolder;
    trackCopyMode = 0;
    spareWord = 0xFFFF;
    trackNameBubbles = 1;
    spareFlag1 = 0;
    usePadPans = 1;
    spareFlag2 = 0;
    helpBubbles = 1;
    padPans = kDefaultPadPans;
    perfFileName = "Default.pfm";
}

void CPreferences::SetFadeOutBeats(int32_t beats) {
    if (beats < 0) beats = 0;
    fadeOutBeats = beats;
    fadeOutTicks = static_cast<uint32_t>(beats) * kTicksPerBeat;
}

void CPreferences::CopyFrom(const CPreferences& other) {
    fadeOutOnStop = other.fadeOutOnStop;
    cutOnStop = other.cutOnStop;
    stopOnDownbeat = other.stopOnDownbeat;
    trackNameBubbles = other.trackNameBubbles;
    spareFlag1 = other.spareFlag1;
    usePadPans = other.usePadPans;
    spareFlag2 = other.spareFlag2;
    helpBubbles = other.helpBubbles;
    spareWord = other.spareWord;
    SetFadeOutBeats(other.fadeOutBeats);
    folders = other.folders;
    padPans = other.padPans;
    trackCopyMode = other.trackCopyMode;
    perfFileName = other.perfFileName;
}

void CPreferences::Serialize(CArchive& ar) {
    uint16_t version = kCurrentVersion;
    if (ar.IsStoring()) {
        // Every field is written, so the version says so whatever file the
        // object came from.
        ar.WriteWord(version);
    } else {
        version = ar.ReadWord();
        if (version < kOldestVersion) throw CArchiveException(CArchiveException::badSchema);
        prefsVersion = version;
    }
    ar.Io(fadeOutOnStop);
    ar.Io(cutOnStop);
    ar.Io(stopOnDownbeat);
    // Both lengths are taken as stored, without one recomputed from the other.
    ar.Io(fadeOutBeats);
    ar.Io(fadeOutTicks);
    ar.Io(spareWord);
    ar.Io(trackNameBubbles);
    ar.Io(spareFlag1);
    ar.Io(usePadPans);
    ar.Io(spareFlag2);
    ar.Io(helpBubbles);
    const int entries = version >= kVersionWithExportFolder ? kFolderCount : kFolderCount - 1;
    for (int i = 0; i < entries; ++i) {
        ar.Io(folders[i]);
        if (version >= kVersionWithPadPans) ar.Io(padPans[i]);
    }
    ar.Io(trackCopyMode);
    if (version >= kVersionWithPerfFileName) ar.Io(perfFileName);
}

void CPreferences::Dump(std::ostream& out) const {
    out << "CPreferences prefsVersion " << prefsVersion << " fadeOutOnStop " << fadeOutOnStop
        << " cutOnStop " << cutOnStop << " stopOnDownbeat " << stopOnDownbeat << " fadeOutBeats "
        << fadeOutBeats << " fadeOutTicks " << fadeOutTicks << " spareWord " << spareWord
        << " trackNameBubbles " << trackNameBubbles << " spareFlag1 " << spareFlag1
        << " usePadPans " << usePadPans << " spareFlag2 " << spareFlag2 << " helpBubbles "
        << helpBubbles << " trackCopyMode " << trackCopyMode << " perfFileName \"" << perfFileName
        << "\"\n";
    for (int i = 0; i < kFolderCount; ++i)
        out << "  folders[" << i << "] \"" << folders[i] << "\" padPans[" << i << "] "
            << int(padPans[i]) << "\n";
}

CPreferences& GetPreferences() {
    static CPreferences preferences;
    return preferences;
}

std::string PreferencesFilePath(const std::string& progDir) {
    return FindInFolder(DriversFolder(progDir), "Default.prf");
}

void LoadPreferences(const std::string& progDir, std::string& mixFolder) {
    CPreferences& preferences = GetPreferences();
    std::string path = PreferencesFilePath(progDir);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        FactoryDefaults(progDir);
        return;
    }
    CDiskFile file;
    // A preferences file that exists but cannot be read as a file is passed
    // over like one that cannot be opened.
    if (S_ISREG(st.st_mode) && file.Open(path, CDiskFile::modeRead)) {
        try {
            CArchive ar(&file, CArchive::load, CArchive::kStoreBufferSize);
            preferences.Serialize(ar);
        } catch (const std::exception&) {
            ShowErrorById(kBadPreferencesMessage);
            preferences.ResetToDefaults();
            return;
        }
        file.Close();
    }
    LoadAndApplyPerformance(progDir, preferences.perfFileName);
    mixFolder = preferences.folders[CPreferences::kMixesFolder];
}

void SavePreferences(const std::string& progDir) {
    if (!GetProcessSettings().songLoaded) return;
    SaveObjectFile(PreferencesFilePath(progDir), GetPreferences(), CreateFailure::silent);
}

void FactoryDefaults(const std::string& progDir) {
    CPreferences& preferences = GetPreferences();
    preferences.ResetToDefaults();
    for (int i = 0; i < CPreferences::kPadCount; ++i) preferences.folders[i] = progDir + "Tracks/";
    preferences.folders[CPreferences::kMixesFolder] = progDir + "Mixes/";
    preferences.folders[CPreferences::kExportFolder] = progDir + "Export/";
    preferences.perfFileName = "default.pfm";
    LoadAndApplyPerformance(progDir, "default.pfm");
}

}  // namespace korvan
