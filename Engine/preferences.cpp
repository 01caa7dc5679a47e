#include "Engine/preferences.h"

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CPreferences, CObject, 9)

namespace {

// Layouts and what each one added.
constexpr uint16_t kVersionWithPadPans = 3;
constexpr uint16_t kVersionWithExportFolder = 4;
constexpr uint16_t kVersionWithPerfFileName = 5;

// Construction defaults in the stored form of folders. There is no current
// drive here, so the letter is that of the usual system drive.
constexpr const char* kDefaultTracksFolder = "C:\\Korvan Studio\\Tracks\\";
constexpr const char* kDefaultMixesFolder = "C:\\Korvan Studio\\Mixes\\";
constexpr const char* kDefaultExportFolder = "C:\\Korvan Studio\\Export\\";

// The two rings of eight, clockwise from the top middle of each, then the
// three entries that are stored but not used.
constexpr std::array<uint8_t, CPreferences::kFolderCount> kDefaultPadPans = {
    63, 76, 95, 76, 63, 50, 31, 50, 63, 76, 95, 76, 63, 50, 31, 50, 63, 63, 63};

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

}  // namespace korvan
