/*
 * Binds the file commands, track finder and quick-browse menu to one mix and one dialog runner,
 * which the track loading dialog shares.
 */
#include "Mains/studio_file_commands.h"

#include "Mains/mix_commands.h"
#include "Mains/track_loading_dialog.h"
#include "platform/dialog_host.h"
#include "platform/paths.h"

namespace korvan {

CStudioFileCommands::CStudioFileCommands(CMixCommands& mix, CDialogHost* host)
    : mix_(mix),
      hostRunner_(host ? std::make_unique<CHostDialogRunner>(*host) : nullptr),
      files_(mix, finder_),
      browse_(mix, finder_) {
    SetRunner(hostRunner_.get());
}

// The runner is borrowed and must outlive its use here; null means no boxes are shown.
void CStudioFileCommands::SetRunner(CDialogRunner* runner) {
    runner_ = runner;
    finder_.SetRunner(runner);
    files_.SetRunner(runner);
    browse_.SetRunner(runner);
}

int CStudioFileCommands::TrackLoadingDialog(int pad, const std::string& file) {
    CTrackLoadingDialogHost host;
    host.mix = &mix_;
    host.finder = &finder_;
    host.tracksFolder = JoinPath(ProgDir(), "Tracks/");
    CTrackLoadingDialog dialog(TrackDialogState(), std::move(host), 0, pad);
    // The dialog can be finished before it is ever shown, so IsDone is asked before each step and
    // a result already reached is kept.
    if (!file.empty() && !dialog.IsDone()) dialog.SelectFile(file);
    if (!dialog.IsDone() && runner_) runner_->Run(dialog);
    // A dialog no runner showed counts as Cancel.
    if (!dialog.IsDone()) dialog.Cancel();
    return dialog.Result();
}

}  // namespace korvan
