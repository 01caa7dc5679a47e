// The studio page as the screen object draws it: its buttons' pictures and
// places, the input level on the two meters, the page with or without its
// help picture. User-interface thread.
#pragma once

#include "Mains/recording_studio.h"

namespace korvan {

class CSongUI;

class CSongUIStudioPage : public CStudioPageView {
  public:
    explicit CSongUIStudioPage(CSongUI& ui) : ui_(ui) {}
    int HitButton(int x, int y) const override;
    void ShowButton(int button, bool lit) override;
    void ShowLevelCount(int n) override;
    void DrawPage(bool help) override;
    void Hover(int x, int y) override;
    void HideTooltip() override;

  private:
    CSongUI& ui_;
};

}  // namespace korvan
