// What the mixing, menu and exit pages ask of the application shell: the
// song, the file commands and dialogs that live above the screen, the help
// boxes, the effect panel, the window and a few preferences. The studio's
// shell implements it; tests give a stand-in. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_messages.h"

namespace korvan {

class CSong;

class CMixingShell {
  public:
    // What the track loading dialog ended with when the user chose to record a sound.
    static constexpr int kDialogRecordSound = 4;

    virtual ~CMixingShell() = default;

    // The song, or null; it changes with a new or opened mix.
    virtual CSong* Song() = 0;
    // The mix's name as the panel and the questions show it ("demo.mix").
    virtual std::string MixName() const = 0;

    // ---- file commands and dialogs (1 done, 0 failed or cancelled) ----
    virtual void NewMix(int askToSave) = 0;
    virtual int OpenMix() = 0;
    virtual int SaveMix() = 0;
    virtual int SaveMixAs() = 0;
    virtual void OptionsDialog() = 0;
    virtual void ExportCommand() = 0;
    // The track loading dialog for pad `pad`; its result.
    virtual int TrackLoadingDialog(int pad) = 0;
    // The same with `file` chosen in it (a file dropped on the pad).
    virtual int TrackLoadingDialogWithFile(int pad, const std::string& file) {
        (void)file;
        return TrackLoadingDialog(pad);
    }
    // Open Mix for a file already chosen (a mix dropped on the window).
    virtual int OpenMixFile(const std::string& path) {
        (void)path;
        return 0;
    }
    // The quick-browse menu of pad `pad`, and a choice made in it (WM_COMMAND).
    virtual void QuickBrowse(int pad) = 0;
    virtual void QuickBrowseChoice(WPARAM wParam, LPARAM lParam) = 0;
    // The real-time effect parameter dialog (it opens only when effects are forced on).
    virtual void FxParameterDialog() = 0;
    // The recording studio page; `fromTrackDialog` when the track loading
    // dialog asked for it (the page to go back to is then that dialog's).
    virtual void EnterRecordingStudio(bool fromTrackDialog) = 0;
    // Asks to save a changed mix that has tracks, then shows the exit page.
    virtual void QuitToExitPage() = 0;
    // The exit page's first button: the menu page comes up on the next start.
    virtual void SetOpenMenuPageOnExit() = 0;
    virtual void PostClose() = 0;
    // Ctrl+Z and Ctrl+Y while stopped: one edit back or forward; true when
    // the mix changed (a shell without an edit history has none).
    virtual bool Undo() { return false; }
    virtual bool Redo() { return false; }

    // ---- help boxes ----
    // After Open Mix: the play-and-record and the tips boxes, each while its flag is 1.
    virtual void ShowOpenMixHelp() = 0;
    // The export help box after a recorded performance: whether its flag is
    // 1, and the OK/Cancel box itself.
    virtual bool ExportHelpWanted() const = 0;
    virtual void ShowExportHelp() = 0;

    // ---- keyboard and window ----
    // Ctrl as the keyboard has it now (not as the messages left it).
    virtual bool CtrlKeyDown() const = 0;
    virtual bool EnhancedKeyboard() const = 0;
    virtual void SetNumLockOn() = 0;

    // ---- real-time effects ----
    virtual bool FxPanelExists() const = 0;
    // A mouse message for the effect panel while the song plays.
    virtual void FxPanelMouse(uint32_t message, int x, int y) = 0;
    // The effect pad's changes were recorded for this performance.
    virtual bool FxChangesRecorded() const = 0;
    virtual void SelectFxSlot(int slot) = 0;

    // ---- preferences ----
    virtual bool TooltipsOn() const = 0;
    virtual bool TrackNameTooltips() const = 0;
};

}  // namespace korvan
