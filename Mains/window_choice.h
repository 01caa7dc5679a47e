// The studio window's size and full-screen choice as the user left them,
// kept in the registry under "Window" from one run to the next.
// User-interface thread.
#pragma once

namespace korvan {

class CMainWindow;

struct CWindowChoice {
    // 0: none kept (the window fits the desktop).
    int width = 0;
    int height = 0;
    bool fullScreen = false;

    // What the last run kept; sizes below a quarter of the design are not taken.
    static CWindowChoice Read(int logicalWidth, int logicalHeight);
    // The window's full-screen choice, and its size when it is not full screen.
    static void Write(const CMainWindow& window);
};

}  // namespace korvan
