// The file commands that move a mix between memory and disk without a file
// box of their own: loading a mix or song file, opening a file by its type
// (also the mix named on the command line), Save Mix with what it does with
// the track files, and the search for track files that are not where a mix
// says. The commands own the song and its memory pool. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/mix_file.h"

namespace korvan {

class CPreferences;
class CRealTimeDSPPresets;
class CSong;
class CTrk;
class CVGlobal;

// What the file commands ask of the screen object; without one (the command
// line, tests) nothing is drawn and the graphics count as loaded.
class CMixScreen {
  public:
    virtual ~CMixScreen() = default;
    // The screen has loaded its graphics.
    virtual bool UiCreated() const = 0;
    virtual bool ShowsMixingPage() const = 0;
    virtual void ResetMixingPage() = 0;
    virtual void SetPanel(int pan, int pitch, int volume, float tempo, const std::string& mixName,
                          const std::string& trackName) = 0;
    virtual void RedrawPanel() = 0;
    virtual void SetWaitCursor(bool on) = 0;
    // The loading display while a mix brings in its tracks.
    virtual void ShowLoadingTrack(const std::string& name) = 0;
    virtual void EndProgress() = 0;
    // A new song: connect it to the main window, the screen and the synthesiser.
    virtual void ConnectSong(CSong& song) = 0;
};

// The boxes the commands fall back on; without them a missing track is given
// up after the automatic search and a failed copy is skipped.
class CMixDialogs {
  public:
    virtual ~CMixDialogs() = default;
    // The missing-track loop that follows the automatic search: the file to
    // load, or "" to give the track up; `cancelAll` when every further
    // track is to be given up.
    virtual std::string AskForTrack(const std::string& storedPath, bool& cancelAll) = 0;
    // The missing-file notice naming `source`; true (OK) tries again.
    virtual bool NoticeMissingFile(const std::string& source) = 0;
    // Save Mix As for a mix that has never been saved; 1 saved.
    virtual int SaveMixAs(int copyModeOne) = 0;
};

class CMixCommands : private CMixLoadHost {
  public:
    static constexpr uint32_t kSongPoolBytes = 262144;
    static constexpr uint32_t kSongFilePoolBytes = 8388608;
    static constexpr int kTrackShownAfterLoad = 6;

    // Track copy modes of Save Mix.
    static constexpr uint16_t kCopyNothing = 0;
    static constexpr uint16_t kWriteTracksBesideMix = 1;
    static constexpr uint16_t kWriteTracksInMixSubfolder = 2;
    static constexpr uint16_t kCopyTracksBesideMix = 3;

    CMixCommands();
    ~CMixCommands() override;
    CMixCommands(const CMixCommands&) = delete;
    CMixCommands& operator=(const CMixCommands&) = delete;

    void SetScreen(CMixScreen* s) { screen = s; }
    void SetDialogs(CMixDialogs* d) { dialogs = d; }
    // The program's preferences (default: the program's own) and effect
    // presets (default: the process-wide ones).
    void SetProgramPreferences(const CPreferences* p);
    void SetPresets(CRealTimeDSPPresets* p);
    // Bytes of the pool a mix's song is made in; 0: no block of its own.
    void SetSongPoolBytes(uint32_t bytes) { songPoolBytes = bytes; }

    CSong* Song() const { return song.get(); }
    // The effect presets a mix is written with.
    CRealTimeDSPPresets& PresetsInUse() const;
    // The tracks the last load could not bring in, with why.
    struct CTrackNotLoaded {
        std::string path, reason;
    };
    const std::vector<CTrackNotLoaded>& TracksNotLoaded() const { return tracksNotLoaded; }
    CMixExtras& Extras() { return *extras; }
    // A new, empty song replaces the current one (none is kept).
    void NewSong();

    // 1 when the mix was read whole; the song it replaced is destroyed only
    // then. 0 after the message, the song as it was.
    int LoadMixFile(const std::string& path);
    // As LoadMixFile for a song file: the song's tracks keep their data in
    // the song's own 8 MB pool.
    int LoadSongFile(const std::string& path);
    // 1 when a mix or song file was loaded, by the upper-cased path holding
    // ".MIX" or ".SNG"; 0 otherwise.
    int OpenFileByType(const std::string& path);

    // Save Mix: nothing without a song; a mix never saved goes to Save Mix
    // As. 1 written.
    int SaveMix();
    // Save Mix As once its box has given `path`: `mixPath`, the song's folder
    // and `mixTitle` follow it; with `copyModeOne` the copy mode becomes 1.
    // 0 after message 51 when no slot holds a track.
    int SaveMixAsPath(const std::string& path, int copyModeOne);
    // The copy mode of the song's preferences copy.
    uint16_t TrackCopyMode() const;
    void SetTrackCopyMode(uint16_t mode);

    // The file to use for a track path stored in a mix, or "" when the
    // automatic search and the dialogs gave up.
    std::string LocateTrackFile(const std::string& storedPath) override;

    // `mixTitle`, " / " and the track data in megabytes.
    std::string MixDisplayName() const;

    // Told before the song goes and after a new one took its place (a new,
    // loaded or opened mix), and after Save Mix wrote the mix.
    std::function<void()> beforeSongGoes;
    std::function<void()> afterSongCame;
    std::function<void()> afterSave;

    std::string mixPath;
    std::string mixTitle;
    // Folder of the last mix opened or saved, ending in "/".
    std::string mixFolder;
    uint8_t mixDrive = 0;
    int32_t cancelAllTracks = 0;
    int32_t fileDialogOpen = 0;

  private:
    std::vector<CTrackNotLoaded> tracksNotLoaded;
    enum class Kind { mix, song };

    int Load(const std::string& path, Kind kind);
    void ShowPanel();
    bool PrepareTrackFiles();
    // Writes slot `slot`'s track (-1: the extra track) as a track file at
    // `path`; false when the save is to stop.
    bool WriteTrackFileTo(int slot, const std::string& path, bool& written);
    void CopyTrackFile(const CTrk& track, const std::string& folder);
    std::unique_ptr<CMixExtras> NewExtras() const;
    // Destroys the song, then its pool.
    void DropSong();

    // CMixLoadHost
    bool CancelAll() const override { return cancelAllTracks != 0; }
    void ShowLoadingTrack(const std::string& name) override;
    void TrackNotLoaded(const std::string& path, const std::string& reason) override {
        tracksNotLoaded.push_back({path, reason});
    }
    void EndProgress() override;

    CMixScreen* screen = nullptr;
    CMixDialogs* dialogs = nullptr;
    const CPreferences* programPrefs = nullptr;
    CRealTimeDSPPresets* presets = nullptr;
    uint32_t songPoolBytes = kSongPoolBytes;
    std::unique_ptr<CVGlobal> songPool;
    std::unique_ptr<CSong> song;
    std::unique_ptr<CMixExtras> extras;
    // The folder of the mix being loaded: beside it is where its tracks are
    // looked for first.
    std::string loadingFolder;
};

}  // namespace korvan
