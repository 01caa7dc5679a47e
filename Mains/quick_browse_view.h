// Draws the quick-browse menu with Dear ImGui: one line per entry, its
// top-left corner at the anchor the model holds. A click on an entry (left
// or right button) chooses it; a click elsewhere closes the menu.
#pragma once

#include "Mains/quick_browse.h"
#include "platform/dialog_host.h"

namespace korvan {

class CQuickBrowseMenuView : public CDialogView {
  public:
    explicit CQuickBrowseMenuView(CQuickBrowseMenuModel& model) : model_(model) {}
    // Items for NoteDialogItem: "entry:<text>".
    void Draw() override;

  private:
    CQuickBrowseMenuModel& model_;
    bool opened_ = false;
};

}  // namespace korvan
