// Draws the Export box: the file box with its lists kept short, and above
// its buttons the panel of the type chosen.
#pragma once

#include <array>
#include <string>

#include "Mains/export_box.h"
#include "Mains/file_box_view.h"

namespace korvan {

class CExportBoxView : public CDialogView {
  public:
    explicit CExportBoxView(CExportBoxModel& model);
    // Items besides the file box's: "compression", "compression:<n>",
    // "title", "author", "copyright", "perfect", "disk", "mobile".
    void Draw() override;

  private:
    using CTextBuffer = std::array<char, CExportInfo::kTextBytes>;
    void DrawPanel();
    void DrawText(const char* label, const char* item, CTextBuffer& buffer, const std::string& text,
                  void (CExportBoxModel::*set)(const std::string&), float width);

    CExportBoxModel& model_;
    CFileBoxView box_;
    CTextBuffer title_{}, author_{}, copyright_{};
};

}  // namespace korvan
