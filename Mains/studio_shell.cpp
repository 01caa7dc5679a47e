/*
 * Passes the requests of the pages on to objects fetched from the application, and to three
 * helpers owned here: the file commands, the effect panel and the recording studio. The
 * application's objects are looked up again at the time of a call because any of them can be
 * absent; a request without its target answers 0, false or nothing. The file commands and the
 * studio are built on first use and then kept, while the panel belongs to one screen and goes when
 * that screen changes. Quitting runs through the question about a changed mix before the exit page
 * is drawn.
 */
#include "Mains/studio_shell.h"

#include "Engine/edit_history.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Mains/dialog_runner.h"
#include "Mains/file_box.h"
#include "Mains/first_run_help.h"
#include "Mains/korvan_app.h"
#include "Mains/live_fx_panel.h"
#include "Mains/options_command.h"
#include "Mains/preferences.h"
#include "Mains/recording_studio.h"
#include "Mains/studio_commands.h"
#include "Mains/studio_file_commands.h"
#include "platform/dialog_host.h"
#include "platform/message_box.h"
#include "platform/process_settings.h"
#include "platform/virtual_keys.h"
#include "platform/window_messages.h"
#include "ui/song_ui.h"

namespace korvan {

namespace {
constexpr int kMsgAskSaveMix = 50;

// Stops at the first occupied slot. A song whose slots are all empty gives false, which keeps
// AskToSaveChangedMix from asking about a mix with nothing in it.
bool HasTracks(const CSong& song) {
    for (int i = 0; i < CSong::kSlots; ++i)
        if (!song.IsSlotEmpty(i)) return true;
    return false;
}
}  // namespace

CStudioShell::CStudioShell(CKorvanApp& app) : app_(app) {}

// The panel goes before the other members. Left to the language, members are destroyed in reverse
// order of declaration, and studio_ would go ahead of it.
CStudioShell::~CStudioShell() {
    DestroyFxPanel();
}

CSong* CStudioShell::Song() {
    return app_.Song();
}

std::string CStudioShell::MixName() const {
    CMixCommands* mix = app_.MixCommands();
    return mix ? mix->MixDisplayName() : app_.defaultMixName;
}

// Builds the file commands once and wires them to the screens present at that moment; later calls
// return the same object without wiring it again. The result is null while the application has no
// mix commands, so callers test it.
CStudioFileCommands* CStudioShell::Files() {
    if (!files_ && app_.MixCommands()) {
        files_ = std::make_unique<CStudioFileCommands>(*app_.MixCommands(), app_.DialogHost());
        // The missing track folder notice's Options button.
        files_->Finder().openOptionsDialog = [this] { OptionsDialog(); };
        // Open Mix resets and repaints the page; a search shows the wait cursor.
        if (CStudioScreen* screen = app_.SongUI())
            files_->Files().SetScreen(screen->FileCommandsScreen());
        files_->Finder().SetScreen(app_.MixScreen());
    }
    return files_.get();
}

// The commands were built over the dialog host of their time, so they are dropped with it. The
// next call of Files() builds new ones over the current host and screens.
void CStudioShell::DropFileCommands() {
    files_.reset();
}

// ---- file commands and dialogs ---------------------------------------------

void CStudioShell::NewMix(int askToSave) {
    // The application's New Mix asks about a changed mix itself.
    (void)askToSave;
    app_.NewMix(1);
}

int CStudioShell::OpenMix() {
    CStudioFileCommands* files = Files();
    return files ? files->OpenMix() : 0;
}

int CStudioShell::SaveMix() {
    CStudioFileCommands* files = Files();
    return files ? files->SaveMix() : 0;
}

int CStudioShell::SaveMixAs() {
    CStudioFileCommands* files = Files();
    return files ? files->SaveMixAs() : 0;
}

int CStudioShell::TrackLoadingDialog(int pad) {
    // Remembered before the file commands are checked, so the pad is kept even if no dialog can
    // open. EnterRecordingStudio(true) reads it later: after a dialog for pad 5 the studio is
    // entered for pad 5.
    lastDialogPad_ = pad;
    CStudioFileCommands* files = Files();
    return files ? files->TrackLoadingDialog(pad) : 0;
}

int CStudioShell::TrackLoadingDialogWithFile(int pad, const std::string& file) {
    lastDialogPad_ = pad;
    CStudioFileCommands* files = Files();
    return files ? files->TrackLoadingDialog(pad, file) : 0;
}

int CStudioShell::OpenMixFile(const std::string& path) {
    CStudioFileCommands* files = Files();
    return files ? files->Files().OpenMixFile(path) : 0;
}

bool CStudioShell::Undo() {
    CEditHistory* edits = app_.Edits();
    return edits && edits->Undo();
}

bool CStudioShell::Redo() {
    CEditHistory* edits = app_.Edits();
    return edits && edits->Redo();
}

void CStudioShell::QuickBrowse(int pad) {
    if (CStudioFileCommands* files = Files()) files->QuickBrowse(pad);
}

void CStudioShell::QuickBrowseChoice(WPARAM wParam, LPARAM lParam) {
    if (CStudioFileCommands* files = Files()) files->QuickBrowseChoice(wParam, lParam);
}

// The runner is a local and stays null without a dialog host. The command host holds a bare
// pointer to it, so that pointer is good only until this method returns.
void CStudioShell::OptionsDialog() {
    std::unique_ptr<CHostDialogRunner> runner;
    if (CDialogHost* dialogs = app_.DialogHost())
        runner = std::make_unique<CHostDialogRunner>(*dialogs);
    COptionsCommandHost host;
    host.progDir = app_.progDir;
    host.runner = runner.get();
    host.mix = app_.MixCommands();
    host.perfSettings = app_.PerfSettings();
    host.reopenMixer = [this] { app_.ReopenMixer(); };
    // The window is looked up when the callback runs, not when it is made; no window counts as not
    // full screen.
    host.fullScreen = [this] {
        const CMainWindow* window = app_.MainWindow();
        return window && window->IsFullScreen();
    };
    host.minimise = [this] {
        if (CMainWindow* window = app_.MainWindow()) window->Minimise();
    };
    RunOptionsCommand(host);
}

void CStudioShell::ExportCommand() {
    RunStudioExport(app_);
}

void CStudioShell::FxParameterDialog() {
    RunStudioFxParameterDialog(app_);
}

void CStudioShell::EnterRecordingStudio(bool fromTrackDialog) {
    EnterRecordingStudioForPad(fromTrackDialog ? lastDialogPad_ : CRecordingStudio::kNoPad);
}

// The studio and its callbacks are made at the first entry and reused by later ones, which change
// only the arguments of Open. Without a screen nothing is made or opened.
void CStudioShell::EnterRecordingStudioForPad(int dialogPad) {
    CStudioScreen* screen = app_.SongUI();
    if (!screen) return;
    if (!studio_) {
        CRecordingStudioHost host;
        host.progDir = app_.progDir;
        host.tempWave = app_.tempWaveFile;
        // The callbacks capture the shell and ask for the screen each time. A screen pointer
        // stored here would dangle after the screen is rebuilt, since the studio outlives it.
        host.view = [this]() -> CStudioPageView* {
            CStudioScreen* s = app_.SongUI();
            return s ? s->StudioPage() : nullptr;
        };
        host.song = [this] { return app_.Song(); };
        host.stopVoices = [this] {
            app_.StopPlayback();
            if (CSynth* synth = app_.Synth()) synth->StopAllVoices();
        };
        host.closeMixer = [this] { app_.CloseMixerForStudio(); };
        host.reopenMixer = [this] { app_.ReopenMixer(); };
        host.showMixingPage = [this] {
            if (CStudioScreen* s = app_.SongUI()) s->DrawMixingPage(false);
        };
        host.showMenuPage = [this] {
            if (CStudioScreen* s = app_.SongUI()) s->DrawMenuPage();
        };
        host.quitToExitPage = [this] { QuitToExitPage(); };
        host.selectTrack = [this](int pad) {
            if (CSong* song = Song()) song->SelectTrack(pad);
        };
        // fileDialogOpen is 1 just while the box runs. The answer is true only for a finished box
        // with a chosen file; a missing dialog host or any other ending gives false.
        host.runFileBox = [this](CFileBoxModel& box) {
            CDialogHost* dialogs = app_.DialogHost();
            if (!dialogs) return false;
            CHostDialogRunner runner(*dialogs);
            app_.fileDialogOpen = 1;
            runner.Run(box);
            app_.fileDialogOpen = 0;
            return box.IsDone() && box.Result() == CFileBoxModel::kChosen;
        };
        host.waitCursor = [this](bool on) {
            if (CStudioScreen* s = app_.SongUI()) s->SetWaitCursor(on);
        };
        host.setTimer = [this](uintptr_t id, uint32_t ms) {
            if (CMainWindow* window = app_.MainWindow()) window->SetTimer(id, ms);
        };
        host.killTimer = [this](uintptr_t id) {
            if (CMainWindow* window = app_.MainWindow()) window->KillTimer(id);
        };
        host.ctrlDown = [this] { return CtrlKeyDown(); };
        host.tooltipsOn = [this] { return TooltipsOn(); };
        studio_ = std::make_unique<CRecordingStudio>(std::move(host));
    }
    // Read before Open shows the studio page, while the current page still tells where the entry
    // came from.
    const bool fromMenu = screen->CurPage() == CStudioScreen::pageMenu;
    studio_->Open(screen->ShowsHelp(), dialogPad, fromMenu);
}

// Buffers that arrive before the studio was first entered are ignored.
void CStudioShell::OnWaveInput(WPARAM bufferId) {
    if (studio_) studio_->OnBufferDone(bufferId);
}

// False without a studio, so the caller goes on handling the message itself.
bool CStudioShell::StudioPageMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    return studio_ && studio_->HandleMessage(message, wParam, lParam);
}

void CStudioShell::AskToSaveChangedMix() {
    // All three conditions must hold: a song, the flag at exactly 1, and at least one occupied
    // slot. Otherwise there is no question and the flag keeps its value.
    if (CSong* song = Song(); song && song->modified == 1 && HasTracks(*song)) {
        if (AskYesNoById(kMsgAskSaveMix)) SaveMix();
        // The song is fetched again because the question and the save ran in between. The flag is
        // cleared for either answer, so the same change is not asked about twice.
        if (CSong* still = Song()) still->modified = 0;
    }
}

void CStudioShell::QuitToExitPage() {
    AskToSaveChangedMix();
    if (CStudioScreen* screen = app_.SongUI()) screen->DrawExitPage(false);
}

void CStudioShell::SetOpenMenuPageOnExit() {
    app_.openMenuPageOnExit = 1;
}

void CStudioShell::PostClose() {
    // Posted and not sent: the caller finishes its current message before the window handles the
    // close.
    if (CMainWindow* window = app_.MainWindow()) window->PostMessage(WM_CLOSE);
}

// ---- help boxes --------------------------------------------------------------

void CStudioShell::ShowOpenMixHelp() {
    RunHelpBox(app_.helpFlags.helpPlayAndRecord, PlayAndRecordHelpText(), false);
    RunHelpBox(app_.helpFlags.helpTips, TipsHelpText(), false);
}

bool CStudioShell::ExportHelpWanted() const {
    return app_.helpFlags.helpExport == 1;
}

void CStudioShell::ShowExportHelp() {
    RunHelpBox(app_.helpFlags.helpExport, ExportHelpText(), false);
}

// ---- keyboard and window -------------------------------------------------------

bool CStudioShell::CtrlKeyDown() const {
    const CMainWindow* window = app_.MainWindow();
    // The high bit of the result means the key is down, which makes the signed value negative:
    // 0x8000 reads as -32768. The low bit alone gives 1 and does not count.
    return window && window->GetAsyncKeyState(VK_CONTROL) < 0;
}

bool CStudioShell::EnhancedKeyboard() const {
    return app_.enhancedKeyboard != 0;
}

void CStudioShell::SetNumLockOn() {
    if (CMainWindow* window = app_.MainWindow()) window->SetKeyToggled(VK_NUMLOCK, true);
}

// ---- real-time effects -----------------------------------------------------------

void CStudioShell::SetSongUI(CSongUI* ui) {
    // The panel was made for the earlier screen and must not outlive the switch. Setting the same
    // screen again keeps it.
    if (ui != ui_) DestroyFxPanel();
    ui_ = ui;
}

// A second call replaces the panel; the new one is constructed before the old one is freed.
void CStudioShell::CreateFxPanel(const CRect& area, CSongUI* ui) {
    // Made even without effects: the first mixing page is drawn before they
    // are decided, and the panel itself never engages without them.
    fxPanel_ = std::make_unique<CLiveFxPanel>(area, ui);
    fxPanel_->Draw();
}

void CStudioShell::DestroyFxPanel() {
    fxPanel_.reset();
}

void CStudioShell::MixingPageDrawn() {
    if (fxPanel_) fxPanel_->Draw();
}

bool CStudioShell::FxPanelExists() const {
    return fxPanel_ != nullptr;
}

void CStudioShell::FxPanelMouse(uint32_t message, int x, int y) {
    if (fxPanel_) fxPanel_->HandleMouse(message, x, y);
}

bool CStudioShell::FxChangesRecorded() const {
    return !FxPresets().fxEvents.empty();
}

void CStudioShell::SelectFxSlot(int slot) {
    // With a screen the choice goes through it; without one the preset is selected directly, so
    // the request still takes effect.
    if (ui_)
        ui_->SelectFxSlot(slot);
    else
        FxPresets().SelectPreset(slot);
}

// ---- preferences -------------------------------------------------------------------

bool CStudioShell::TooltipsOn() const {
    return GetPreferences().helpBubbles != 0;
}

bool CStudioShell::TrackNameTooltips() const {
    return GetPreferences().trackNameBubbles != 0;
}

}  // namespace korvan
