// The studio's screen adapter as the file commands see it: which pages the
// loading is shown over, the page reset, the status text and the repaint.
#include "Mains/studio_screen_adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "platform/window_messages.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// The folder the build lays Drivers/ into, above the test program.
std::string BuiltProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path())
        if (fs::exists(dir / "Drivers" / "korpal8.mdf")) return dir.string() + "/";
    return "";
}

TEST(StudioScreenAdapter, FileCommandsResetShowAndRepaintThePage) {
    const std::string prog = BuiltProgramFolder();
    if (prog.empty()) GTEST_SKIP() << "no Drivers/ data files were built";
    SetProgDir(prog);
    CMainWindow window;
    CMainWindow::CCreateParams params;
    params.hidden = true;
    ASSERT_TRUE(window.Create(params)) << window.Error();
    {
        CStudioScreenAdapter adapter(window, [](uint32_t) {});
        ASSERT_EQ(adapter.InitDisplay(), 0);
        ASSERT_EQ(adapter.OpenDataFile(), 0);
        ASSERT_EQ(adapter.LoadGraphics(), 0);
        CFileCommandsScreen* files = adapter.FileCommandsScreen();
        ASSERT_EQ(files, &adapter);
        CSongUI& ui = adapter.SongUI();
        CSurface& primary = *adapter.Display()->Primary();

        struct Case {
            const char* page;
            void (*draw)(CSongUI&);
            bool shown;
        } cases[] = {
            {"mixing", [](CSongUI& u) { u.DrawMixingPage(false); }, true},
            {"menu", [](CSongUI& u) { u.DrawMenuPage(); }, true},
            {"studio", [](CSongUI& u) { u.DrawStudioPage(false); }, false},
            {"exit", [](CSongUI& u) { u.DrawExitPage(false); }, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.page);
            c.draw(ui);
            const int page = ui.curPage;
            EXPECT_EQ(files->ShowsMixingOrMenuPage(), c.shown);
            if (!c.shown) continue;
            const std::vector<uint8_t> clean = primary.ToRgba();
            // The loading text goes onto the page; the reset takes it away
            // and stays on the page it was on.
            files->ShowStatus("Loading Mix File ...");
            if (page == CSongUI::pageMixing) {
                EXPECT_NE(primary.ToRgba(), clean);
            }
            files->ResetPage();
            EXPECT_EQ(ui.curPage, page);
            EXPECT_EQ(primary.ToRgba(), clean);
            files->ShowStatus("Loading Mix File ...");
            files->RepaintMainWindow();
            EXPECT_EQ(ui.curPage, page);
            EXPECT_EQ(primary.ToRgba(), clean);
        }
    }
    window.Destroy();
    SetProgDir("");
}

}  // namespace
}  // namespace korvan
