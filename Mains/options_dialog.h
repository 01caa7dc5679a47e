// The "Korvan Studio Options" dialog: the display and audio check boxes, the
// volume controls button, the default folders of the sixteen pads, of mixes
// and of exports with a folder list and a drive list, the performance mode
// list with "Custom...", the factory defaults, and OK, Cancel and "Save As My
// Defaults". It works on the program's preferences directly for the folders
// and on copies of its own for the check boxes. The view
// (options_dialog_view.h) draws it. Folders are in the program's form ("/"
// separators, ending in "/"). User-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/drives.h"

namespace korvan {

class CDialogRunner;
class CPerformance;
class CPreferences;

// What the dialog needs of the program.
struct COptionsDialogHost {
    std::string progDir;  // ends in "/"
    // Shows the "Missing Default Directory" box (none: it stays closed).
    CDialogRunner* runner = nullptr;
    // The song's copy of the preferences; Cancel takes the folders back from
    // it (none: they stay as they are).
    const CPreferences* songCopy = nullptr;
    // OK and "Save As My Defaults": the song's copy takes the preferences.
    std::function<void()> songTakesPreferences;
    // The folder Open Mix starts in, which takes the mixes folder on OK.
    std::string* mixFolder = nullptr;
    // The object a performance file chosen in the list is loaded into.
    CPerformance* listPerformance = nullptr;
    // Closes and reopens the mixer with the values in force.
    std::function<void()> reopenMixer;
    // The drives (default: the system's).
    std::function<std::vector<CDrive>()> drives;
};

class COptionsDialog : public CDialogModel {
  public:
    static constexpr const char* kCaption = "Korvan Studio Options";
    static constexpr const char* kMissingFolderCaption = "Missing Default Directory";
    static constexpr const char* kMissingFolderText =
        "Couldn't find this directory.  Please select a new directory for your default.";
    // The dialog's results.
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kVolumeControls = 99;
    static constexpr int kCustom = 100;

    enum CheckBox { trackNameBubbles, helpBubbles, autoPanning, longRelease, kCheckBoxCount };
    static const char* CheckBoxLabel(CheckBox box);

    // The folder buttons: pads 0 to 15, then these two.
    static constexpr int kPadButtons = 16;
    static constexpr int kMixesButton = 17;
    static constexpr int kExportButton = 18;

    // Opening: the check boxes from the preferences, "Mixes" selected and
    // listed, the performance list and the drives.
    explicit COptionsDialog(COptionsDialogHost host);

    std::string Caption() const override { return kCaption; }

    // ---- what the dialog shows ----
    bool Checked(CheckBox box) const { return checks_[box]; }
    // The folder button selected (0 to 15, 17 or 18).
    int Selected() const { return selected_; }
    // The folder shown beside "Directory:" and its sub-folders, each as
    // "[" + name + "]" ("[..]" first when it has a folder above).
    const std::string& Folder() const { return folder_; }
    const std::vector<std::string>& FolderList() const { return folderList_; }
    const std::vector<CDrive>& Drives() const { return drives_; }
    // The drive of the folder shown (-1 for none).
    int DriveSelection() const { return drive_; }
    // The `.pfm` files of the drivers folder, sorted without regard to case.
    const std::vector<std::string>& PerformanceFiles() const { return perfFiles_; }
    // -1 when the list is empty.
    int PerformanceSelection() const { return perfSelection_; }

    // ---- the controls ----
    void ToggleCheckBox(CheckBox box) { checks_[box] = !checks_[box]; }
    // A pad (0 to 15), "Mixes" (17) or "Export" (18).
    void SelectFolderButton(int index);
    // A double click on an entry of FolderList().
    void OpenFolderEntry(const std::string& entry);
    void ChooseDrive(int index);
    // Loads the file, puts it in force and reopens the mixer at once; Cancel
    // does not undo it.
    void ChoosePerformanceFile(int index);

    // ---- the buttons ----
    void LoadFactoryDefaults();
    void SaveAsMyDefaults();
    void Ok();
    void Cancel();
    void VolumeControls() { End(kVolumeControls); }
    void Custom() { End(kCustom); }

    void OnEnter() override { Ok(); }
    void OnEscape() override { Cancel(); }

  private:
    void Open();
    void ListPerformanceFiles();
    // Lists `folder` into the folder list and shows it; false when it cannot
    // be listed (nothing changes then).
    bool ShowFolder(const std::string& folder);
    // Lists the stored folder of `index`, or after the missing-folder box
    // `fallback` (the preference is kept).
    void ShowStoredFolder(int index, const std::string& fallback);
    void SelectDriveOfFolder();
    // The check boxes into the preferences and the song's copy.
    void StoreChecks();
    void TakeIntoSong();
    std::string FallbackFolder(int index) const;

    COptionsDialogHost host_;
    bool checks_[kCheckBoxCount] = {};
    int selected_ = kMixesButton;
    std::string folder_;
    std::vector<std::string> folderList_;
    std::vector<CDrive> drives_;
    int drive_ = -1;
    std::vector<std::string> perfFiles_;
    int perfSelection_ = -1;
};

// The sub-folders of `folder` (program form) as the folder list shows them;
// false when the folder cannot be listed.
bool ListSubFolders(const std::string& folder, std::vector<std::string>& entries);

// `folder` on the drive `root`: the same place below the root as it has below
// the drive that holds it now (the longest of `drives` it lies in).
std::string SamePlaceOnDrive(const std::string& folder, const std::string& root,
                             const std::vector<CDrive>& drives);

}  // namespace korvan
