/*
 * File commands are turned into boxes here, and the chosen paths are handed to the mix commands or
 * the track loader. Each file box goes the same way: options are filled in, a model is built from
 * them, and RunFileBox shows it and tells whether a path came out. The object also registers
 * itself as the dialogs of the mix commands, which can then call back for Save As and for missing
 * tracks. The screen, the runner and newMix are optional and tested before use.
 */
#include "Mains/file_commands.h"

#include <sys/stat.h>

#include "Engine/audio/sound_file_extensions.h"
#include "Engine/mix_file.h"
#include "Engine/preferences.h"
#include "Engine/song.h"
#include "Engine/track_loader.h"
#include "Mains/dialog_runner.h"
#include "Mains/file_box.h"
#include "Mains/preferences.h"
#include "Mains/track_finder.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/string_table.h"

namespace korvan {

namespace {

// stat follows symbolic links, so a link to a file counts. A folder, or a path that cannot be
// read, gives false.
bool IsPlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder on a CD-ROM where the program's own files lie.
constexpr const char* kCdProgramFolder = "Korvan Studio/";

}  // namespace

CFileCommands::CFileCommands(CMixCommands& mix, CTrackFinder& finder) : mix_(mix), finder_(finder) {
    mix_.SetDialogs(this);
}

// Uses mix_, so the mix commands must outlive this object.
CFileCommands::~CFileCommands() {
    mix_.SetDialogs(nullptr);
}

// The flag is set only while the runner has the box. A box that did not end, was cancelled or has
// no path gives false, so callers may use ChosenPath() without a test of their own.
bool CFileCommands::RunFileBox(CFileBoxModel& box) {
    mix_.fileDialogOpen = 1;
    if (runner_) runner_->Run(box);
    mix_.fileDialogOpen = 0;
    return box.IsDone() && box.Result() == CFileBoxModel::kChosen && !box.ChosenPath().empty();
}

// The folder of the current mix comes first, then the stored preference, then "Mixes/" in the
// program folder.
std::string CFileCommands::MixBoxFolder() const {
    if (!mix_.mixFolder.empty()) return NormalisePath(mix_.mixFolder);
    const std::string stored = GetPreferences().folders[CPreferences::kMixesFolder];
    if (!stored.empty()) return NormalisePath(stored);
    return JoinPath(ProgDir(), "Mixes/");
}

// A pad outside the range, such as the -1 from ChooseTrackFile, skips the preferences and gets
// "Tracks/" in the program folder.
std::string CFileCommands::TrackBoxFolder(int pad) const {
    std::string stored;
    if (pad >= 0 && pad < CPreferences::kPadCount)
        stored = mix_.Extras().prefs.folders[static_cast<size_t>(pad)];
    if (!stored.empty()) return NormalisePath(stored);
    return JoinPath(ProgDir(), "Tracks/");
}

// ---- Open, Save, Save As ----------------------------------------------------------

void CFileCommands::AskSaveMix() {
    if (AskYesNoById(kMsgSaveQuestion)) SaveMixAs(0);
    // Cleared whatever the answer and however Save As ended. The song is fetched again because a
    // box has run in between.
    if (CSong* song = mix_.Song()) song->modified = 0;
}

int CFileCommands::OpenMix() {
    // Asked before the box opens, so the question appears even if the box is then cancelled.
    if (CSong* song = mix_.Song(); song && song->modified) AskSaveMix();
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::open;
    options.title = "Open Mix";
    options.filter = kMixFilter;
    options.defaultExtension = ".mix";
    options.firstFolder = MixBoxFolder();
    options.fileMustExist = true;
    CFileBoxModel box(options);
    if (!RunFileBox(box)) return 0;
    OpenChosenMix(box.ChosenPath());
    return 1;
}

int CFileCommands::OpenMixFile(const std::string& path) {
    if (CSong* song = mix_.Song(); song && song->modified) AskSaveMix();
    OpenChosenMix(path);
    return 1;
}

// Shared by the box and by a file given directly. mixFolder is set before the load, so the next
// mix box starts in this folder even when the load fails.
void CFileCommands::OpenChosenMix(const std::string& path) {
    // The song in use stays until the new mix has been read whole (the
    // loader builds the new one beside it), so nothing is destroyed here.
    mix_.mixFolder = FolderOf(path);
    mix_.mixDrive = 0;  // a program-form path carries no drive letter
    // The status goes up before the load, which runs within this call.
    if (screen_ && screen_->ShowsMixingOrMenuPage()) {
        screen_->ResetPage();
        screen_->ShowStatus(LoadStringById(kMsgLoadingMix));
    }
    if (mix_.OpenFileByType(path) == 1) {
        if (screen_) {
            screen_->RepaintMainWindow();
            screen_->ShowMixName(mix_.MixDisplayName());
        }
    } else if (!mix_.Song() && newMix) {
        // A failed load keeps the mix that was open; only without one is a
        // new, empty mix made.
        newMix();
    }
    // Fetched afresh, because the load or newMix may have put another song in place.
    if (CSong* song = mix_.Song()) song->songFolder = mix_.mixFolder;
}

int CFileCommands::SaveMix() {
    return mix_.SaveMix();
}

int CFileCommands::SaveMixAs(int copyModeOne) {
    CSong* song = mix_.Song();
    if (!song) return 0;
    bool anyTrack = false;
    // One filled slot is enough; a mix with all its slots empty is refused before any box opens.
    for (int i = 0; i < CSong::kSlots; ++i) anyTrack = anyTrack || !song->IsSlotEmpty(i);
    if (!anyTrack) {
        ShowErrorById(kMsgNoTracks);
        return 0;
    }
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::save;
    options.title = LoadStringById(kMsgSaveAsTitle);
    options.filter = kMixFilter;
    options.defaultExtension = "*.mix";
    options.firstFolder = MixBoxFolder();
    options.firstFileName = mix_.mixTitle;
    options.overwritePrompt = true;
    options.optionsTitle = kSaveOptionsTitle;
    options.checkBoxText = kCopySoundsText;
    // The check box starts from the current copy mode. If it is never clicked, the mode is left
    // alone rather than set again from the box.
    options.checked = mix_.TrackCopyMode() == CMixCommands::kCopyTracksBesideMix;
    CFileBoxModel box(options);
    if (!RunFileBox(box)) return 0;
    // The copy mode follows the check box only when the box was confirmed.
    if (box.CheckBoxTouched())
        mix_.SetTrackCopyMode(box.Checked() ? CMixCommands::kCopyTracksBesideMix
                                            : CMixCommands::kCopyNothing);
    // The copy mode is already set at this point, so this save runs with the choice just made.
    const int result = mix_.SaveMixAsPath(box.ChosenPath(), copyModeOne);
    if (screen_) screen_->ShowMixName(mix_.MixDisplayName());
    return result;
}

// ---- tracks -----------------------------------------------------------------------

std::string CFileCommands::TrackFilter() {
    // Two pairs of description and patterns, ended by "||". SoundFilePatternList() supplies the
    // text to read and SoundFilePatterns() the patterns to match, so the two should name the same
    // types.
    return "Track and sound files (*.trk, " + SoundFilePatternList() + ")|*.trk;" +
           SoundFilePatterns() + "|Track and Wav files (*.trk or *.wav)|*.trk;*.wav||";
}

int CFileCommands::ChooseTrackFile(std::string& path) {
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::open;
    options.title = "Open Track";
    options.filter = TrackFilter();
    options.fileMustExist = true;
    // An empty path starts in the general track folder. On cancel the caller's path is left
    // untouched.
    options.firstFolder = path.empty() ? TrackBoxFolder(-1) : FolderOf(NormalisePath(path));
    CFileBoxModel box(options);
    if (!RunFileBox(box)) return 0;
    path = box.ChosenPath();
    return 1;
}

int CFileCommands::LoadTrackDialog(int pad) {
    CSong* song = mix_.Song();
    if (!song || pad < 0 || pad >= CSong::kSlots) return 0;
    std::string path = TrackBoxFolder(pad);
    // The path passed on is a folder, and ChooseTrackFile applies FolderOf to it. Without the
    // final "/", the last folder would be taken for a file name and the box would open one level
    // too high.
    if (!path.empty() && path.back() != '/') path += '/';
    if (!ChooseTrackFile(path)) return 0;
    CTrackLoadSettings settings;
    settings.use = CTrackLoadSettings::Use::ownSettings;
    settings.TakeMix(*song);
    std::unique_ptr<CTrk> track = LoadTrackWithSettings(path, settings);
    if (!track) return 0;  // the loader has shown why
    // On any result but 0 the unique_ptr still owns the track and deletes it. Ownership is
    // released only after success, otherwise the track would be deleted twice or leaked.
    if (song->PlaceTrack(track.get(), pad, 1) != 0) return 0;
    track.release();  // the song owns it now and has marked the mix modified
    // The pad's browse folder follows, as browsing in the dialog does.
    mix_.Extras().prefs.folders[static_cast<size_t>(pad)] = FolderOf(path);
    return 1;
}

// ---- the missing-track loop -------------------------------------------------------

CFileCommands::Round CFileCommands::FinderRounds(const std::string& storedPath,
                                                 std::string& result) {
    // Both the automatic finder and Try Again run the search once more. Browsing ends the loop
    // either way: a chosen file counts as found, a cancelled box as given up. Giving up here does
    // not end AskForTrack, which goes on with its own question or its next round.
    for (;;) {
        std::string found;
        if (finder_.FindTrack(storedPath, found) == 1) {
            result = found;
            return Round::found;
        }
        ShowErrorById(kMsgFinderFailed);
        const int answer = finder_.AskMissingTrack(storedPath);
        if (answer == CMissingTrackModel::kAutomaticFinder ||
            answer == CMissingTrackModel::kTryAgain)
            continue;
        if (answer == CMissingTrackModel::kManualBrowse) {
            std::string chosen;
            if (ChooseTrackFile(chosen)) {
                result = chosen;
                return Round::found;
            }
        }
        return Round::gaveUp;
    }
}

std::string CFileCommands::AskForTrack(const std::string& storedPath, bool& cancelAll) {
    // Cleared first, so that a cancel from an earlier track is not reported for this one.
    finder_.cancelAllTracks = 0;
    const std::string path = NormalisePath(storedPath);
    // Keeps the path from the first "Tracks" on, with case respected:
    // "/home/Korvan/Tracks/Drums/kick.trk" gives "Tracks/Drums/kick.trk". Without that word the
    // text is empty and the CD-ROM is not searched.
    const size_t tracksAt = path.find("Tracks");
    const std::string fromTracks = tracksAt != std::string::npos ? path.substr(tracksAt) : "";
    std::string result;
    for (;;) {
        // The program's folder on the CD-ROM.
        if (auto cd = finder_.CdRomRoot(); cd && !fromTracks.empty()) {
            // For that example this is "Korvan Studio/Tracks/Drums/kick.trk" below the disc's
            // root. The lookup is inside the loop, so a disc inserted before Try Again is noticed.
            const std::string relative = std::string(kCdProgramFolder) + fromTracks;
            if (auto found = ResolveBelow(*cd, relative); found && IsPlainFile(*found)) {
                result = *found;
                break;
            }
        }
        // When these rounds give up, control falls through to the question below.
        if (finder_.alwaysUseFinder && FinderRounds(storedPath, result) == Round::found) break;
        const int answer = finder_.AskMissingTrack(storedPath);
        if (answer == CMissingTrackModel::kManualBrowse) {
            std::string chosen;
            if (ChooseTrackFile(chosen)) {
                result = chosen;
                break;
            }
            // Unlike in FinderRounds, a cancelled browse starts a new round, so the user is asked
            // again unless the track turns up first.
            continue;
        }
        if (answer == CMissingTrackModel::kAutomaticFinder) {
            if (FinderRounds(storedPath, result) == Round::found) break;
            continue;
        }
        if (answer == CMissingTrackModel::kTryAgain) continue;
        // Every other answer ends the search with an empty path, meaning no track. Whether the
        // remaining tracks are cancelled too is told separately through cancelAll.
        result.clear();
        break;
    }
    cancelAll = finder_.cancelAllTracks != 0;
    return result;
}

bool CFileCommands::NoticeMissingFile(const std::string& source) {
    return finder_.NoticeMissingFile(source) == 1;
}

}  // namespace korvan
