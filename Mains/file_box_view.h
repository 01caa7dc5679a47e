// Draws a file box model with Dear ImGui on the dialog host: the folder and
// its drive, the folder list (double click opens), the file list (click
// picks, double click takes), the name field, the filter, the options panel
// and the OK and Cancel buttons, or the overwrite question while it waits.
#pragma once

#include <array>
#include <string>

#include "Mains/file_box.h"
#include "platform/dialog_host.h"

namespace korvan {

class CFileBoxView : public CDialogView {
  public:
    explicit CFileBoxView(CFileBoxModel& model) : model_(model) {}
    // Items for NoteDialogItem: "name" (the name field), "ok", "cancel",
    // "check", "yes", "no", "folder:<name>" and "file:<name>".
    void Draw() override;

  private:
    void DrawLists();
    void DrawNameAndButtons();
    void DrawQuestion();

    CFileBoxModel& model_;
    std::array<char, 1024> nameBuffer_{};
    // The model's text as the buffer last took it.
    std::string syncedName_;
    bool synced_ = false;
    // The height of what stands below the lists, from the last frame: the
    // lists give way so that the buttons stay on the screen.
    float belowLists_ = 200.0f;
};

}  // namespace korvan
