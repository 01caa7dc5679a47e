/*
 * Carries out the editing commands on the slots of the song. A command fetches the song, checks
 * how many slots are selected, shows a message and stops if that does not suit it, and otherwise
 * changes the song and brings pad lights and panel into line. The selection is not kept here but
 * in the state event of each slot's track. Copy and cut fill clipboardTrack, and cutPending tells
 * paste whether to hand over that very track or a new copy of it.
 */
#include "ui/track_commands.h"

#include <cmath>

#include "Engine/song.h"
#include "Engine/trk.h"
#include "platform/message_box.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"
#include "ui/mixing_screen.h"
#include "ui/mixing_shell.h"

namespace korvan {

namespace {
constexpr int kMsgSelectFirst = 1;
constexpr int kMsgCutMultiple = 2;
constexpr int kMsgCutEmpty = 3;
constexpr int kMsgNothingToPaste = 4;
constexpr int kMsgNoSelection = 5;
constexpr int kMsgImportMultiple = 7;
constexpr int kMsgDeleteEmpty = 8;
constexpr int kDeleteQuestionStart = 9;
constexpr int kDeleteQuestionMiddle = 10;
constexpr int kDeleteQuestionEnd = 11;
constexpr int kDeleteAllQuestion = 12;
constexpr int kMsgCopyEmpty = 14;
constexpr int kMsgCopyMultiple = 15;
constexpr int kNoTrackLoaded = 231;
// A blank name: an empty one would read "No Track Loaded".
constexpr const char* kNoTrackSelected = " ";
// Panel values for when no track is shown. In CSongUI::PanText a pan of 63 gives the centre mark.
constexpr int kPanelPan = 63, kPanelPitch = 0, kPanelVolume = 75;

bool SlotSelected(const CSong& song, int i) {
    return song.slotTrack[i] && song.slotTrack[i]->IsSelected();
}

// Null for a slot without a track or a track without a direction; the callers then skip the
// selection flag and still set the light.
CKorvanEvent* StateOf(CSong& song, int i) {
    CTrk* t = song.slotTrack[i];
    return t && t->direction ? &t->direction->stateEvent : nullptr;
}
}  // namespace

CTrackCommands::CTrackCommands(CMixingShell& shell, CMixingScreen& screen)
    : shell_(shell), screen_(screen) {}

CTrackCommands::~CTrackCommands() = default;

// Gives null until the settings say that a song is loaded, even if the shell has one. The commands
// do nothing in that case.
CSong* CTrackCommands::Song() const {
    return GetProcessSettings().songLoaded ? shell_.Song() : nullptr;
}

int CTrackCommands::SelectedCount(const CSong& song) const {
    int n = 0;
    for (int i = 0; i < CSong::kSlots; ++i) n += SlotSelected(song, i) ? 1 : 0;
    return n;
}

// Returns -1 when nothing is selected. Callers that need exactly one slot check SelectedCount
// first, so they can use the result as an index.
int CTrackCommands::FirstSelected(const CSong& song) const {
    for (int i = 0; i < CSong::kSlots; ++i)
        if (SlotSelected(song, i)) return i;
    return -1;
}

void CTrackCommands::ShowPadUnselected(const CSong& song, int i) {
    screen_.SetPadLight(
        i, song.IsSlotEmpty(i) ? CMixingScreen::kEmptyLight : CMixingScreen::kLoadedLight);
}

// Sets every pad to its unselected light. With `deselect` false the selection flags stay as they
// are and only the lights change.
void CTrackCommands::LightAllUnselected(CSong& song, bool deselect) {
    for (int i = 0; i < CSong::kSlots; ++i) {
        if (deselect)
            if (CKorvanEvent* e = StateOf(song, i)) e->ClearSelected();
        ShowPadUnselected(song, i);
    }
}

// Adds slot i to the selection without touching the others; SelectTrack clears them first, while
// SelectAllTracks relies on their staying.
void CTrackCommands::MarkSelected(CSong& song, int i) {
    if (CKorvanEvent* e = StateOf(song, i)) e->SetSelected();
    screen_.SetPadLight(
        i, song.IsSlotEmpty(i) ? CMixingScreen::kEmptySelected : CMixingScreen::kLoadedSelected);
}

void CTrackCommands::SelectTrack(int i) {
    CSong* song = Song();
    if (!song || i < 0 || i >= CSong::kSlots) return;
    // Clearing comes before marking, otherwise the new track would lose its own flag again and
    // earlier ones would stay selected.
    LightAllUnselected(*song, true);
    MarkSelected(*song, i);
    // The panel is drawn below, through this page's screen.
    song->SelectTrack(i, CSong::Show::no);
    currentTrackIndex = i;
    screen_.ShowTrack(song->slotTrack[i]);
}

void CTrackCommands::SelectAllTracks() {
    CSong* song = Song();
    if (!song) return;
    // When every slot is selected already there is nothing to mark, so just the panel is
    // refreshed. The command does not switch the selection off.
    if (SelectedCount(*song) == CSong::kSlots) {
        RefreshPanelValues();
        return;
    }
    for (int i = 0; i < CSong::kSlots; ++i) MarkSelected(*song, i);
}

void CTrackCommands::CopyTrack() {
    CSong* song = Song();
    if (!song) return;
    const int n = SelectedCount(*song);
    if (n == 0) return ShowErrorById(kMsgSelectFirst);
    if (n > 1) return ShowErrorById(kMsgCopyMultiple);
    const int i = FirstSelected(*song);
    if (song->IsSlotEmpty(i)) return ShowErrorById(kMsgCopyEmpty);
    // The clipboard keeps a copy of its own: the slot's track may be deleted
    // or replaced before the paste.
    std::unique_ptr<CTrk> copy = song->slotTrack[i]->Copy();
    if (!copy) return;  // the copy has shown why
    // The old clipboard track is given up only now, so a failed copy leaves it in place for
    // pasting.
    clipboardTrack = std::move(copy);
    // Marks the clipboard as a copy, so that each paste makes another copy and the track can be
    // pasted repeatedly.
    cutPending = 0;
    RefreshPanelValues();
}

void CTrackCommands::CutTrack() {
    CSong* song = Song();
    if (!song) return;
    const int n = SelectedCount(*song);
    if (n == 0) return ShowErrorById(kMsgSelectFirst);
    if (n > 1) return ShowErrorById(kMsgCutMultiple);
    const int i = FirstSelected(*song);
    if (song->IsSlotEmpty(i)) return ShowErrorById(kMsgCutEmpty);
    // From here the track is out of its slot, and each path below must pass it on: back to the
    // slot, to the edit history or to the clipboard.
    CTrk* cut = song->TakeTrack(i);
    if (song->KeepsTracks()) {
        // The cut track itself stays with the song's edit history, which
        // may put it back; the clipboard holds a copy of it.
        std::unique_ptr<CTrk> copy = cut->Copy();
        if (!copy) {
            // Without a copy the cut is undone: the track returns to its slot, and the clipboard
            // and cutPending are unchanged.
            song->PlaceTrack(cut, i, 0);
            return;  // the copy has shown why
        }
        song->DisposeTrack(cut);
        clipboardTrack = std::move(copy);
    } else {
        // No history needs the track, so the clipboard takes it over directly and deletes the one
        // it held before.
        clipboardTrack.reset(cut);
    }
    cutPending = 1;
    // This also clears the selection, so a pad has to be selected again before the paste.
    RefreshTrackPanel();
    screen_.ShowMixName(shell_.MixName());
}

void CTrackCommands::PasteTrack() {
    CSong* song = Song();
    if (!song) return;
    if (!clipboardTrack) return ShowErrorById(kMsgNothingToPaste);
    // With several slots selected the paste goes to the lowest one, and SelectTrack below then
    // leaves that slot as the selection.
    const int i = FirstSelected(*song);
    if (i < 0) return ShowErrorById(kMsgNoSelection);
    CTrk* track = nullptr;
    if (cutPending) {
        // The cut track itself moves into the song and the clipboard is left empty, so a second
        // paste reports that there is nothing to paste.
        track = clipboardTrack.release();
        cutPending = 0;
    } else {
        std::unique_ptr<CTrk> copy = clipboardTrack->Copy();
        if (!copy) return;
        // The pointer is released because PlaceTrack takes a plain one; the clipboard keeps its
        // own track.
        track = copy.release();
    }
    song->PlaceTrack(track, i, 1);
    SelectTrack(i);
    screen_.ShowMixName(shell_.MixName());
}

std::string CTrackCommands::DeleteQuestion(const std::string& trackName,
                                           const std::string& mixName) {
    // The question names the mix, not the size the title line adds to it.
    const size_t size = mixName.rfind(" / ");
    // The last " / " is the one cut at, so a name containing the same mark stays whole: "A / B /
    // 12" becomes "A / B".
    const std::string mix = size == std::string::npos ? mixName : mixName.substr(0, size);
    return LoadStringById(kDeleteQuestionStart) + (trackName.empty() ? "unnamed" : trackName) +
           LoadStringById(kDeleteQuestionMiddle) + mix + LoadStringById(kDeleteQuestionEnd);
}

void CTrackCommands::DeleteTracks() {
    CSong* song = Song();
    if (!song) return;
    const int n = SelectedCount(*song);
    if (n == 0) return ShowErrorById(kMsgNoSelection);
    std::string question;
    if (n == 1) {
        const int i = FirstSelected(*song);
        // A slot can be selected and still empty, when it holds a track object with nothing
        // loaded, so the count alone is not enough.
        if (song->IsSlotEmpty(i)) return ShowErrorById(kMsgDeleteEmpty);
        question = DeleteQuestion(song->slotTrack[i]->name, shell_.MixName());
    } else {
        question = LoadStringById(kDeleteAllQuestion);
    }
    if (!AskOkCancel(question)) return;
    // Runs only after the question is confirmed. Selected slots that are empty are passed over.
    for (int i = 0; i < CSong::kSlots; ++i)
        if (SlotSelected(*song, i) && !song->IsSlotEmpty(i)) song->ClearSlot(i);
    RefreshTrackPanel();
}

void CTrackCommands::LoadTrackDialog(const std::string& file) {
    CSong* song = Song();
    if (!song) return;
    const int n = SelectedCount(*song);
    if (n == 0) return ShowErrorById(kMsgNoSelection);
    if (n > 1) return ShowErrorById(kMsgImportMultiple);
    const int i = FirstSelected(*song);
    // Set before the dialog opens, so the index is kept even when the dialog leads to the
    // recording studio and the method returns early.
    currentTrackIndex = i;
    const int result =
        file.empty() ? shell_.TrackLoadingDialog(i) : shell_.TrackLoadingDialogWithFile(i, file);
    if (result == CMixingShell::kDialogRecordSound) {
        shell_.EnterRecordingStudio(true);
        return;
    }
    // The dialog may have replaced the song's track or the song itself.
    SelectTrack(i);
    // The song is fetched again because the pointer from the start may be out of date after the
    // dialog. SelectTrack above fetches its own for the same reason.
    if (CSong* now = Song()) {
        screen_.ShowMixName(shell_.MixName());
        // The panel shows whole beats, cut off and not rounded: 120.9 appears as 120.
        screen_.ShowTempo(static_cast<int>(std::trunc(now->tempo)));
    }
}

// Resets selection, lights and panel together, as cutting and deleting need once slots have been
// emptied. The knob values go back to the defaults, while tempo and mix name come from the song
// and the shell.
void CTrackCommands::RefreshTrackPanel() {
    CSong* song = Song();
    if (!song) return;
    LightAllUnselected(*song, true);
    song->SelectTrack(CSong::kNoTrack, CSong::Show::no);
    // With tracks in the mix and none selected the track line names none.
    bool anyTrack = false;
    for (int i = 0; i < CSong::kSlots; ++i) anyTrack = anyTrack || !song->IsSlotEmpty(i);
    screen_.SetPanel(kPanelPan, kPanelPitch, kPanelVolume,
                     static_cast<int>(std::trunc(song->tempo)), shell_.MixName(),
                     anyTrack ? kNoTrackSelected : LoadStringById(kNoTrackLoaded));
    screen_.DrawPanel();
}

void CTrackCommands::RefreshPanelValues() {
    CSong* song = Song();
    if (!song) return;
    // The values come from the song's knob track, not from the selected slots, so this works with
    // several slots selected. If that track is missing or not loaded, the defaults are shown.
    const CTrk* t = song->knobTrack;
    const bool shown = t && t->loaded;
    screen_.SetPanel(shown ? t->pan : kPanelPan, shown ? t->pitch : kPanelPitch,
                     shown ? t->volume : kPanelVolume, static_cast<int>(std::trunc(song->tempo)),
                     shell_.MixName(), shown ? t->name : LoadStringById(kNoTrackLoaded));
    screen_.DrawPanel();
}

}  // namespace korvan
