/*
 * Finds a track file that is not where a mix says it is, and holds the logic of the boxes around
 * that. Each box is a model that records one button press and ends; a runner shows it, and without
 * a runner the model's default answer counts. `AskMissingTrack` carries the user's choices over
 * into the finder's flags. `FindTrack` looks for the bare file name in one place after another and
 * remembers the folder of a hit as the starting point of the next search.
 */
#include "Mains/track_finder.h"

#include <sys/stat.h>

#include "Mains/dialog_runner.h"
#include "Mains/mix_commands.h"
#include "platform/drives.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace korvan {

namespace {

// Stops the wait cursor on every way out.
struct SearchCursor {
    CMixScreen* screen;
    explicit SearchCursor(CMixScreen* s) : screen(s) {
        if (screen) screen->SetWaitCursor(true);
    }
    ~SearchCursor() {
        if (screen) screen->SetWaitCursor(false);
    }
};

// `stat` follows symbolic links, so a link to a folder counts as one. A path that is missing or
// cannot be reached gives false.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty folder stays empty; adding a slash would turn it into the root of the disk.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// ---- the "Missing Track File!" box ---------------------------------------------

CMissingTrackModel::CMissingTrackModel(std::string fileName, bool alwaysUseFinder)
    : fileName_(std::move(fileName)), pending_(alwaysUseFinder) {}

const char* CMissingTrackModel::Label(Button b) {
    switch (b) {
        case manualBrowse:
            return "Manual Browse";
        case automaticFinder:
            return "Automatic Track Finder";
        case tryAgain:
            return "Try Again";
        case skip:
            return "Skip";
        case cancelAll:
            return "Cancel All";
    }
    // Reached only with a value outside the enum.
    return "";
}

const char* CMissingTrackModel::Explanation(Button b) {
    switch (b) {
        case automaticFinder:
            return "I will look for the missing track file.";
        case manualBrowse:
            return "You find the missing track file, or manually select a replacement.";
        case tryAgain:
            return "Please insert your CD-ROM.";
        case skip:
            return " Don't load any track at this time.";
        case cancelAll:
            return " Cancel loading of all other tracks for this mix.";
    }
    return "";
}

void CMissingTrackModel::Press(Button b) {
    // The first press decides; later ones are ignored.
    if (IsDone()) return;
    pressed_ = b;
    End(Answer());
}

int CMissingTrackModel::Answer() const {
    // A box that never ran or was not ended counts as a skipped track.
    if (!IsDone()) return kSkip;
    switch (pressed_) {
        case manualBrowse:
            return kManualBrowse;
        case automaticFinder:
            return kAutomaticFinder;
        case tryAgain:
            return kTryAgain;
        case skip:
        // Both give the skip result; the caller tells "Cancel All" apart through `CancelsAll`.
        case cancelAll:
            break;
    }
    return kSkip;
}

bool CMissingTrackModel::KeepsCheck() const {
    return IsDone() && (pressed_ == manualBrowse || pressed_ == automaticFinder);
}

// ---- notices ---------------------------------------------------------------------

CNoticeModel::CNoticeModel(std::string caption, std::string path, std::string text,
                           std::vector<std::string> buttons, int escapeButton)
    : caption_(std::move(caption)),
      path_(std::move(path)),
      text_(std::move(text)),
      buttons_(std::move(buttons)),
      escape_(escapeButton) {}

void CNoticeModel::Press(int index) {
    // An index outside the row is ignored and leaves the box open, which also covers Enter on a
    // box without buttons.
    if (IsDone() || index < 0 || index >= int(buttons_.size())) return;
    End(index);
}

// ---- the finder ------------------------------------------------------------------

void CTrackFinder::SetCdRomRoot(std::optional<std::string> root) {
    cdRomRoot = std::move(root);
    // Set even when the root is empty, so "no CD-ROM" is kept as an answer and `CdRomRoot` does
    // not look for a drive.
    cdRomKnown = true;
}

std::optional<std::string> CTrackFinder::CdRomRoot() {
    if (!cdRomKnown) {
        cdRomRoot = FirstCdRomRoot();
        cdRomKnown = true;
    }
    return cdRomRoot;
}

int CTrackFinder::AskMissingTrack(const std::string& fileName) {
    CMissingTrackModel model(fileName, alwaysUseFinder != 0);
    if (runner) runner->Run(model);
    // With the other buttons the tick is dropped and the earlier setting stays.
    if (model.KeepsCheck()) alwaysUseFinder = model.PendingCheck() ? 1 : 0;
    // Only ever set here, never cleared, so it stays in force for the tracks that follow until
    // other code resets it.
    if (model.CancelsAll()) cancelAllTracks = 1;
    return model.Answer();
}

int CTrackFinder::FindFileBelow(const std::string& folder, const std::string& name,
                                std::string& foundFolder) {
    if (name.empty() || !IsFolder(folder)) return 0;
    // The `korvan::` prefix is needed: inside the class the plain name finds this member, which
    // hides the free function.
    const auto found = korvan::FindFileBelow(folder, name);
    if (!found) return 0;
    foundFolder = FolderOf(*found);
    return 1;
}

int CTrackFinder::FindTrack(const std::string& storedPath, std::string& found) {
    // Only the file name is searched for; the stored folder plays no part.
    const std::string name = FileNameOf(NormalisePath(storedPath));
    if (name.empty()) return 0;
    SearchCursor cursor(screen);
    std::string folder;
    bool hit = false;
    if (!lastFinderFolder.empty()) {
        // Start where the last track was found, from its Tracks folder on:
        // a mix's tracks usually lie in sibling folders of one tree.
        std::string start = lastFinderFolder;
        // The 8 is the length of "/Tracks/". For "/music/Tracks/Drums/Kicks/" the match is at 6,
        // so the first 14 characters remain: "/music/Tracks/". Without a match the search starts
        // in the last folder itself.
        if (const size_t at = start.find("/Tracks/"); at != std::string::npos)
            start = start.substr(0, at + 8);
        hit = FindFileBelow(start, name, folder) == 1;
    }
    if (!hit) {
        const std::string tracks = JoinPath(ProgDir(), "Tracks/");
        const std::string resolved = ResolvePath(tracks).value_or(tracks);
        hit = FindFileBelow(resolved, name, folder) == 1;
    }
    if (!hit) {
        if (auto cd = CdRomRoot()) hit = FindFileBelow(*cd, name, folder) == 1;
    }
    if (!hit) {
        // Only this last search asks first. After a No, `found` and `lastFinderFolder` keep their
        // old values.
        if (!AskYesNo(kFullSearchQuestion)) return 0;
        hit = FindFileBelow(diskRoot, name, folder) == 1;
        if (!hit) return 0;
    }
    // The slash joins folder and name, and it lets a later search match "/Tracks/" when the file
    // lay directly in that folder.
    folder = WithSlash(folder);
    found = folder + name;
    lastFinderFolder = folder;
    return 1;
}

int CTrackFinder::NoticeMissingFile(const std::string& path) {
    // Escape is button 1, Cancel, so a box that could not be shown gives 0.
    CNoticeModel model(kMissingFileCaption, path, kMissingFileText, {"OK", "Cancel"}, 1);
    if (runner) runner->Run(model);
    return model.Pressed() == 0 ? 1 : 0;
}

int CTrackFinder::NoticeMissingFolder(const std::string& path) {
    // Escape is button 0, OK, here, so an unshown box does not open the options.
    CNoticeModel model(kMissingFolderCaption, path, kMissingFolderText, {"OK", "Options"}, 0);
    if (runner) runner->Run(model);
    if (model.Pressed() != 1) return 0;
    if (openOptionsDialog) openOptionsDialog();
    return 1;
}

}  // namespace korvan
