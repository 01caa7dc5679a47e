/*
 * Holds the state of the Options dialog and carries out its choices. Folder and performance file
 * choices go into the shared preferences at once, while check box changes wait in the dialog until
 * OK or the save as defaults. Those two then pass the preferences on to the song and to the folder
 * Open Mix starts in. Folders are listed before they are shown, so a failed change leaves the
 * previous one in place to fall back on.
 */
#include "Mains/options_dialog.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "Engine/performance.h"
#include "Engine/preferences.h"
#include "Mains/dialog_runner.h"
#include "Mains/file_box.h"
#include "Mains/object_file.h"
#include "Mains/preferences.h"
#include "Mains/quick_browse.h"
#include "Mains/track_finder.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/user_folders.h"

namespace korvan {

namespace {

constexpr int kMsgCannotChangeDrives = 22;
constexpr int kMsgCannotOpenFolder = 44;
// Where the program's folders lie on a CD-ROM, below its root.
constexpr const char* kCdTracks = "Korvan Studio/Tracks/";
constexpr const char* kCdMixes = "Korvan Studio/Mixes/";

std::string Lower(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// An empty folder becomes "/", the root, so FolderOnDisk tests for empty before it calls this.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// A stored folder as the disk has it: the program's form, found again
// without regard to letter case when it does not exist as written.
std::string FolderOnDisk(const std::string& stored) {
    const std::string folder = NormalisePath(stored);
    if (folder.empty()) return folder;
    const std::string withSlash = WithSlash(folder);
    // A folder that is not found keeps its written form, so the missing folder notice can still
    // name it.
    return ResolvePath(withSlash).value_or(withSlash);
}

// The drive of `drives` that holds `folder`: the longest root it begins with.
int DriveOf(const std::string& folder, const std::vector<CDrive>& drives) {
    // Gives -1 when no root matches. With the roots "/" and "/media/cd", the folder
    // "/media/cd/Tracks/" begins with both, and the second wins because its 9 characters beat 1.
    int best = -1;
    size_t longest = 0;
    for (size_t i = 0; i < drives.size(); ++i) {
        const std::string& root = drives[i].root;
        if (folder.compare(0, root.size(), root) == 0 && (best < 0 || root.size() > longest)) {
            best = int(i);
            longest = root.size();
        }
    }
    return best;
}

}  // namespace

// On failure `entries` is left as it was; it is cleared only once the listing has succeeded.
bool ListSubFolders(const std::string& folder, std::vector<std::string>& entries) {
    auto listed = QuickBrowseEntries(folder);
    if (!listed) return false;
    entries.clear();
    // The menu's order; only its folders, which stand in brackets.
    for (std::string& entry : *listed)
        if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']')
            entries.push_back(std::move(entry));
    return true;
}

// Swaps the drive's root and keeps the rest of the path. With the roots "/" and "/media/disk",
// "/home/Tracks/" lies on "/", so "home/Tracks/" is joined to "/media/disk/". A folder on no
// listed drive is used whole.
std::string SamePlaceOnDrive(const std::string& folder, const std::string& root,
                             const std::vector<CDrive>& drives) {
    const int now = DriveOf(folder, drives);
    std::string below = now >= 0 ? folder.substr(drives[size_t(now)].root.size()) : folder;
    // When only slashes remain, find_first_not_of gives npos and the whole string is erased, which
    // leaves the new root alone.
    below.erase(0, below.find_first_not_of('/'));
    return JoinPath(WithSlash(root), below);
}

const char* COptionsDialog::CheckBoxLabel(CheckBox box) {
    static const char* const labels[kCheckBoxCount] = {"Track Name Bubbles", "Help Bubbles",
                                                       "Auto Panning", "Long Release"};
    return labels[box];
}

COptionsDialog::COptionsDialog(COptionsDialogHost host) : host_(std::move(host)) {
    // The default must be in place before Open, which calls host_.drives.
    if (!host_.drives) host_.drives = ListDrives;
    Open();
}

void COptionsDialog::Open() {
    const CPreferences& prefs = GetPreferences();
    checks_[trackNameBubbles] = prefs.trackNameBubbles != 0;
    checks_[helpBubbles] = prefs.helpBubbles != 0;
    checks_[autoPanning] = prefs.usePadPans != 0;
    // The box is the opposite of the stored field: cutOnStop 0 shows it ticked. StoreChecks turns
    // it round again.
    checks_[longRelease] = prefs.cutOnStop == 0;
    selected_ = kMixesButton;
    ListPerformanceFiles();
    // Filled before the folder is shown, because showing a folder also looks up its drive in this
    // list.
    drives_ = host_.drives();
    ShowStoredFolder(kMixesButton, host_.progDir);
}

void COptionsDialog::ListPerformanceFiles() {
    perfFiles_.clear();
    perfSelection_ = -1;
    // The user's own settings files and the program's defaults, each name once.
    for (const std::string& folder : {UserConfigFolder(), DriversFolderPath(host_.progDir)}) {
        DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (!MatchesPattern(name, "*.pfm")) continue;
            // The user's folder is read first, so its spelling stands when both folders hold the
            // same name in different case.
            const bool listed =
                std::any_of(perfFiles_.begin(), perfFiles_.end(),
                            [&](const std::string& n) { return Lower(n) == Lower(name); });
            if (!listed) perfFiles_.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(perfFiles_.begin(), perfFiles_.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    if (perfFiles_.empty()) return;
    // The list finds its entry as the old combo box did, without regard to case.
    const std::string wanted = Lower(GetPreferences().perfFileName);
    // The index is taken after the sort, so it fits the final order. A name that is not in the
    // list selects the first entry without changing the preference; only an empty list leaves -1.
    perfSelection_ = 0;
    for (size_t i = 0; i < perfFiles_.size(); ++i)
        if (Lower(perfFiles_[i]) == wanted) {
            perfSelection_ = int(i);
            break;
        }
}

// Lists into a local first, so on false the folder, its list and the drive are unchanged.
// OpenFolderEntry relies on this to stay where it was.
bool COptionsDialog::ShowFolder(const std::string& folder) {
    std::vector<std::string> entries;
    if (folder.empty() || !ListSubFolders(folder, entries)) return false;
    folder_ = folder;
    folderList_ = std::move(entries);
    SelectDriveOfFolder();
    return true;
}

// Tries the stored folder, then the fallback after a notice. The preference itself is not
// rewritten here, so a folder on a disk that is absent for now is tried again next time.
void COptionsDialog::ShowStoredFolder(int index, const std::string& fallback) {
    const std::string& stored = GetPreferences().folders[size_t(index)];
    const std::string folder = FolderOnDisk(stored);
    if (ShowFolder(folder)) return;
    CNoticeModel box(kMissingFolderCaption, folder.empty() ? stored : folder, kMissingFolderText,
                     {"OK"}, 0);
    if (host_.runner) host_.runner->Run(box);
    const std::string instead = FolderOnDisk(fallback);
    if (ShowFolder(instead)) return;
    // Not even the program's own folder: the label says where, the list is empty.
    folder_ = instead;
    folderList_.clear();
    SelectDriveOfFolder();
}

void COptionsDialog::SelectDriveOfFolder() {
    drive_ = DriveOf(folder_, drives_);
}

std::string COptionsDialog::FallbackFolder(int index) const {
    if (index == kMixesButton) return host_.progDir + "Mixes/";
    if (index == kExportButton) return UserExportFolder();
    return host_.progDir + "Tracks/";
}

void COptionsDialog::SelectFolderButton(int index) {
    const bool pad = index >= 0 && index < kPadButtons;
    // Other indexes are refused because the selection is later used as an index into the
    // preferences' folders.
    if (!pad && index != kMixesButton && index != kExportButton) return;
    selected_ = index;
    ShowStoredFolder(index, FallbackFolder(index));
}

void COptionsDialog::OpenFolderEntry(const std::string& entry) {
    std::string name = entry;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2) + "/";
    if (name.empty()) return;
    // The list holds sub-folders only, so a ":" is part of a folder's name
    // here, never a drive.
    std::string next;
    // From "/a/b/" the parent is found by dropping the last slash and cutting after the one before
    // it, which gives "/a/". From "/" nothing is left to cut, so message 22 is shown.
    if (name == "../") {
        std::string up = folder_;
        if (!up.empty() && up.back() == '/') up.pop_back();
        const size_t cut = up.rfind('/');
        if (cut == std::string::npos) {
            ShowErrorById(kMsgCannotChangeDrives);
            return;
        }
        next = up.substr(0, cut + 1);
    } else {
        next = WithSlash(folder_ + name);
    }
    if (!ShowFolder(next)) {
        ShowErrorById(kMsgCannotOpenFolder);
        return;
    }
    // Stored only after the folder could be listed, and for the selected button alone.
    GetPreferences().folders[size_t(selected_)] = folder_;
}

void COptionsDialog::ChooseDrive(int index) {
    if (index < 0 || size_t(index) >= drives_.size()) return;
    const CDrive& drive = drives_[size_t(index)];
    const bool cd = drive.type == DriveType::cdRom;
    const bool pad = selected_ < kPadButtons;
    std::string candidate;
    // The export folder is sought at the same place on a CD-ROM as on other drives; only tracks
    // and mixes have fixed CD-ROM paths.
    if (selected_ == kExportButton)
        candidate = SamePlaceOnDrive(host_.progDir + "Export/", drive.root, drives_);
    else if (cd)
        candidate = JoinPath(drive.root, pad ? kCdTracks : kCdMixes);
    else
        candidate =
            SamePlaceOnDrive(host_.progDir + (pad ? "Tracks/" : "Mixes/"), drive.root, drives_);
    const std::string before = folder_;
    // The program's usual place on that drive is tried first, then the drive's root.
    if (!ShowFolder(FolderOnDisk(candidate)) && !ShowFolder(WithSlash(drive.root))) {
        ShowErrorById(kMsgCannotOpenFolder);
        ShowFolder(before);
        SelectDriveOfFolder();
        return;
    }
    CPreferences& prefs = GetPreferences();
    if (pad) {
        // With a pad selected, a new drive moves all the pads to the shown folder, unlike opening
        // a sub-folder, which moves just one.
        for (int i = 0; i < kPadButtons; ++i) prefs.folders[size_t(i)] = folder_;
    } else {
        prefs.folders[size_t(selected_)] = folder_;
    }
}

void COptionsDialog::ChoosePerformanceFile(int index) {
    if (index < 0 || size_t(index) >= perfFiles_.size()) return;
    perfSelection_ = index;
    const std::string name = perfFiles_[size_t(index)];
    CPerformance scratch;
    CPerformance& performance = host_.listPerformance ? *host_.listPerformance : scratch;
    LoadPerformanceFile(PerformanceFilePath(host_.progDir, name), performance);
    performance.Apply();
    // Stored after the load, because a read error there resets the preferences and could take the
    // name with it. The mixer is reopened last, when the new values have been applied.
    GetPreferences().perfFileName = name;
    if (host_.reopenMixer) host_.reopenMixer();
}

// Open reads everything again from the reset preferences, so check box changes not yet stored are
// dropped and the Mixes button is selected again.
void COptionsDialog::LoadFactoryDefaults() {
    FactoryDefaults(host_.progDir);
    drives_.clear();
    perfFiles_.clear();
    Open();
}

void COptionsDialog::StoreChecks() {
    CPreferences& prefs = GetPreferences();
    prefs.trackNameBubbles = checks_[trackNameBubbles] ? 1 : 0;
    prefs.helpBubbles = checks_[helpBubbles] ? 1 : 0;
    prefs.usePadPans = checks_[autoPanning] ? 1 : 0;
    prefs.cutOnStop = checks_[longRelease] ? 0 : 1;
}

void COptionsDialog::TakeIntoSong() {
    if (host_.songTakesPreferences) host_.songTakesPreferences();
    if (host_.mixFolder) *host_.mixFolder = NormalisePath(GetPreferences().folders[kMixesButton]);
}

void COptionsDialog::SaveAsMyDefaults() {
    // The check boxes must reach the preferences before they are saved and before the song takes
    // its copy.
    StoreChecks();
    SavePreferences(host_.progDir);
    TakeIntoSong();
    End(kOk);
}

void COptionsDialog::Ok() {
    StoreChecks();
    TakeIntoSong();
    End(kOk);
}

void COptionsDialog::Cancel() {
    // The check boxes were never stored, so they need no undoing. The folders were, and they come
    // back from the song's copy; with no song there is no copy and they stay as chosen.
    if (host_.songCopy) GetPreferences().folders = host_.songCopy->folders;
    End(kCancel);
}

}  // namespace korvan
