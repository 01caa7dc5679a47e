// The file commands that open boxes: Open Mix, Save Mix, Save Mix As with its
// "Save Options" panel, the question whether to save the current mix, the
// file box for a track or wave file, and for now the track loading dialog as
// that box and a load into the pad with the file's own settings. They are the
// boxes of the mix commands (CMixDialogs): the missing-track loop that
// follows the automatic search while a mix loads its tracks, the
// missing-file notice of a failed copy, and Save Mix As for a mix never
// saved. User-interface thread.
#pragma once

#include <functional>
#include <string>

#include "Mains/mix_commands.h"

namespace korvan {

class CDialogRunner;
class CFileBoxModel;
class CTrackFinder;

// What the commands show besides what the mix commands ask of the screen.
class CFileCommandsScreen {
  public:
    virtual ~CFileCommandsScreen() = default;
    virtual bool ShowsMixingOrMenuPage() const = 0;
    // Resets the mixing page (or the menu page when that is showing).
    virtual void ResetPage() = 0;
    virtual void ShowStatus(const std::string& text) = 0;
    // The mix display name on the page.
    virtual void ShowMixName(const std::string& name) = 0;
    virtual void RepaintMainWindow() = 0;
};

class CFileCommands : public CMixDialogs {
  public:
    static constexpr const char* kMixFilter = "Mix Files (*.mix)|*.mix||";
    // The first line lists every sound file read here; the second is the
    // original pair.
    static std::string TrackFilter();
    static constexpr const char* kSaveOptionsTitle = "Save Options";
    static constexpr const char* kCopySoundsText = "Copy Sounds to this Directory.";
    static constexpr int kMsgSaveQuestion = 50;
    static constexpr int kMsgNoTracks = 51;
    static constexpr int kMsgSaveAsTitle = 86;
    static constexpr int kMsgFinderFailed = 158;
    static constexpr int kMsgLoadingMix = 235;

    // Becomes the boxes of `mix` until it is destroyed.
    CFileCommands(CMixCommands& mix, CTrackFinder& finder);
    ~CFileCommands() override;
    CFileCommands(const CFileCommands&) = delete;
    CFileCommands& operator=(const CFileCommands&) = delete;

    void SetRunner(CDialogRunner* r) { runner_ = r; }
    void SetScreen(CFileCommandsScreen* s) { screen_ = s; }
    // Makes a new, empty mix when an opened file left no song at all.
    std::function<void()> newMix;

    // 1 once a file was chosen (whether or not it loaded), 0 cancelled.
    int OpenMix();
    // Open Mix for a file already chosen (one dropped on the window): the
    // question for a changed mix, then the mix at `path`. 1.
    int OpenMixFile(const std::string& path);
    // 1 written.
    int SaveMix();
    // 1 written; 0 cancelled, after message 51 or after a failed write.
    int SaveMixAs(int copyModeOne) override;
    // Asks string 50; Yes saves as. The mix counts as unchanged afterwards.
    void AskSaveMix();
    // The box for a track or wave file; on 1 `path` holds the choice. A
    // `path` given starts the box in its folder.
    int ChooseTrackFile(std::string& path);
    // The track box, then the chosen file into pad `pad` through the track
    // loader with the file's own settings; 1 loaded. The full track loading
    // dialog takes its place later.
    int LoadTrackDialog(int pad);

    // CMixDialogs
    std::string AskForTrack(const std::string& storedPath, bool& cancelAll) override;
    bool NoticeMissingFile(const std::string& source) override;

  private:
    enum class Round { found, gaveUp };
    // Open Mix from its chosen file on.
    void OpenChosenMix(const std::string& path);
    // The finder, and while it fails message 158 and the missing-track box.
    Round FinderRounds(const std::string& storedPath, std::string& result);
    // Runs the box with `fileDialogOpen` set; true when a file was chosen.
    bool RunFileBox(CFileBoxModel& box);
    std::string MixBoxFolder() const;
    std::string TrackBoxFolder(int pad) const;

    CMixCommands& mix_;
    CTrackFinder& finder_;
    CDialogRunner* runner_ = nullptr;
    CFileCommandsScreen* screen_ = nullptr;
};

}  // namespace korvan
