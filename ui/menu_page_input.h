// The menu page: Ctrl+letter commands and nine buttons (seven menu buttons,
// help and quit) that are pressed on button-down and act on button-up, with
// their tooltips. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_messages.h"

namespace korvan {

class CMixingScreen;
class CMixingShell;

class CMenuPageInput {
  public:
    static constexpr int kNoButton = -1;

    CMenuPageInput(CMixingShell& shell, CMixingScreen& screen) : shell_(shell), screen_(screen) {}

    // The page's window procedure; 0.
    LRESULT HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam);

    void OnPaint();
    void OnKeyDown(uint32_t virtualKey);
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnMouseMove(int x, int y);

    // The tooltip text of menu page button `button`.
    static std::string TooltipText(int button);

    int pressedButton = kNoButton;

  private:
    void Act(int button);
    void OpenMix();
    void SaveMixAs();
    void ShowMixingPage();

    CMixingShell& shell_;
    CMixingScreen& screen_;
};

}  // namespace korvan
