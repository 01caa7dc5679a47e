// The 640 x 480 screen centred in a larger client: on a display of 800 x 600
// every picture, text area and control moves by the offsets (80, 60), the
// mixing page is the 640 x 480 one pixel for pixel inside the border, and
// the clicks are found at the moved places only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/display_surface.h"
#include "platform/window_messages.h"
#include "ui/graphics_file_entries.h"
#include "ui/screen_layout.h"
#include "ui/song_ui.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
namespace P = pictures;

std::string BuiltDrivers() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path())
        if (fs::exists(dir / "Drivers" / "korpal8.mdf")) return (dir / "Drivers").string();
    return "";
}

// A screen on a display of `width` x `height`: without a window the display
// is the 640 x 480 design itself.
struct Screen {
    Screen(int depth, int width, int height) {
        if (width != layout::kDesignWidth || height != layout::kDesignHeight) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            // The software renderer and no GL stack, as the display tests run.
            setenv("SDL_RENDER_DRIVER", "software", 0);
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
            CMainWindow::CCreateParams params;
            params.logicalWidth = width;
            params.logicalHeight = height;
            params.hidden = true;
            if (!window.Create(params) || !display.Open(window.SdlWindow(), width, height)) return;
        }
        display.SetReportedDepth(depth, true);
        ui = std::make_unique<CSongUI>(BuiltDrivers());
        ui->Hooks().wait = [](uint32_t) {};
        ready = ui->InitDisplay(display) == 0 && ui->OpenDataFile() == 0 && ui->LoadGraphics() == 0;
    }
    ~Screen() {
        ui.reset();
        display.Close();
    }
    CMainWindow window;
    CDisplay display;
    std::unique_ptr<CSongUI> ui;
    bool ready = false;
};

class ScreenOffsets : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (BuiltDrivers().empty()) GTEST_SKIP() << "no Drivers/ data files were built";
    }
};

TEST_P(ScreenOffsets, EverythingMovesByEightyAndSixty) {
    // The design first; the data file is held by one screen at a time.
    std::vector<CRect> places(P::kLastScreenPicture + 1);
    std::vector<uint32_t> page;
    {
        Screen design(GetParam(), 640, 480);
        ASSERT_TRUE(design.ready);
        EXPECT_EQ(design.ui->offsetX, 0);
        EXPECT_EQ(design.ui->offsetY, 0);
        for (int n = 1; n <= P::kLastScreenPicture; ++n) {
            ASSERT_TRUE(design.ui->Picture(n)) << n;
            places[size_t(n)] = design.ui->Picture(n)->dstRect;
        }
        design.ui->DrawMixingPage(false);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) page.push_back(design.display.Primary()->GetPixel(x, y));
    }
    Screen large(GetParam(), 800, 600);
    ASSERT_TRUE(large.ready);
    ASSERT_EQ(large.display.Primary()->Width(), 800);
    ASSERT_EQ(large.display.Primary()->Height(), 600);
    EXPECT_EQ(large.ui->depth, GetParam());
    EXPECT_EQ(large.ui->offsetX, 80);
    EXPECT_EQ(large.ui->offsetY, 60);

    // Every picture of the screen's table is placed 80 across and 60 down.
    for (int n = 1; n <= P::kLastScreenPicture; ++n) {
        ASSERT_TRUE(large.ui->Picture(n)) << n;
        EXPECT_EQ(large.ui->Picture(n)->dstRect, layout::Shifted(places[size_t(n)], 80, 60)) << n;
    }
    for (int area = 0; area < layout::kTextAreaCount; ++area)
        EXPECT_EQ(large.ui->TextArea(area), layout::Shifted(layout::kTextAreas[area], 80, 60))
            << area;

    // The mixing page inside the border is the design's page; the border
    // stays as it was.
    large.ui->DrawMixingPage(false);
    const CSurface& big = *large.display.Primary();
    int differing = 0, border = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const bool inside = x >= 80 && x < 720 && y >= 60 && y < 540;
            if (inside)
                differing += big.GetPixel(x, y) != page[size_t(y - 60) * 640 + size_t(x - 80)];
            else
                border += big.GetPixel(x, y) != 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(border, 0);
}

TEST_P(ScreenOffsets, ClicksAreFoundAtTheMovedPlaces) {
    Screen large(GetParam(), 800, 600);
    ASSERT_TRUE(large.ready);
    const CSongUI& ui = *large.ui;
    for (int pad = 0; pad < P::kPadCount; ++pad) {
        const CRect r = ui.Picture(P::kPads + pad)->dstRect;
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        EXPECT_EQ(ui.HitPad(x, y), pad);
        // The design's place of the pad's centre is now elsewhere.
        EXPECT_NE(ui.HitPad(x - 80, y - 60), pad);
    }
    // The knob mode areas and the effect panel are places of the design.
    EXPECT_EQ(ui.HitModeArea(150 + 80, 320 + 60), 0);
    EXPECT_EQ(ui.HitModeArea(444 + 80, 344 + 60), 1);
    EXPECT_EQ(ui.HitModeArea(445 + 80, 344 + 60), -1);
    EXPECT_EQ(ui.HitModeArea(150, 320), -1);
    EXPECT_EQ(ui.HitTest(CSongUI::pageMixing, 300 + 80, 330 + 60).control,
              CSongUI::CControl::fxPanel);
    EXPECT_NE(ui.HitTest(CSongUI::pageMixing, 300, 330).control, CSongUI::CControl::fxPanel);
    // Nothing answers in the border.
    EXPECT_EQ(ui.HitPad(10, 10), -1);
    EXPECT_EQ(ui.HitPad(790, 590), -1);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenOffsets, ::testing::Values(8, 16, 24),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param);
                         });

}  // namespace
}  // namespace korvan
