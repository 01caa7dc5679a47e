/*
 * Runs the mix export and the effect parameter editor, each with a dialog runner that lives only
 * for the call. The hosts carry raw pointers to that runner, and the export's also to a screen
 * object on the stack, so they must not be used after the call returns. Without a dialog host the
 * runner is null: the export is still started, but the editor is not shown.
 */
#include "Mains/studio_commands.h"

#include <memory>

#include "Engine/real_time_dsp_presets.h"
#include "Mains/dialog_runner.h"
#include "Mains/dsp_parameter_dialog.h"
#include "Mains/export_command.h"
#include "Mains/korvan_app.h"
#include "Mains/studio_export_screen.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {

std::unique_ptr<CHostDialogRunner> RunnerOf(CKorvanApp& app) {
    if (CDialogHost* dialogs = app.DialogHost())
        return std::make_unique<CHostDialogRunner>(*dialogs);
    return nullptr;
}

}  // namespace

void RunStudioExport(CKorvanApp& app) {
    app.StopPlayback();
    const std::unique_ptr<CHostDialogRunner> runner = RunnerOf(app);
    // Both callbacks ask the application at each use, so a screen or mix that has gone is seen as
    // null.
    CStudioExportScreen screen([&app] { return app.SongUI(); },
                               [&app] {
                                   CMixCommands* mix = app.MixCommands();
                                   return mix ? mix->MixDisplayName() : std::string();
                               });
    CExportCommandHost host;
    host.runner = runner.get();
    host.mix = app.MixCommands();
    host.progDir = app.progDir;
    host.screen = &screen;
    ExportMix(host);
}

void RunStudioFxParameterDialog(CKorvanApp& app) {
    // The editor belongs to runs that forced the effects on.
    if (!GetProcessSettings().fxForced) return;
    CRealTimeDSPPresets& presets = FxPresets();
    CRealTimeDSPMaster* master = presets.currentMaster;
    if (!master) return;
    const std::unique_ptr<CHostDialogRunner> runner = RunnerOf(app);
    CDspParameterHost host;
    host.runner = runner.get();
    host.effectsFolder = presets.EffectsFolder();
    // The mixer plays the edited setting from now on, not from the next
    // pad press or slot change.
    host.masterChanged = [&presets, master] {
        // If another master has become current since the editor opened, the edited one is not
        // playing and nothing is sent.
        if (presets.currentMaster == master) presets.SendCurrent();
    };
    CDspParameterDialog dialog(*master, std::move(host));
    if (runner) runner->Run(dialog);
}

}  // namespace korvan
