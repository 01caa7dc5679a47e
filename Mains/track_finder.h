// The Automatic Track Finder and the boxes shown when a mix names a track
// file that is not where the mix says: the "Missing Track File!" choice, the
// missing-file notice and the missing default folder notice. The finder
// searches the folder it last found a track in, the program's Tracks folder,
// the CD-ROM and, after asking, the whole disk. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace korvan {

class CDialogRunner;
class CMixScreen;

// "Missing Track File!": five buttons and the check box "Always use
// Automatic Track Finder.", which changes a pending value that only the two
// finding buttons keep.
class CMissingTrackModel : public CDialogModel {
  public:
    enum Button { manualBrowse, automaticFinder, tryAgain, skip, cancelAll };
    // What AskMissingTrack gives for each answer.
    static constexpr int kSkip = 0;
    static constexpr int kAutomaticFinder = 1;
    static constexpr int kManualBrowse = 2;
    static constexpr int kTryAgain = 3;

    static constexpr const char* kCaption = "Missing Track File!";
    static constexpr const char* kCheckText = "Always use Automatic Track Finder.";

    CMissingTrackModel(std::string fileName, bool alwaysUseFinder);

    std::string Caption() const override { return kCaption; }
    const std::string& FileName() const { return fileName_; }
    static const char* Label(Button b);
    // The explaining text beside a button ("" for none).
    static const char* Explanation(Button b);

    bool PendingCheck() const { return pending_; }
    void ToggleCheck() { pending_ = !pending_; }
    void Press(Button b);

    // Once ended: the chosen button, and what it does to the flags.
    Button Pressed() const { return pressed_; }
    // AskMissingTrack's result for the button pressed (skip when the box
    // was closed without one).
    int Answer() const;
    // The pending check-box value is kept (the two finding buttons).
    bool KeepsCheck() const;
    bool CancelsAll() const { return IsDone() && pressed_ == cancelAll; }

    // Enter asks the finder; Escape skips the track.
    void OnEnter() override { Press(automaticFinder); }
    void OnEscape() override { Press(skip); }

  private:
    std::string fileName_;
    bool pending_;
    Button pressed_ = skip;
};

// A small modal notice: a path, a text and a row of buttons; the result is
// the index of the button pressed.
class CNoticeModel : public CDialogModel {
  public:
    CNoticeModel(std::string caption, std::string path, std::string text,
                 std::vector<std::string> buttons, int escapeButton);

    std::string Caption() const override { return caption_; }
    const std::string& Path() const { return path_; }
    const std::string& Text() const { return text_; }
    const std::vector<std::string>& Buttons() const { return buttons_; }
    void Press(int index);
    // The button pressed, or the Escape button when the box was not shown.
    int Pressed() const { return IsDone() ? Result() : escape_; }

    void OnEnter() override { Press(0); }
    void OnEscape() override { Press(escape_); }

  private:
    std::string caption_, path_, text_;
    std::vector<std::string> buttons_;
    int escape_;
};

class CTrackFinder {
  public:
    static constexpr const char* kFullSearchQuestion =
        "I'm about to do a complete search of your hard disk.  Should I continue?";
    static constexpr const char* kMissingFileCaption = "Missing Track File";
    static constexpr const char* kMissingFileText =
        "Couldn't find this track file.  Please insert the missing CD-ROM, disk, or directory.";
    static constexpr const char* kMissingFolderCaption = "Missing Track Directory";
    static constexpr const char* kMissingFolderText =
        "This default track directory couldn't be found.  Insert the missing CD-ROM or disk, "
        "or choose Options to set the default track directories.";

    void SetRunner(CDialogRunner* r) { runner = r; }
    // The wait cursor during a search.
    void SetScreen(CMixScreen* s) { screen = s; }
    // The root of the first CD-ROM drive; worked out on first use unless set.
    // Nothing: no CD-ROM is searched.
    void SetCdRomRoot(std::optional<std::string> root);
    std::optional<std::string> CdRomRoot();
    // Where the complete search starts ("/" unless tests say otherwise).
    std::string diskRoot = "/";
    // Opens the Options dialog (the missing-folder notice's Options button).
    std::function<void()> openOptionsDialog;

    // 0 skip or cancel all, 1 automatic finder, 2 manual browse, 3 try again.
    // The finding buttons keep the check box in `alwaysUseFinder`; "Cancel
    // All" sets `cancelAllTracks`. Without a box shown: 0.
    int AskMissingTrack(const std::string& fileName);
    // 1 and the full path of the file in `found`; 0 when it is nowhere or the
    // user declined the complete search.
    int FindTrack(const std::string& storedPath, std::string& found);
    // 1 and the folder (ending in "/") holding the file named exactly `name`
    // (letter case counts) in `folder` or below it; 0 when the folder cannot
    // be listed or holds no such file.
    static int FindFileBelow(const std::string& folder, const std::string& name,
                             std::string& foundFolder);
    // OK 1, Cancel 0 (also when no box could be shown).
    int NoticeMissingFile(const std::string& path);
    // OK 0; Options opens the Options dialog and gives 1.
    int NoticeMissingFolder(const std::string& path);

    int32_t alwaysUseFinder = 0;
    int32_t cancelAllTracks = 0;
    // The folder in which the finder last found a track, ending in "/".
    std::string lastFinderFolder;

  private:
    CDialogRunner* runner = nullptr;
    CMixScreen* screen = nullptr;
    bool cdRomKnown = false;
    std::optional<std::string> cdRomRoot;
};

}  // namespace korvan
