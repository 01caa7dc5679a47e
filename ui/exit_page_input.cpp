/*
 * Passes mouse positions to the screen's hit test, where a negative result means no button, and
 * turns a release on a button into a posted close and the quit command.
 */
#include "ui/exit_page_input.h"

#include "ui/key_map.h"
#include "ui/mixing_screen.h"
#include "ui/mixing_shell.h"

namespace korvan {

namespace {
constexpr int kMenuOnNextStartButton = 0;
}

void CExitPageInput::OnMouseMove(int x, int y) {
    screen_.HighlightExitButton(screen_.HitExitButton(x, y));
}

unsigned CExitPageInput::OnLButtonUp(int x, int y) {
    const int button = screen_.HitExitButton(x, y);
    if (button < 0) return cmd::kNone;
    // Set before the close is posted, so the request is already in place when closing starts.
    if (button == kMenuOnNextStartButton) shell_.SetOpenMenuPageOnExit();
    shell_.PostClose();
    return cmd::kQuit;
}

}  // namespace korvan
