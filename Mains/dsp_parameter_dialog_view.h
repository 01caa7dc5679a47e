// Draws the "Real Time DSP Parameters" editor with Dear ImGui on the dialog
// host: the five slot buttons with their algorithm lists, the six parameter
// rows, the master rows and geometry buttons, and the five buttons.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>

#include "Mains/dsp_parameter_dialog.h"
#include "platform/dialog_host.h"

namespace korvan {

class CDspParameterDialogView : public CDialogView {
  public:
    explicit CDspParameterDialogView(CDspParameterDialog& model) : model_(model) {}
    // Items: "slot<n>" (1 to 5), "algorithm<n>", "algorithm<n>:<index>",
    // "row<i>:axis", "row<i>:min", "row<i>:max", "row<i>:value" (i 0 to 5),
    // "master<i>:..." likewise (i 0 and 1), "geometry<g>" (0 to 5), "load",
    // "save", "reset", "ok", "cancel".
    void Draw() override;

  private:
    struct CBuffer {
        std::array<char, 32> text{};
        std::string synced;
        bool valid = false;
    };
    using Field = CDspParameterDialog::Field;

    void DrawSlots();
    void DrawRow(const std::string& item, const std::string& name,
                 const CDspParameterDialog::CRowText& row, bool master, int index);
    void DrawMaster();
    void DrawButtons();
    // An edit field for `text`; true with `changed` when the user typed.
    bool TextField(const std::string& item, const std::string& text, std::string& changed);

    CDspParameterDialog& model_;
    std::map<std::string, CBuffer> buffers_;
    // Buttons that open a box act once the frame is drawn.
    std::function<void()> action_;
};

}  // namespace korvan
