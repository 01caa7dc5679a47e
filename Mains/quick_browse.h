// The quick-browse menu of a pad: a right click on a pad of the stopped
// mixing page lists the pad's browse folder (track files, wave files and
// sub-folders) in a popup menu; a folder entry moves the browse folder and
// opens the menu again, a file entry loads that file into the pad.
// User-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace korvan {

class CDialogRunner;
class CMixCommands;
class CTrackFinder;

// The popup menu: its entries and where its top-left corner goes.
class CQuickBrowseMenuModel : public CDialogModel {
  public:
    static constexpr int kNoChoice = -1;

    CQuickBrowseMenuModel(std::string folder, std::vector<std::string> entries, int left, int top);

    std::string Caption() const override { return folder_; }
    const std::vector<std::string>& Entries() const { return entries_; }
    int Left() const { return left_; }
    int Top() const { return top_; }
    void Choose(int index);
    // Closed without a choice (a click elsewhere, Escape).
    void Close();
    // The index chosen, or kNoChoice.
    int Chosen() const { return IsDone() ? Result() : kNoChoice; }

    void OnEscape() override { Close(); }

  private:
    std::string folder_;
    std::vector<std::string> entries_;
    int left_, top_;
};

// Puts `entry` before the first entry of `menu` that compares greater without
// regard to letter case (after any equal ones).
void InsertMenuEntry(std::vector<std::string>& menu, std::string entry);

// The menu of `folder` (program form): files whose upper-cased extension is
// ".TRK" or ".WAV", and folders as "[" + name + "]" ("." left out, ".." kept),
// in InsertMenuEntry's order as the file system lists them. Nothing when the
// folder cannot be listed.
std::optional<std::vector<std::string>> QuickBrowseEntries(const std::string& folder);

class CQuickBrowse {
  public:
    static constexpr int kNoTrackIndex = 17;
    static constexpr int kMsgNoTrackFiles = 17;
    static constexpr int kMsgInsertCdRom = 19;
    static constexpr int kMsgCannotOpenTrack = 21;
    static constexpr int kMsgCannotChangeDrives = 22;

    CQuickBrowse(CMixCommands& mix, CTrackFinder& finder) : mix_(mix), finder_(finder) {}

    void SetRunner(CDialogRunner* r) { runner_ = r; }
    // Selects pad i with its lights and panel (default: the song's own selection).
    std::function<void(int pad)> selectTrack;
    // The menu's top-left corner for pad i: the pad's right edge and top plus
    // the screen offset (default: 0, 0).
    std::function<void(int pad, int& left, int& top)> padAnchor;
    // Shows the mix title and the tempo after a track came in.
    std::function<void()> showMixTitleAndTempo;

    // Opens the menu of pad i (0 to 15) and carries out what is chosen in
    // it, opening it again after a folder entry.
    void QuickBrowse(int i);
    enum class Outcome { done, reopen };
    // One chosen entry's text for pad i: moves the browse folder (reopen) or
    // loads the file.
    Outcome Choice(int i, const std::string& item);
    // A choice by index into the last menu opened (a posted command).
    void ChoiceByIndex(int index);

    // The pad's browse folder in program form, ending in "/": the mix's copy
    // of the preferences, or the program's Tracks folder when it names none.
    std::string BrowseFolder(int i) const;
    void SetBrowseFolder(int i, const std::string& folder);

    bool popupMenuActive = false;
    int currentTrackIndex = kNoTrackIndex;
    const std::vector<std::string>& LastEntries() const { return lastEntries_; }

  private:
    // Lists the folder and runs the menu; the index chosen or kNoChoice.
    int OpenMenu(int i);
    void LoadInto(int i, const std::string& path);

    CMixCommands& mix_;
    CTrackFinder& finder_;
    CDialogRunner* runner_ = nullptr;
    std::vector<std::string> lastEntries_;
};

}  // namespace korvan
