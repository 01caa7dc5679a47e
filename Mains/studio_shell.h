// The studio's answer to what the mixing, menu and exit pages ask of the
// shell: the song and mix name from the application, the file entries
// through the studio's file commands, New Mix, the quit flow, the help boxes,
// Num Lock, the real-time effect panel, the tooltip preferences and the
// recording studio page. The dialogs the studio does not have yet answer
// with a box that says so.
// User-interface thread.
#pragma once

#include <memory>
#include <string>

#include "platform/display_surface.h"
#include "ui/mixing_shell.h"

namespace korvan {

class CKorvanApp;
class CLiveFxPanel;
class CRecordingStudio;
class CSongUI;
class CStudioFileCommands;

class CStudioShell : public CMixingShell {
  public:
    explicit CStudioShell(CKorvanApp& app);
    ~CStudioShell() override;
    CStudioShell(const CStudioShell&) = delete;
    CStudioShell& operator=(const CStudioShell&) = delete;

    CSong* Song() override;
    std::string MixName() const override;

    void NewMix(int askToSave) override;
    int OpenMix() override;
    int SaveMix() override;
    int SaveMixAs() override;
    void OptionsDialog() override;
    void ExportCommand() override;
    int TrackLoadingDialog(int pad) override;
    int TrackLoadingDialogWithFile(int pad, const std::string& file) override;
    int OpenMixFile(const std::string& path) override;
    bool Undo() override;
    bool Redo() override;
    void QuickBrowse(int pad) override;
    void QuickBrowseChoice(WPARAM wParam, LPARAM lParam) override;
    void FxParameterDialog() override;
    void EnterRecordingStudio(bool fromTrackDialog) override;
    void QuitToExitPage() override;
    // A changed mix with tracks: the question whether to save it, as quitting asks.
    void AskToSaveChangedMix();
    void SetOpenMenuPageOnExit() override;
    void PostClose() override;

    void ShowOpenMixHelp() override;
    bool ExportHelpWanted() const override;
    void ShowExportHelp() override;

    bool CtrlKeyDown() const override;
    bool EnhancedKeyboard() const override;
    void SetNumLockOn() override;

    bool FxPanelExists() const override;
    // The effect panel, null until the mixing page was first drawn.
    CLiveFxPanel* FxPanel() const { return fxPanel_.get(); }
    void FxPanelMouse(uint32_t message, int x, int y) override;
    bool FxChangesRecorded() const override;
    void SelectFxSlot(int slot) override;

    bool TooltipsOn() const override;
    bool TrackNameTooltips() const override;

    // ---- what the screen object asks of the shell ----
    // The screen whose pages the input works on (null while there is none).
    void SetSongUI(CSongUI* ui);
    // The effect panel in `area` on `ui`, made the first time the mixing page is drawn.
    void CreateFxPanel(const CRect& area, CSongUI* ui);
    void DestroyFxPanel();
    // After a redraw of the mixing page the panel is painted again.
    void MixingPageDrawn();

    // The file commands, made on first use over the application's mix
    // commands and dialog host.
    CStudioFileCommands* Files();
    // The dialog host went away (a screen rebuild or the teardown).
    void DropFileCommands();

    // ---- the recording studio page ----
    // Shows the page and enters the studio; a Load to Mix or a Back that
    // makes a track puts it into `dialogPad` (-1: the first empty pad).
    void EnterRecordingStudioForPad(int dialogPad);
    // A buffer came back from the input device (MM_WIM_DATA).
    void OnWaveInput(WPARAM bufferId);
    // An input or timer message of the studio page; true when taken.
    bool StudioPageMessage(uint32_t message, WPARAM wParam, LPARAM lParam);
    // Null until the studio was first entered.
    CRecordingStudio* RecordingStudio() { return studio_.get(); }

  private:
    CKorvanApp& app_;
    CSongUI* ui_ = nullptr;
    std::unique_ptr<CStudioFileCommands> files_;
    std::unique_ptr<CLiveFxPanel> fxPanel_;
    std::unique_ptr<CRecordingStudio> studio_;
    // The pad the last track loading dialog was opened for.
    int lastDialogPad_ = -1;
};

}  // namespace korvan
