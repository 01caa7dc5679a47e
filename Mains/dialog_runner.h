// Where the file commands, the track finder and the quick-browse menu show
// their boxes. Each box is a model; a runner shows it until the model ends.
// The studio's runner draws the boxes on the dialog host; without a runner,
// or on a host with no display, a box is not shown and its model keeps its
// default answer (cancel, skip). Tests give a runner that answers the models
// themselves. User-interface thread.
#pragma once

namespace korvan {

class CDialogHost;
class CDspParameterDialog;
class CExportBoxModel;
class CFileBoxModel;
class CMissingTrackModel;
class CNoticeModel;
class COptionsDialog;
class CPerformanceDialog;
class CQuickBrowseMenuModel;
class CTrackLoadingDialog;

class CDialogRunner {
  public:
    virtual ~CDialogRunner() = default;
    virtual void Run(CFileBoxModel& model) = 0;
    virtual void Run(CMissingTrackModel& model) = 0;
    virtual void Run(CNoticeModel& model) = 0;
    virtual void Run(CQuickBrowseMenuModel& model) = 0;
    // The settings dialogs; a runner that does not show them leaves them
    // closed unanswered, which counts as Cancel.
    virtual void Run(COptionsDialog&) {}
    virtual void Run(CPerformanceDialog&) {}
    virtual void Run(CTrackLoadingDialog&) {}
    // The Export box and the effect parameter editor, likewise.
    virtual void Run(CExportBoxModel&) {}
    virtual void Run(CDspParameterDialog&) {}
};

// The boxes as modal dialogs of `host`, each with its view.
class CHostDialogRunner : public CDialogRunner {
  public:
    explicit CHostDialogRunner(CDialogHost& host) : host_(host) {}
    void Run(CFileBoxModel& model) override;
    void Run(CMissingTrackModel& model) override;
    void Run(CNoticeModel& model) override;
    void Run(CQuickBrowseMenuModel& model) override;
    void Run(COptionsDialog& model) override;
    void Run(CPerformanceDialog& model) override;
    void Run(CTrackLoadingDialog& model) override;
    void Run(CExportBoxModel& model) override;
    void Run(CDspParameterDialog& model) override;

  private:
    CDialogHost& host_;
};

}  // namespace korvan
