// The mix file (".mix"): one song with its settings, a reference per slot to
// the track or wave file it plays with the settings the slot gives it, the
// recorded performance, the scenes, the song's copy of the preferences and
// the real-time effect presets. The tracks' audio stays in their own files.
// Written in layout 30; layouts 1 and 9 (tracks stored inside the mix) and 27
// to 30 are read. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/preferences.h"
#include "Engine/serial_object.h"
#include "Engine/track_loader.h"

namespace korvan {

class CArchive;
class CRealTimeDSPPresets;
class CSong;
class CTrk;

// What the mix reader asks of the program while it brings in a mix's tracks.
class CMixLoadHost {
  public:
    virtual ~CMixLoadHost() = default;
    // The file to load for a stored track path, or "" when it is given up.
    virtual std::string LocateTrackFile(const std::string& storedPath) = 0;
    // The user chose to give up every further track.
    virtual bool CancelAll() const { return false; }
    // The loading display: the name of the track being loaded, and its end.
    virtual void ShowLoadingTrack(const std::string&) {}
    virtual void EndProgress() {}
    // A track the mix names did not load: its path (the one found, else the
    // stored one) and why, after any message the load showed.
    virtual void TrackNotLoaded(const std::string&, const std::string&) {}
};

// One slot as the mix file holds it.
struct CMixSlotRecord {
    static constexpr int kChainValues = 256;
    static constexpr int kChainCodes = 25;

    std::string fileName;
    std::string path;
    int16_t pitch = 0;
    double waveTempo = 0.0;  // the track's spareRatio1
    double spareRatio2 = 1.0;
    double pitchRatio = 1.0;
    double timeRatio = 1.0;
    int32_t syncSample = 0;
    int32_t spareInt = 0;
    int32_t autoPitch = 1;
    int32_t autoTime = 0;
    uint8_t pan = 63;
    uint8_t volume = 75;
    uint16_t swing = 50;
    int32_t timeShift = 0;
    int32_t ringOnStop = 1;  // from layout 29
    uint32_t loopTicks = 0;  // from layout 30
    std::array<double, kChainValues> chainValues{};
    std::array<uint16_t, kChainCodes> chainCodes{};

    // The record of `track`; with `named` false (an empty slot) the strings
    // stay empty. Without `storeTrackSettings` the ratios are 1.0 and the
    // chain empty.
    static CMixSlotRecord FromTrack(const CTrk& track, bool named, bool storeTrackSettings);
    // Fields a to q as the layout `version` has them (the chain apart).
    void Serialize(CArchive& ar, uint16_t version);
    void SerializeChain(CArchive& ar);
};

// The stored fields of a mix that the song itself does not keep. They live as
// long as the mix does, so that a mix read and written again keeps them.
struct CMixExtras {
    uint8_t spareByte1 = 0;
    uint8_t spareByte2 = 0;
    uint8_t spareByte3 = 1;
    uint8_t spareByte4 = 80;
    uint8_t spareByte5 = 63;
    // The last save put the track files into the mix's folder (copy modes 1 and 3).
    int32_t tracksBesideMix = 0;
    int32_t spareInt1 = 0xFFFF;
    uint16_t spareWord1 = 0xFFFF;
    uint32_t spareInt2 = 0xFFFFFFFF;
    // The ratios and chains of the tracks are stored (the last save was not
    // made with track copy mode 1).
    int32_t storeTrackSettings = 1;
    // The song's full copy of the preferences; the song keeps the fields it
    // plays by in `songPrefs`, which win over these when the mix is written.
    CPreferences prefs;
};

// The fields that open a mix after its layout word, in their stored order.
// The old layouts (1 and 9) hold them only up to `headroom`, after their
// pictures.
struct CMixHeader {
    std::string title;
    std::string label;
    float tempo = 0.0f;
    uint8_t spareByte1 = 0;
    uint8_t spareByte2 = 0;
    uint8_t samples16 = 0;
    uint8_t spareByte3 = 0;
    uint16_t beatsPerBar = 0;
    uint16_t songBars = 0;
    float headroom = 0.0f;
    uint8_t spareByte4 = 0;
    uint8_t spareByte5 = 0;
    uint16_t key = 0;
    std::string songFolder;
    // The extra track: read, and written empty.
    std::string extraName;
    std::string extraPath;
    int32_t tracksBesideMix = 0;

    static CMixHeader FromSong(const CSong& song, const CMixExtras& extras);
    // The fields as the layout `version` has them.
    void Serialize(CArchive& ar, uint16_t version);
};

// Copies the preferences fields a song plays by into its own copy.
void ApplySongPreferences(CSong& song, const CPreferences& prefs);

// Moves presets read from a mix into `into` (the process-wide presets): the
// presets, the current one and the recording. `into` keeps its program
// folder and clock; the mixer is given the new presets.
void AdoptPresets(CRealTimeDSPPresets& from, CRealTimeDSPPresets& into);

// A song as the top-level object of a mix file. Storing writes layout 30 from
// the song, the extras and `presets`. Loading reads into the song (a new one:
// whatever a damaged file left in it is to be thrown away) and the extras, and
// the effect presets into a presets object of its own (LoadedPresets), so
// that the program's presets change only once the whole mix was read.
// Archive, file and memory errors come out of Serialize.
class CMixFile : public CObject {
  public:
    static constexpr uint16_t kVersion = 30;
    static constexpr int kSceneValues = 79;
    static constexpr int kOldGraphics = 133;
    static constexpr int kOldGraphicGroups1 = 6;
    static constexpr int kOldGraphicGroups2 = 8;

    CMixFile(CSong& song, CMixExtras& extras, CRealTimeDSPPresets& presets);
    ~CMixFile() override;

    // Where the mix is being opened from (program form, ending in "/"): it
    // replaces the stored song folder, and tracks saved beside the mix are
    // looked for there.
    void SetOpenedFrom(const std::string& folder) { openedFrom = folder; }
    // Locates track files and shows the loading display; null: each stored
    // path is used as it stands.
    void SetHost(CMixLoadHost* h) { host = h; }
    // The program's current preferences: a mix read takes their 19 folders.
    void SetProgramPreferences(const CPreferences* p) { programPrefs = p; }

    void Serialize(CArchive& ar) override;

    // The read ended with every part of the mix in place.
    bool LoadComplete() const { return loadComplete; }
    uint16_t VersionRead() const { return versionRead; }
    // The presets a load read; null before.
    CRealTimeDSPPresets* LoadedPresets() const { return loadedPresets.get(); }
    std::unique_ptr<CRealTimeDSPPresets> TakeLoadedPresets();

  private:
    void Store(CArchive& ar);
    void Load(CArchive& ar);
    void LoadCurrentLayout(CArchive& ar, uint16_t version);
    void LoadOldLayout(CArchive& ar, uint16_t version);
    // The header's fields into the song and the extras, as far as the
    // layout `version` has them.
    void TakeHeader(const CMixHeader& header, uint16_t version);
    void LoadSlot(CArchive& ar, uint16_t version, int slot);
    void LoadExtraTrack(const std::string& name, const std::string& path);
    void ReadPresets(CArchive& ar);
    void SerializeSettings(CArchive& ar);
    void SerializeScenes(CArchive& ar);
    // The track of a slot record (or the extra track), or null after the
    // loader's message.
    std::unique_ptr<CTrk> LoadTrack(const std::string& path, const CTrackLoadSettings& settings);
    std::string Locate(const std::string& storedPath);

    CSong& song;
    CMixExtras& extras;
    CRealTimeDSPPresets& presets;
    CMixLoadHost* host = nullptr;
    const CPreferences* programPrefs = nullptr;
    std::string openedFrom;
    std::unique_ptr<CRealTimeDSPPresets> loadedPresets;
    bool loadComplete = false;
    uint16_t versionRead = 0;
};

}  // namespace korvan
