// The track loading dialog: opening, the file list and the drives, what it
// shows, the check boxes and the buttons (loading and the preview are in
// track_loading_dialog_load.cpp, the fields and the four messages in
// track_loading_dialog_fields.cpp).
#include "Mains/track_loading_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Engine/preferences.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "Mains/quick_browse.h"
#include "Mains/track_finder.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/string_table.h"
#include "platform/window_messages.h"

namespace korvan {

namespace {

constexpr int kMsgInsertCdRom = 19;
constexpr int kMsgCannotChangeDrives = 22;
constexpr int kMsgCannotOpenFolder = 44;
// An empty folder becomes "/", "a" becomes "a/", and a slash already at the end is not doubled.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Two characters are the minimum, so a lone "[" is no folder. "[]" does pass, with an empty name
// that Navigate turns away.
bool Bracketed(const std::string& entry) {
    return entry.size() >= 2 && entry.front() == '[' && entry.back() == ']';
}

// The longest drive root `folder` begins with.
int DriveOf(const std::string& folder, const std::vector<CDrive>& drives) {
    int best = -1;
    size_t longest = 0;
    for (size_t i = 0; i < drives.size(); ++i) {
        const std::string& root = drives[i].root;
        // Several roots can match, and the longest wins: for "/media/cd/Tracks/" both "/" (1
        // character) and "/media/cd/" (10) fit, and the second is taken. Testing best < 0 lets an
        // empty root count as a first match. With no match the result stays -1.
        if (folder.compare(0, root.size(), root) == 0 && (best < 0 || root.size() > longest)) {
            best = int(i);
            longest = root.size();
        }
    }
    return best;
}

// The same place below `root` as `folder` has below its own drive.
std::string OnDrive(const std::string& folder, const std::string& root,
                    const std::vector<CDrive>& drives) {
    // With the drives "/" and "/media/cd/", moving "/studio/Tracks/" to the second strips "/" and
    // leaves "studio/Tracks/", giving "/media/cd/studio/Tracks/". A folder on no known drive is
    // taken whole.
    const int now = DriveOf(folder, drives);
    std::string below = now >= 0 ? folder.substr(drives[size_t(now)].root.size()) : folder;
    // What is joined must be relative, so leading slashes go. If nothing else is left, the search
    // gives npos and the erase empties the string, which leaves the root itself.
    below.erase(0, below.find_first_not_of('/'));
    return WithSlash(JoinPath(WithSlash(root), below));
}

}  // namespace

std::string CTrackLoadingDialog::Shown(const char* format, double value) {
    char text[64];
    // The format must take exactly one double. Text longer than 63 characters is cut, not written
    // past the buffer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool CTrackLoadingDialog::ParseNumber(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // Text after the number is accepted: "12abc" gives 12. "abc" fails because nothing was read,
    // and "inf" or "1e999" fail as not finite. The value is written even on failure, so callers
    // must test the result first.
    value = std::strtod(begin, &end);
    return end != begin && std::isfinite(value);
}

// One state shared by successive dialogs, made at the first call. Options such as the check boxes
// therefore outlast a dialog, while Open resets the pad, track and selection flags.
CTrackDialogState& TrackDialogState() {
    static CTrackDialogState state;
    return state;
}

const char* CTrackLoadingDialog::CheckBoxLabel(CheckBox box) {
    // The box indexes this table unchecked, so the labels must stay in the order of the CheckBox
    // values.
    static const char* const labels[kCheckBoxCount] = {
        "Auto pitch shift", "Auto Time-scale",          "Long Release",      "Tempo:",
        "Loop Length:",     "Compute Tempo from Beats", "Synchronized Start"};
    return labels[box];
}

const char* CTrackLoadingDialog::FieldLabel(Field field) {
    static const char* const labels[kFieldCount] = {"Half Steps",  "Time Ratio", "Time Shift",
                                                    "Loop Length", "Wave Tempo", "Wave Loop"};
    return labels[field];
}

const char* CTrackLoadingDialog::KeyName(int key) {
    static const char* const names[] = {"None", "A", "Bb", "B",  "C", "Db", "D",
                                        "Eb",   "E", "F",  "Gb", "G", "Ab"};
    // Key 0 is "None" and 1 to 12 climb in half steps from A, so 4 gives "C". Anything outside
    // that range shows "?" and does not read past the table.
    return key >= 0 && key <= 12 ? names[key] : "?";
}

CTrackLoadingDialog::CTrackLoadingDialog(CTrackDialogState& state, CTrackLoadingDialogHost host,
                                         int mode, int pad)
    : state_(state), host_(std::move(host)) {
    // Open calls host_.drives and sends the registered messages, so both must be ready before it
    // runs. If the folder cannot be listed, Open ends the dialog at once, and it can already be
    // over when the constructor returns.
    if (!host_.drives) host_.drives = ListDrives;
    getDsp_ = RegisterWindowMessage(kGetDspName);
    setDsp_ = RegisterWindowMessage(kSetDspName);
    update_ = RegisterWindowMessage(kUpdateName);
    new_ = RegisterWindowMessage(kNewName);
    Open(mode, pad);
}

CTrackLoadingDialog::~CTrackLoadingDialog() {
    // The preview has to stop before the track it may be playing is freed.
    Stop();
    DropOwnTrack();
}

// ---- opening -------------------------------------------------------------------

CTrk* CTrackLoadingDialog::PadTrack() const {
    // Null without a mix or a song, for a pad out of range, or for an empty slot; callers treat
    // these alike.
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    const int pad = state_.dlgPad;
    return song && pad >= 0 && pad < CSong::kSlots ? song->slotTrack[size_t(pad)] : nullptr;
}

bool CTrackLoadingDialog::HasData(const CTrk* track) const {
    return track && !track->samples.empty();
}

void CTrackLoadingDialog::DropOwnTrack() {
    if (!own_) return;
    // own_ is a loaded track the song has not taken. The shared state may point at it and outlives
    // this dialog, so it is turned back to the pad's track before the memory goes.
    if (state_.dlgTrack == own_.get()) state_.dlgTrack = PadTrack();
    own_.reset();
    state_.trackLoaded = false;
}

int CTrackLoadingDialog::BrowsePad() const {
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    if (!song) return 0;
    int selected = -1, count = 0;
    for (int i = 0; i < CSong::kSlots; ++i)
        if (song->slotTrack[i] && song->slotTrack[i]->IsSelected()) {
            selected = i;
            ++count;
        }
    // Only a single selected track decides the pad. With none selected, or with pads 2 and 5 both
    // selected, the answer is 0.
    return count == 1 ? selected : 0;
}

// Takes the pad's stored folder, or the tracks folder if none is stored. A path that cannot be
// resolved is returned as it stands, so that listing it fails in Open and the user is told which
// folder is missing.
std::string CTrackLoadingDialog::BrowseFolder(int pad) const {
    std::string stored;
    if (host_.mix && pad >= 0 && pad < CPreferences::kPadCount)
        stored = host_.mix->Extras().prefs.folders[size_t(pad)];
    std::string folder = NormalisePath(stored);
    if (folder.empty()) folder = host_.tracksFolder;
    folder = WithSlash(folder);
    return ResolvePath(folder).value_or(folder);
}

void CTrackLoadingDialog::Open(int mode, int pad) {
    // A pad out of range is moved to the nearest one: -1 becomes 0. This comes first because
    // PadTrack below reads dlgPad.
    state_.dlgPad = int16_t(std::clamp(pad, 0, CSong::kSlots - 1));
    state_.placeOnOk = mode != kModeNoPlacing;
    state_.trackLoaded = false;
    state_.dlgTrack = PadTrack();
    recordEnabled_ = true;

    // A pad whose track has a file starts in that file's folder with the file selected. Otherwise
    // the folder comes from BrowsePad, which looks at the selected tracks and not at dlgPad.
    const bool fromTrack = state_.dlgTrack && !state_.dlgTrack->path.empty();
    std::string folder, select;
    if (fromTrack) {
        const std::string path = NormalisePath(state_.dlgTrack->path);
        const std::string resolved = ResolvePath(path).value_or(path);
        folder = FolderOf(resolved);
        select = FileNameOf(resolved);
    } else {
        folder = BrowseFolder(BrowsePad());
    }
    if (!ListFolder(folder)) {
        const auto cd = host_.finder ? host_.finder->CdRomRoot() : std::nullopt;
        // A folder under the CD-ROM root asks for the disc; other folders get the finder's notice.
        // In each case the dialog ends with nothing loaded.
        if (cd && folder.compare(0, cd->size(), *cd) == 0) {
            std::string drive = *cd;
            // The message shows "/media/cd/" as "/media/cd"; a root that is just "/" keeps its
            // only character.
            if (drive.size() > 1 && drive.back() == '/') drive.pop_back();
            ShowInfo(FormatStringById(kMsgInsertCdRom, drive.c_str()));
        } else if (host_.finder) {
            if (fromTrack)
                host_.finder->NoticeMissingFile(folder);
            else
                host_.finder->NoticeMissingFolder(folder);
        }
        End(kNothingLoaded);
        return;
    }
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == select) selection_ = int(i);
    drives_ = host_.drives();
    // ListFolder looked for the drive too, but before drives_ was filled here, so the search is
    // repeated.
    SelectDriveOfFolder();
    // The file selected above is the track already on the pad and not a new choice, so Ok does not
    // load it on that account.
    state_.newSelection = false;
    Send(new_);
    Send(setDsp_);
    state_.extended = false;
    // What the fields show now is what the pad's track counts as made with.
    Send(getDsp_);
    madeWith_ = CMadeWith{state_.pitchRatio,   state_.timeRatio,  state_.wavTempo,
                          state_.wavLoopBeats, state_.wavTempoOn, state_.wavLoopOn};
}

// A folder that cannot be listed leaves the entries, folder and selection as they were, which
// Navigate relies on. On success the selection is cleared, since an old index would point into a
// different list, and currentFolder ends in a slash.
bool CTrackLoadingDialog::ListFolder(const std::string& folder) {
    auto listed = QuickBrowseEntries(folder);
    if (!listed) return false;
    // ".." leads nowhere from the top of the tree.
    if (folder == "/") std::erase(*listed, std::string("[..]"));
    entries_ = std::move(*listed);
    state_.currentFolder = WithSlash(folder);
    selection_ = -1;
    SelectDriveOfFolder();
    return true;
}

void CTrackLoadingDialog::SelectDriveOfFolder() {
    drive_ = DriveOf(state_.currentFolder, drives_);
}

// ---- what it shows -------------------------------------------------------------

std::string CTrackLoadingDialog::SongTempoText() const {
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    if (!song || !song->tempoSet) return "---";
    // Rounded to whole beats for display: 119.6 shows as "120", while the song keeps its exact
    // tempo.
    return Shown("%1.0f", double(song->tempo));
}

std::string CTrackLoadingDialog::TrackTempoText() const {
    return HasData(state_.dlgTrack) ? Shown("%1.0f", double(state_.dlgTrack->tempo)) : "---";
}

std::string CTrackLoadingDialog::SongKeyText() const {
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    return KeyName(song ? song->key : 0);
}

std::string CTrackLoadingDialog::TrackKeyText() const {
    return KeyName(state_.dlgTrack ? state_.dlgTrack->key : 0);
}

std::string CTrackLoadingDialog::TrackNameText() const {
    return HasData(state_.dlgTrack) ? state_.dlgTrack->name : std::string();
}

bool CTrackLoadingDialog::WaveOptionsEnabled() const {
    return state_.dlgTrack && state_.dlgTrack->fromWave == 1;
}

bool CTrackLoadingDialog::FieldEnabled(Field field) const {
    // Half steps and ratio are open only while their automatic option is off. The two wave fields
    // need a track made from a wave and their own box checked.
    switch (field) {
        case halfSteps:
            return !state_.autoPitch;
        case ratio:
            return !state_.autoTime;
        case wavTempo:
            return WaveOptionsEnabled() && state_.wavTempoOn;
        case wavLoop:
            return WaveOptionsEnabled() && state_.wavLoopOn;
        default:
            return true;
    }
}

bool CTrackLoadingDialog::Checked(CheckBox box) const {
    switch (box) {
        case autoPitchBox:
            return state_.autoPitch;
        case autoTimeBox:
            return state_.autoTime;
        case longReleaseBox:
            return state_.longRelease;
        case wavTempoBox:
            return state_.wavTempoOn;
        case wavLoopBox:
            return state_.wavLoopOn;
        case tempoFromBeatsBox:
            return state_.tempoFromBeats;
        case syncStartBox:
            return state_.syncStart;
        default:
            return false;
    }
}

bool CTrackLoadingDialog::CheckBoxEnabled(CheckBox box) const {
    // Depends on the enum order: boxes before wavTempoBox apply to any track, that one and those
    // after it only to a track from a wave. A new box must be placed on the right side.
    return box < wavTempoBox || WaveOptionsEnabled();
}

// ---- the file list and the drives ------------------------------------------------

bool CTrackLoadingDialog::IsFolderEntry(int index) const {
    return index >= 0 && size_t(index) < entries_.size() && Bracketed(entries_[size_t(index)]);
}

void CTrackLoadingDialog::SelectEntry(int index) {
    if (index < 0 || size_t(index) >= entries_.size()) return;
    // Selecting the same entry again is no new choice, so it does not by itself make Ok load the
    // file again.
    if (index != selection_) state_.newSelection = true;
    selection_ = index;
}

bool CTrackLoadingDialog::SelectFile(const std::string& path) {
    const std::string resolved = ResolvePath(path).value_or(path);
    const std::string name = FileNameOf(resolved);
    if (name.empty()) return false;
    // ListFolder replaces the list even if the file then turns out not to be in it, so the old
    // entries, folder and selection are kept for putting back. A failed call leaves the dialog as
    // it was.
    std::vector<std::string> entries = entries_;
    const std::string folder = state_.currentFolder;
    const int selection = selection_;
    if (ListFolder(FolderOf(resolved))) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i] != name) continue;
            // With no entry selected, any index differs, so SelectEntry is sure to set
            // newSelection.
            selection_ = -1;
            SelectEntry(int(i));
            return true;
        }
    }
    entries_ = std::move(entries);
    state_.currentFolder = folder;
    selection_ = selection;
    SelectDriveOfFolder();
    return false;
}

// A folder is opened; a file is loaded and, if that worked, played. newSelection is set even for
// the entry already selected, unlike in SelectEntry.
void CTrackLoadingDialog::ActivateEntry(int index) {
    if (index < 0 || size_t(index) >= entries_.size()) return;
    selection_ = index;
    if (IsFolderEntry(index)) {
        Navigate(entries_[size_t(index)]);
        return;
    }
    state_.newSelection = true;
    if (LoadSelected()) Preview();
}

void CTrackLoadingDialog::Navigate(const std::string& entry) {
    // Strips the brackets: "[Drums]" becomes "Drums". The entry must have passed IsFolderEntry,
    // because with fewer than two characters the length would wrap around.
    const std::string name = entry.substr(1, entry.size() - 2);
    std::string next;
    if (name == "..") {
        // From "/a/b/" the last slash goes, the next is found at 2, and "/a/" is listed. At "/"
        // nothing is left to cut, so the message is shown and the folder stays.
        std::string up = state_.currentFolder;
        if (!up.empty() && up.back() == '/') up.pop_back();
        const size_t cut = up.rfind('/');
        if (cut == std::string::npos || up.empty()) {
            ShowErrorById(kMsgCannotChangeDrives);
            return;
        }
        next = up.substr(0, cut + 1);
    } else {
        // A name with a separator would lead out of the folder listed.
        if (name.empty() || name == "." || name.find('/') != std::string::npos) return;
        next = state_.currentFolder + name + "/";
    }
    if (!ListFolder(next)) {
        ShowErrorById(kMsgCannotOpenFolder);
        return;
    }
    // Stored only after the folder was listed, and under the pad BrowseFolder is asked about in
    // Open, so the next dialog can start there.
    if (host_.mix) host_.mix->Extras().prefs.folders[size_t(BrowsePad())] = state_.currentFolder;
    selection_ = entries_.empty() ? -1 : 0;
    state_.newSelection = true;
}

void CTrackLoadingDialog::ChooseDrive(int index) {
    if (index < 0 || size_t(index) >= drives_.size()) return;
    const std::string previous = state_.currentFolder;
    const std::string& root = drives_[size_t(index)].root;
    const std::string tracks =
        WithSlash(host_.tracksFolder.empty() ? ProgDir() + "Tracks/" : host_.tracksFolder);
    // First tries the tracks folder's place on the chosen drive, then the drive's root. The second
    // listing is reached only if the first failed.
    if (ListFolder(OnDrive(tracks, root, drives_)) || ListFolder(WithSlash(root))) {
        state_.newSelection = true;
        return;
    }
    ShowErrorById(kMsgCannotOpenFolder);
    // Reads the earlier folder afresh; if that works, its entry selection is cleared.
    ListFolder(previous);
}

// ---- the other controls --------------------------------------------------------

void CTrackLoadingDialog::ToggleCheckBox(CheckBox box) {
    if (!CheckBoxEnabled(box)) return;
    // Turning on a wave tempo option also turns on automatic pitch, but only when both automatic
    // options are off. If either is on, the user's setting stands.
    auto autoOn = [this] {
        if (!state_.autoPitch && !state_.autoTime) {
            state_.autoPitch = true;
            ShowHalfSteps(0.0);
        }
    };
    switch (box) {
        case autoPitchBox:
            Stop();
            state_.autoPitch = !state_.autoPitch;
            // The value returns to neutral whichever way the box went: 0 half steps is a pitch
            // ratio of 1.0. A shift typed in earlier would otherwise stay in force.
            ShowHalfSteps(0.0);
            state_.pitchRatio = 1.0;
            break;
        case autoTimeBox:
            Stop();
            state_.autoTime = !state_.autoTime;
            ShowRatio(1.0);
            state_.timeRatio = 1.0;
            break;
        case longReleaseBox:
            // Only the preview thread may touch a track it plays.
            Stop();
            state_.longRelease = !state_.longRelease;
            SetLongReleaseOnTrack();
            break;
        case wavTempoBox:
            state_.wavTempoOn = !state_.wavTempoOn;
            // The typed tempo and the tempo from beats exclude each other: checking one clears the
            // other, but clearing one does not bring the other back.
            if (state_.wavTempoOn) {
                state_.tempoFromBeats = false;
                autoOn();
            }
            break;
        case tempoFromBeatsBox:
            state_.tempoFromBeats = !state_.tempoFromBeats;
            if (state_.tempoFromBeats) {
                state_.wavTempoOn = false;
                // The tempo is computed from the loop length in beats, so that box is switched on
                // along with it.
                state_.wavLoopOn = true;
                autoOn();
            }
            break;
        case wavLoopBox:
            state_.wavLoopOn = !state_.wavLoopOn;
            break;
        case syncStartBox:
            state_.syncStart = !state_.syncStart;
            break;
        default:
            // An unknown box changes nothing and so skips MarkChanged.
            return;
    }
    MarkChanged();
}

// ---- the buttons -----------------------------------------------------------------

void CTrackLoadingDialog::Ok() {
    Stop();
    // With a folder selected, the button opens it and the dialog stays up.
    if (IsFolderEntry(selection_)) {
        Navigate(entries_[size_t(selection_)]);
        return;
    }
    if (state_.newSelection) LoadSelected();
    // Read after the load, which can change what dlgTrack points to. A track without samples
    // counts as none.
    CTrk* track = state_.dlgTrack;
    if (!HasData(track)) {
        End(kNothingLoaded);
        return;
    }
    if (selection_ >= 0) {
        // A track file the reduced dialog loaded plainly is loaded again with
        // its own settings, so that its stored effects apply.
        const bool plainTrackFile = state_.trackLoaded && !state_.extended && track->fromWave != 1;
        // Loads again if the fields no longer match those the track was made with, if a choice is
        // still pending, or for a plainly loaded track file. With no entry selected this is
        // skipped and the track is used as it is.
        if (FieldsDiffer() || state_.newSelection || plainTrackFile) {
            if (!Load(true)) {
                End(kNothingLoaded);
                return;
            }
        }
    }
    Send(update_);
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    if (state_.trackLoaded && state_.placeOnOk && song && own_) {
        // A result of 0 means the song took the track, so own_ must let go or it would be freed
        // twice. Otherwise own_ still holds it and the destructor frees it, and the pad's browse
        // folder is left alone.
        if (song->PlaceTrack(own_.get(), state_.dlgPad, 1) == 0) {
            own_.release();  // the song owns it now
            // The pad's browse folder follows the folder the track came from.
            if (host_.mix)
                host_.mix->Extras().prefs.folders[size_t(state_.dlgPad)] = state_.currentFolder;
        }
    }
    End(kTrackLoaded);
}

void CTrackLoadingDialog::Cancel() {
    Stop();
    DropOwnTrack();
    // DropOwnTrack does nothing when no track was loaded here, so the pointer is set back to the
    // pad's track in any case.
    state_.dlgTrack = PadTrack();
    End(kNothingLoaded);
}

// Cleans up as Cancel does; the different result lets the caller tell a wish to record from a
// plain cancel.
void CTrackLoadingDialog::RecordSound() {
    Stop();
    DropOwnTrack();
    state_.dlgTrack = PadTrack();
    End(kRecordSound);
}

}  // namespace korvan
