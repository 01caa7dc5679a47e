// The user's choices that are not tied to the sound hardware: the default
// folder of each pad, of mixes and of exports, the display helps, automatic
// panning by pad, how a stop ends the song, what Save does with track files and
// the performance settings file to use. The program keeps one in the
// preferences file, and every mix carries a copy.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "Engine/serial_object.h"

namespace korvan {

class CPreferences : public CObject {
    KORVAN_DECLARE_SERIAL(CPreferences)

  public:
    // The layout this program writes; versions 2 to 4 are read as well.
    static constexpr uint16_t kCurrentVersion = 5;
    static constexpr uint16_t kOldestVersion = 2;
    static constexpr int kFolderCount = 19;
    static constexpr int kPadCount = 16;
    // Entries of `folders` beyond the sixteen pads.
    static constexpr int kSpareTrackFolder = 16;
    static constexpr int kMixesFolder = 17;
    static constexpr int kExportFolder = 18;
    static constexpr uint32_t kTicksPerBeat = 480;

    CPreferences();

    // Every field to its construction default.
    void ResetToDefaults();
    // Below 0 becomes 0; the ticks always follow the beats.
    void SetFadeOutBeats(int32_t beats);
    // Every field but `prefsVersion`.
    void CopyFrom(const CPreferences& other);

    // Writes the current layout. Reading takes what the file's version carries
    // and leaves the other fields as they were; below version 2 it raises a
    // bad-schema archive error, a short file an end-of-file one, with the
    // fields read so far kept.
    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;

    uint32_t fadeOutTicks = 3840;
    int32_t fadeOutBeats = 8;
    uint16_t prefsVersion = kCurrentVersion;
    uint16_t fadeOutOnStop = 0;   // 1: a stop fades the song out over fadeOutTicks
    uint16_t cutOnStop = 0;       // 1: sounding voices are cut when playback ends
    uint16_t stopOnDownbeat = 0;  // 1: a stop ends the song one bar after the beat
    // Default folders as stored (they may hold "\" and drive letters): 0 to 15
    // the pads, 16 a spare track folder, 17 mixes, 18 export.
    std::array<std::string, kFolderCount> folders;
    uint16_t trackCopyMode = 0;  // what Save Mix does with track files, 0 to 3
    uint16_t spareWord = 0xFFFF;
    int32_t trackNameBubbles = 1;
    int32_t spareFlag1 = 0;
    int32_t usePadPans = 1;  // "Auto Panning"
    int32_t spareFlag2 = 0;
    int32_t helpBubbles = 1;
    // Pan 0 (left) to 127 (right) given to a track put into pad 0 to 15;
    // entries 16 to 18 are stored but not used.
    std::array<uint8_t, kFolderCount> padPans{};
    // Name, without folder, of the performance settings file in the drivers folder.
    std::string perfFileName = "Default.pfm";
};

}  // namespace korvan
