// Draws the "Korvan Studio Options" dialog with Dear ImGui: the display,
// audio and volume-control groups and the performance mode on the left, the
// default folders with the two rings of pad buttons, the folder list and the
// drive list on the right, the four buttons below.
#pragma once

#include <functional>

#include "Mains/options_dialog.h"
#include "platform/dialog_host.h"

namespace korvan {

class COptionsDialogView : public CDialogView {
  public:
    explicit COptionsDialogView(COptionsDialog& model) : model_(model) {}
    // Items for NoteDialogItem: the check boxes by their labels, "volume",
    // "perf" and "perf:<name>", "custom", "pad0" to "pad15", "mixes",
    // "export", "directory", "folder:<entry>", "drive" and "drive:<root>",
    // "factory", "save", "ok" and "cancel".
    void Draw() override;

  private:
    void DrawLeft();
    void DrawFolders();
    void DrawRing(const char* mark, int firstPad);
    void DrawButtons();

    COptionsDialog& model_;
    // What a control asks for, done once the frame's controls are drawn (it
    // may change the lists, or open a box of its own).
    std::function<void()> action_;
};

}  // namespace korvan
