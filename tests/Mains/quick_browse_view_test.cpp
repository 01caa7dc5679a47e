// The quick-browse menu drawn on the dialog host stands beside its pad on
// the interface, also when the interface is scaled and letterboxed.
#include "Mains/quick_browse_view.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Mains/quick_browse.h"
#include "platform/display_surface.h"
#include "platform/window_messages.h"

namespace korvan {
namespace {

TEST(QuickBrowseView, TheMenuStandsBesideItsPadOnTheInterface) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    struct Case {
        int windowWidth, windowHeight;
        float scale, top;  // the interface's scale and where it starts, in window pixels
    } cases[] = {{640, 480, 1, 0}, {1280, 1024, 2, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        CMainWindow window;
        CMainWindow::CCreateParams params;
        params.windowWidth = c.windowWidth;
        params.windowHeight = c.windowHeight;
        ASSERT_TRUE(window.Create(params)) << window.Error();
        CDisplay display;
        ASSERT_TRUE(display.Open(window.SdlWindow(), 640, 480)) << display.Error();
        display.CreatePrimary(CPixelFormat::rgb565);
        CDialogHost host(&window, display.Renderer(), [&] { return display.RenderFrame(); });
        // The pad's right edge and top on the design: (420, 90).
        CQuickBrowseMenuModel model("Tracks/", {"[Funk]", "GROOVE.TRK"}, 420, 90);
        CQuickBrowseMenuView view(model);
        CDialogHost::CItemRect entry{};
        bool found = false;
        int x = 0, y = 0;
        host.SetFrameHook([&](int frame) {
            if (frame < 3) return;
            found = host.ItemRect("entry:[Funk]", entry);
            host.RendererToWindow(entry.left, entry.top, x, y);
            model.Close();
        });
        host.RunModal(model, view);
        ASSERT_TRUE(found);
        // Just right of and below the pad's corner, in window pixels.
        EXPECT_GE(x, int(420 * c.scale));
        EXPECT_LT(x, int(420 * c.scale + 40 * c.scale));
        EXPECT_GE(y, int(90 * c.scale + c.top));
        EXPECT_LT(y, int(90 * c.scale + c.top + 40 * c.scale));
        window.Destroy();
    }
}

}  // namespace
}  // namespace korvan
