// Draws the "Performance Settings" dialog with Dear ImGui: the latency and
// voice fields, the rate and driver buttons with the device list, the
// trimming values, the check boxes and the buttons.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "Mains/performance_dialog.h"
#include "platform/dialog_host.h"

namespace korvan {

class CPerformanceDialogView : public CDialogView {
  public:
    explicit CPerformanceDialogView(CPerformanceDialog& model) : model_(model) {}
    // Items for NoteDialogItem: the fields by their labels ("Fill:" ...),
    // "rate:high", "rate:medium", "driver:0" to "driver:2", "device" and
    // "device:<name>", the check boxes by their labels, and the buttons
    // "high", "medium", "low", "load", "saveas", "ok" and "cancel".
    void Draw() override;

  private:
    void DrawFields();
    void DrawAudio();
    void DrawCheckBoxes();
    void DrawButtons();
    void Field(CPerformanceDialog::Field field);

    CPerformanceDialog& model_;
    struct CBuffer {
        std::array<char, 32> text{};
        std::string synced;
        bool valid = false;
    };
    std::array<CBuffer, CPerformanceDialog::kFieldCount> buffers_;
    // What a button asks for, done once the frame's controls are drawn (it
    // may open a box of its own).
    std::function<void()> action_;
};

}  // namespace korvan
