// The window's size and full-screen choice kept from one run to the next.
#include "Mains/window_choice.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry.h"
#include "platform/window_messages.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Sends one window's size through Write and Read, then puts strings straight into the registry to
// see which ones Read turns down. The steps share one settings folder, so each starts from what
// the last one stored.
TEST(WindowChoice, KeepsTheSizeAndFullScreenAndRefusesSizesOutOfReason) {
    const fs::path dir =
        fs::temp_directory_path() / ("korvan_window_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Set before the first Read, which expects to find nothing stored in the newly made folder.
    setenv("KORVAN_CONFIG_DIR", dir.c_str(), 1);
    // SDL's offscreen driver lets the window be created without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_EQ(CWindowChoice::Read(640, 480).width, 0);  // nothing kept yet
    {
        CMainWindow window;
        CMainWindow::CCreateParams params;
        params.windowWidth = 800;
        params.windowHeight = 600;
        ASSERT_TRUE(window.Create(params)) << window.Error();
        // Write takes its values from the window itself, so it runs before Destroy.
        CWindowChoice::Write(window);
        window.Destroy();
    }
    CWindowChoice kept = CWindowChoice::Read(640, 480);
    EXPECT_EQ(kept.width, 800);
    EXPECT_EQ(kept.height, 600);
    EXPECT_FALSE(kept.fullScreen);
    struct Case {
        const char *width, *height;
        // Expected width after Read: 0 means refused, as for 20000 by 600, where only the width is
        // extreme.
        int kept;
    } cases[] = {{"100", "80", 0}, {"20000", "600", 0}, {"abc", "600", 0}, {"1280", "960", 1280}};
    for (const Case& c : cases) {
        WriteRegistryString("Window", "Width", c.width);
        WriteRegistryString("Window", "Height", c.height);
        EXPECT_EQ(CWindowChoice::Read(640, 480).width, c.kept) << c.width;
    }
    WriteRegistryFlag("Window", "FullScreen", true);
    EXPECT_TRUE(CWindowChoice::Read(640, 480).fullScreen);
    unsetenv("KORVAN_CONFIG_DIR");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvan
