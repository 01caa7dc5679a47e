#include "Mains/studio_commands.h"

#include <memory>

#include "Engine/real_time_dsp_presets.h"
#include "Mains/dialog_runner.h"
#include "Mains/dsp_parameter_dialog.h"
#include "Mains/export_command.h"
#include "Mains/korvan_app.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {

// The export's busy state on the mixing page: the wait cursor and a progress
// text on the title line that gains a dot each step, as loading shows it.
class CStudioExportScreen : public CExportScreen {
  public:
    static constexpr int kMostDots = 19;

    explicit CStudioExportScreen(CKorvanApp& app) : app_(app) {}

    void StartBusy(const std::string& text) override {
        CStudioScreen* screen = app_.SongUI();
        if (!screen) return;
        const bool mixing = screen->CurPage() == CStudioScreen::pageMixing;
        screen->DrawMixingPage(mixing && screen->ShowsHelp());
        screen->SetWaitCursor(true);
        text_ = text;
        dots_ = 0;
        screen->ShowProgressText(text_);
    }
    void ShowWaitCursor(bool on) override {
        if (CStudioScreen* screen = app_.SongUI()) screen->SetWaitCursor(on);
    }
    void StepProgress() override {
        CStudioScreen* screen = app_.SongUI();
        if (!screen || text_.empty()) return;
        if (dots_ > kMostDots) {
            screen->ShowProgressText(text_);
            dots_ = 0;
        } else {
            screen->ShowProgressText(text_ + std::string(size_t(dots_), '.'));
            ++dots_;
        }
    }
    void EndProgress() override {
        text_.clear();
        if (CStudioScreen* screen = app_.SongUI()) screen->EndProgress();
    }
    void EndBusy() override {
        EndProgress();
        ShowWaitCursor(false);
    }
    void ShowMixName() override {
        CStudioScreen* screen = app_.SongUI();
        CMixCommands* mix = app_.MixCommands();
        if (screen && mix) screen->ShowMixName(mix->MixDisplayName());
    }

  private:
    CKorvanApp& app_;
    std::string text_;
    int dots_ = 0;
};

std::unique_ptr<CHostDialogRunner> RunnerOf(CKorvanApp& app) {
    if (CDialogHost* dialogs = app.DialogHost())
        return std::make_unique<CHostDialogRunner>(*dialogs);
    return nullptr;
}

}  // namespace

void RunStudioExport(CKorvanApp& app) {
    app.StopPlayback();
    const std::unique_ptr<CHostDialogRunner> runner = RunnerOf(app);
    CStudioExportScreen screen(app);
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
        if (presets.currentMaster == master) presets.SendCurrent();
    };
    CDspParameterDialog dialog(*master, std::move(host));
    if (runner) runner->Run(dialog);
}

}  // namespace korvan
