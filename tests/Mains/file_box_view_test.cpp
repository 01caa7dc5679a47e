// The file boxes drawn on the dialog host at the design size: every control
// of the Save box with its options panel stays on the screen.
#include "Mains/file_box_view.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Mains/file_commands.h"
#include "platform/display_surface.h"
#include "platform/window_messages.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Shows three file boxes in turn on one offscreen window and dialog host. For each, a frame hook
// measures the OK and Cancel items and cancels the model, which lets the modal run return so that
// the measured edges can be checked against the renderer's output size.
TEST(FileBoxView, SaveBoxWithItsOptionsFitsTheDesignScreen) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The final 0 keeps a render driver already set in the environment, while the 1 above replaces
    // the video driver.
    setenv("SDL_RENDER_DRIVER", "software", 0);
    CMainWindow window;
    ASSERT_TRUE(window.Create({})) << window.Error();
    CDisplay display;
    ASSERT_TRUE(display.Open(window.SdlWindow(), 640, 480)) << display.Error();
    display.CreatePrimary(CPixelFormat::rgb565);
    CDialogHost host(&window, display.Renderer(), [&] { return display.RenderFrame(); });
    struct Case {
        const char* what;
        CFileBoxOptions::Kind kind;
        const char* optionsTitle;
        // Cases that name no filter of their own get this one.
        std::string filter = "Mix Files (*.mix)|*.mix||";
    } cases[] = {
        {"open", CFileBoxOptions::Kind::open, ""},
        {"save with options", CFileBoxOptions::Kind::save, "Save Options"},
        // The longest list of types the studio offers.
        {"open a track", CFileBoxOptions::Kind::open, "", CFileCommands::TrackFilter()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileBoxOptions options;
        options.kind = c.kind;
        options.title = c.what;
        options.filter = c.filter;
        options.firstFolder = fs::temp_directory_path().string() + "/";
        options.optionsTitle = c.optionsTitle;
        options.checkBoxText = *c.optionsTitle ? "Copy Sounds to this Directory." : "";
        CFileBoxModel model(options);
        CFileBoxView view(model);
        int outW = 0, outH = 0;
        SDL_GetRendererOutputSize(display.Renderer(), &outW, &outH);
        float lowest = 0, rightmost = 0;
        bool found = false;
        // The hook refers to locals of this pass, so each pass must set its own before running the
        // box.
        host.SetFrameHook([&](int frame) {
            if (frame < 4) return;
            CDialogHost::CItemRect ok, cancel;
            // If either item has no rectangle, found is false and the assertion below stops the
            // test before the edges are judged.
            found = host.ItemRect("ok", ok) && host.ItemRect("cancel", cancel);
            lowest = std::max(ok.bottom, cancel.bottom);
            rightmost = std::max(ok.right, cancel.right);
            model.Cancel();
        });
        host.RunModal(model, view);
        ASSERT_TRUE(found);
        // Keeps an 8-pixel margin: with an output 480 high, the lower button may reach down to
        // 472.
        EXPECT_LE(lowest, float(outH) - 8);
        EXPECT_LE(rightmost, float(outW) - 8);
    }
    window.Destroy();
}

}  // namespace
}  // namespace korvan
