/*
 * Shows each kind of box by pairing its model with the matching view and running both as a modal
 * dialog of the host. The overloads share one path: ask the host whether it can show anything,
 * build the view around the model, and hand over both. The view lasts only for the call, while the
 * model belongs to the caller, who reads the answer from it afterwards.
 */
#include "Mains/dialog_runner.h"

#include "Mains/dsp_parameter_dialog.h"
#include "Mains/dsp_parameter_dialog_view.h"
#include "Mains/export_box.h"
#include "Mains/export_box_view.h"
#include "Mains/file_box.h"
#include "Mains/file_box_view.h"
#include "Mains/options_dialog.h"
#include "Mains/options_dialog_view.h"
#include "Mains/performance_dialog.h"
#include "Mains/performance_dialog_view.h"
#include "Mains/quick_browse.h"
#include "Mains/quick_browse_view.h"
#include "Mains/track_finder.h"
#include "Mains/track_finder_view.h"
#include "Mains/track_loading_dialog.h"
#include "Mains/track_loading_dialog_view.h"
#include "platform/dialog_host.h"

namespace korvan {

void CHostDialogRunner::Run(CFileBoxModel& model) {
    // Checked before a view exists, so the model stays unfinished; callers such as the .rfx boxes
    // test IsDone() and take that as no choice.
    if (!host_.CanShow()) return;
    CFileBoxView view(model);
    host_.RunModal(model, view);
}

void CHostDialogRunner::Run(CMissingTrackModel& model) {
    if (!host_.CanShow()) return;
    CMissingTrackView view(model);
    host_.RunModal(model, view);
}

void CHostDialogRunner::Run(CNoticeModel& model) {
    if (!host_.CanShow()) return;
    CNoticeView view(model);
    host_.RunModal(model, view);
}

void CHostDialogRunner::Run(CQuickBrowseMenuModel& model) {
    if (!host_.CanShow()) return;
    CQuickBrowseMenuView view(model);
    host_.RunModal(model, view);
}

// From here on the overloads replace empty base versions: without one of them the code would still
// compile, but that dialog would stay closed.
void CHostDialogRunner::Run(COptionsDialog& model) {
    if (!host_.CanShow()) return;
    COptionsDialogView view(model);
    host_.RunModal(model, view);
}

void CHostDialogRunner::Run(CPerformanceDialog& model) {
    if (!host_.CanShow()) return;
    CPerformanceDialogView view(model);
    host_.RunModal(model, view);
}

void CHostDialogRunner::Run(CTrackLoadingDialog& model) {
    if (!host_.CanShow()) return;
    CTrackLoadingDialogView view(model);
    host_.RunModal(model, view);
}

void CHostDialogRunner::Run(CExportBoxModel& model) {
    if (!host_.CanShow()) return;
    CExportBoxView view(model);
    host_.RunModal(model, view);
}

void CHostDialogRunner::Run(CDspParameterDialog& model) {
    if (!host_.CanShow()) return;
    CDspParameterDialogView view(model);
    host_.RunModal(model, view);
}

}  // namespace korvan
