// Draws the "Missing Track File!" box and the two notices with Dear ImGui.
#pragma once

#include "Mains/track_finder.h"
#include "platform/dialog_host.h"

namespace korvan {

class CMissingTrackView : public CDialogView {
  public:
    explicit CMissingTrackView(CMissingTrackModel& model) : model_(model) {}
    // Items for NoteDialogItem: the buttons by their labels and "check".
    void Draw() override;

  private:
    CMissingTrackModel& model_;
};

class CNoticeView : public CDialogView {
  public:
    explicit CNoticeView(CNoticeModel& model) : model_(model) {}
    // Items: "path", "text" and the buttons by their labels.
    void Draw() override;

  private:
    CNoticeModel& model_;
};

}  // namespace korvan
