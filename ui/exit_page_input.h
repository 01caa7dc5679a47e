// The exit page: its two buttons light while the mouse is over them, and a
// release on either closes the program (the first also brings the menu page
// up on the next start). User-interface thread.
#pragma once

namespace korvan {

class CMixingScreen;
class CMixingShell;

class CExitPageInput {
  public:
    CExitPageInput(CMixingShell& shell, CMixingScreen& screen) : shell_(shell), screen_(screen) {}

    void OnMouseMove(int x, int y);
    // 91 (quit) when a button was released on, else 26.
    unsigned OnLButtonUp(int x, int y);

  private:
    CMixingShell& shell_;
    CMixingScreen& screen_;
};

}  // namespace korvan
