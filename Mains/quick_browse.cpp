/*
 * Lists a pad's browse folder, shows the list as a popup menu and acts on the entry picked.
 * QuickBrowse loops over OpenMenu, which runs the menu and gives an index, and Choice, which steps
 * into a folder or loads a file. The folder itself is kept in the mix's preferences and read
 * afresh on each pass, so a folder step takes effect simply by storing the new path and reopening.
 * lastEntries_ outlives the menu model and turns an index back into text, both in the loop and for
 * ChoiceByIndex.
 */
#include "Mains/quick_browse.h"

#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <cctype>

#include "Engine/audio/sound_file_extensions.h"
#include "Engine/mix_file.h"
#include "Engine/preferences.h"
#include "Engine/song.h"
#include "Engine/track_loader.h"
#include "Mains/dialog_runner.h"
#include "Mains/mix_commands.h"
#include "Mains/track_finder.h"
#include "platform/drives.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/string_table.h"

namespace korvan {

namespace {

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The size test keeps a lone "[" or "]" from counting, and leaves Choice at least an empty name to
// cut out.
bool IsBracketed(const std::string& item) {
    return item.size() >= 2 && item.front() == '[' && item.back() == ']';
}

// An empty folder becomes "/".
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

CQuickBrowseMenuModel::CQuickBrowseMenuModel(std::string folder, std::vector<std::string> entries,
                                             int left, int top)
    : folder_(std::move(folder)), entries_(std::move(entries)), left_(left), top_(top) {}

// The first result stands: once the menu is done, later calls do nothing. An index out of range
// leaves it open.
void CQuickBrowseMenuModel::Choose(int index) {
    if (IsDone() || index < 0 || index >= int(entries_.size())) return;
    End(index);
}

void CQuickBrowseMenuModel::Close() {
    if (!IsDone()) End(kNoChoice);
}

// Inserting one entry at a time keeps the menu sorted: "c" put into "b", "D" lands before "D". The
// comparison folds to lower case, where "[" comes after the digits and before the letters, so
// folders stand ahead of names that start with a letter.
void InsertMenuEntry(std::vector<std::string>& menu, std::string entry) {
    auto at = std::find_if(menu.begin(), menu.end(), [&](const std::string& e) {
        return ::strcasecmp(e.c_str(), entry.c_str()) > 0;
    });
    menu.insert(at, std::move(entry));
}

// Nothing and an empty list are different answers: OpenMenu reports a folder that cannot be opened
// differently from one without entries.
std::optional<std::vector<std::string>> QuickBrowseEntries(const std::string& folder) {
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> menu;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name == ".") continue;
        // IsFolder follows symbolic links, so a link to a folder is listed as a folder.
        if (IsFolder(JoinPath(folder, name))) {
            InsertMenuEntry(menu, "[" + name + "]");
            continue;
        }
        const std::string ext = Upper(ExtensionOf(name));
        if (ext == ".TRK" || IsSoundFileExtension(ext)) InsertMenuEntry(menu, name);
    }
    ::closedir(dir);
    return menu;
}

// A pad number out of range is treated like an empty setting and gives the Tracks folder. When
// ResolvePath finds nothing, the path is returned as built, and the listing then fails in
// OpenMenu.
std::string CQuickBrowse::BrowseFolder(int i) const {
    const CPreferences& prefs = mix_.Extras().prefs;
    std::string stored;
    if (i >= 0 && i < CPreferences::kPadCount) stored = prefs.folders[static_cast<size_t>(i)];
    std::string folder = NormalisePath(stored);
    if (folder.empty()) folder = JoinPath(ProgDir(), "Tracks/");
    folder = WithSlash(folder);
    // Folders from other systems may differ from the disk in letter case.
    return ResolvePath(folder).value_or(folder);
}

void CQuickBrowse::SetBrowseFolder(int i, const std::string& folder) {
    if (i < 0 || i >= CPreferences::kPadCount) return;
    mix_.Extras().prefs.folders[static_cast<size_t>(i)] = folder;
}

// The pad is selected before its folder is read, so it stays selected even when no menu can be
// shown. Failures leave lastEntries_ as it was, which does no harm to QuickBrowse because
// kNoChoice ends its loop first.
int CQuickBrowse::OpenMenu(int i) {
    CSong* song = mix_.Song();
    if (!song || i < 0 || i >= CSong::kSlots) return CQuickBrowseMenuModel::kNoChoice;
    if (selectTrack)
        selectTrack(i);
    else
        song->SelectTrack(i);
    const std::string folder = BrowseFolder(i);
    auto entries = QuickBrowseEntries(folder);
    if (!entries) {
        const auto cd = finder_.CdRomRoot();
        // A folder that begins with the disc's root path gets the message to insert the disc
        // instead of the missing-folder notice.
        if (cd && folder.compare(0, cd->size(), *cd) == 0) {
            std::string drive = *cd;
            if (drive.size() > 1 && drive.back() == '/') drive.pop_back();
            ShowInfo(FormatStringById(kMsgInsertCdRom, drive.c_str()));
        } else {
            finder_.NoticeMissingFolder(folder);
        }
        return CQuickBrowseMenuModel::kNoChoice;
    }
    if (entries->empty()) {
        ShowErrorById(kMsgNoTrackFiles);
        return CQuickBrowseMenuModel::kNoChoice;
    }
    // Copied before the list is moved into the menu model below.
    lastEntries_ = *entries;
    currentTrackIndex = i;
    int left = 0, top = 0;
    if (padAnchor) padAnchor(i, left, top);
    CQuickBrowseMenuModel menu(folder, std::move(*entries), left, top);
    popupMenuActive = true;
    // Without a runner the menu never becomes done, so Chosen gives kNoChoice.
    if (runner_) runner_->Run(menu);
    popupMenuActive = false;
    return menu.Chosen();
}

void CQuickBrowse::QuickBrowse(int i) {
    for (;;) {
        const int chosen = OpenMenu(i);
        if (chosen < 0 || chosen >= int(lastEntries_.size())) return;
        if (Choice(i, lastEntries_[static_cast<size_t>(chosen)]) != Outcome::reopen) return;
    }
}

// Before the first menu lastEntries_ is empty, so every index is refused. A folder entry carries
// on in the QuickBrowse loop.
void CQuickBrowse::ChoiceByIndex(int index) {
    popupMenuActive = false;
    const int i = currentTrackIndex;
    if (i < 0 || i >= CSong::kSlots || index < 0 || index >= int(lastEntries_.size())) return;
    if (Choice(i, lastEntries_[static_cast<size_t>(index)]) == Outcome::reopen) QuickBrowse(i);
}

// Takes the text of an entry as listed: brackets mark a folder, anything else is a file name
// within the browse folder.
CQuickBrowse::Outcome CQuickBrowse::Choice(int i, const std::string& item) {
    if (i < 0 || i >= CSong::kSlots || item.empty()) return Outcome::done;
    const std::string folder = BrowseFolder(i);
    if (IsBracketed(item)) {
        const std::string name = item.substr(1, item.size() - 2);
        if (name == "..") {
            // The final slash is cut first, so that rfind finds the one before the last name:
            // "/a/Tracks/" becomes "/a/Tracks", then "/a/". For "/" nothing is left, no slash is
            // found and the message is shown.
            std::string up = folder.substr(0, folder.size() - 1);
            const size_t slash = up.rfind('/');
            if (slash == std::string::npos) {
                ShowErrorById(kMsgCannotChangeDrives);
                return Outcome::done;
            }
            SetBrowseFolder(i, up.substr(0, slash + 1));
        } else {
            // A name with a separator would lead out of the folder listed.
            if (name.empty() || name == "." || name.find('/') != std::string::npos)
                return Outcome::done;
            SetBrowseFolder(i, folder + name + "/");
        }
        return Outcome::reopen;
    }
    if (item.find('/') != std::string::npos) return Outcome::done;
    LoadInto(i, folder + item);
    return Outcome::done;
}

// The track is loaded completely before the song is touched, so a file that fails to load leaves
// the pad as it was.
void CQuickBrowse::LoadInto(int i, const std::string& path) {
    CSong* song = mix_.Song();
    if (!song) return;
    CTrackLoadSettings settings;
    settings.use = CTrackLoadSettings::Use::ownSettings;
    settings.TakeMix(*song);
    std::unique_ptr<CTrk> track = LoadTrackWithSettings(path, settings);
    if (!track) {
        ShowErrorById(kMsgCannotOpenTrack);
        return;
    }
    // Any result but 0 means the song did not take the track; the unique_ptr still owns it and
    // frees it on return.
    if (song->PlaceTrack(track.get(), i, 1) != 0) {
        ShowErrorById(kMsgCannotOpenTrack);
        return;
    }
    track.release();  // the song owns it now and has marked the mix modified
    if (selectTrack)
        selectTrack(i);
    else
        song->SelectTrack(i);
    if (showMixTitleAndTempo) showMixTitleAndTempo();
}

}  // namespace korvan
