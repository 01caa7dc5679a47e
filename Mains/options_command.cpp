/*
 * Shows the Options dialog in a loop and acts on the result it closed with. Only the custom result
 * goes round again, after the Performance Settings dialog; the volume control result or any other
 * ends the command. The two performance objects are function statics, so their contents carry over
 * between dialogs and between runs of the command.
 */
#include "Mains/options_command.h"

#include "Engine/mix_file.h"
#include "Engine/performance.h"
#include "Engine/preferences.h"
#include "Engine/song.h"
#include "Mains/dialog_runner.h"
#include "Mains/mix_commands.h"
#include "Mains/options_dialog.h"
#include "Mains/performance_dialog.h"
#include "Mains/preferences.h"
#include "Mains/volume_control.h"
#include "platform/message_box.h"

namespace korvan {

namespace {

constexpr int kMsgVolumeControlReturn = 38;
constexpr int kMsgAskVolumeControl = 39;
constexpr int kMsgNoVolumeControl = 83;

// Without a fullScreen callback the studio counts as windowed and the program is started at once.
// In full screen a "no" starts nothing, and the studio is minimised before the start so that it
// does not cover the new window.
void OpenVolumeControl(const COptionsCommandHost& host) {
    if (host.fullScreen && host.fullScreen()) {
        if (!AskYesNoById(kMsgAskVolumeControl)) return;
        ShowErrorById(kMsgVolumeControlReturn);
        if (host.minimise) host.minimise();
    }
    const bool started =
        host.startVolumeControl ? host.startVolumeControl() : StartVolumeControl().has_value();
    if (!started) ShowErrorById(kMsgNoVolumeControl);
}

void RunPerformanceSettings(const COptionsCommandHost& host) {
    CPerformanceDialogHost dialogHost;
    dialogHost.progDir = host.progDir;
    // Read afresh on each call, so a file just chosen in the Options list is the one handed over.
    dialogHost.perfFileName = GetPreferences().perfFileName;
    dialogHost.runner = host.runner;
    dialogHost.perfSettings = host.perfSettings;
    dialogHost.reopenMixer = host.reopenMixer;
    dialogHost.deviceList = host.deviceList;
    CPerformanceDialog dialog(PerformanceDialogObject(), std::move(dialogHost));
    if (host.runner) host.runner->Run(dialog);
}

}  // namespace

CPerformance& OptionsListPerformance() {
    static CPerformance performance;
    return performance;
}

CPerformance& PerformanceDialogObject() {
    static CPerformance performance;
    return performance;
}

void RunOptionsCommand(const COptionsCommandHost& host) {
    CMixCommands* mix = host.mix;
    for (;;) {
        COptionsDialogHost dialogHost;
        dialogHost.progDir = host.progDir;
        dialogHost.runner = host.runner;
        dialogHost.songCopy = mix && mix->Song() ? &mix->Extras().prefs : nullptr;
        // The song is looked up when the dialog calls this, not when the host is built. The mix's
        // copy is brought up to date first, because the song is set from that copy.
        dialogHost.songTakesPreferences = [mix] {
            CSong* song = mix ? mix->Song() : nullptr;
            if (!song) return;
            const CPreferences& preferences = GetPreferences();
            CPreferences& copy = mix->Extras().prefs;
            copy.CopyFrom(preferences);
            ApplySongPreferences(*song, copy);
            song->cutOnStop = preferences.cutOnStop;
        };
        dialogHost.mixFolder = mix ? &mix->mixFolder : nullptr;
        dialogHost.listPerformance = &OptionsListPerformance();
        dialogHost.reopenMixer = host.reopenMixer;
        dialogHost.drives = host.drives;
        COptionsDialog dialog(std::move(dialogHost));
        if (host.runner) host.runner->Run(dialog);
        // A dialog that never finished, as when there is no runner, counts as cancelled, which
        // also ends the loop.
        const int result = dialog.IsDone() ? dialog.Result() : COptionsDialog::kCancel;
        if (result == COptionsDialog::kVolumeControls) {
            OpenVolumeControl(host);
            return;
        }
        if (result != COptionsDialog::kCustom) return;
        RunPerformanceSettings(host);
    }
}

}  // namespace korvan
