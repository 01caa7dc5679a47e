// The screen object as the pages' input sees it: pad lights and pressed
// looks drawn from the built pictures, the menu page's help and quit and the
// studio buttons' smaller tooltip areas, the exit page's lit button, and the
// tooltip started once per control.
#include "ui/mixing_screen_adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/display_surface.h"
#include "ui/graphics_file_entries.h"
#include "ui/song_ui.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
namespace P = pictures;
using Control = CSongUI::CControl;

// Follows the link to the running test program and climbs from its directory until one holds
// Drivers/korpal8.mdf. The root itself isn't searched. A failed link read leaves an empty path, so
// the result is then an empty string, as it is when no directory matches.
std::string BuiltDrivers() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path())
        if (fs::exists(dir / "Drivers" / "korpal8.mdf")) return (dir / "Drivers").string();
    return "";
}

// Members are destroyed in reverse order: the adapter goes before the CSongUI it was built on, and
// that before the display it draws to.
class MixingScreenAdapter : public ::testing::Test {
  protected:
    void SetUp() override {
        // The depth has to be reported before InitDisplay takes the display over.
        display.SetReportedDepth(8, false);
        ui = std::make_unique<CSongUI>(BuiltDrivers());
        // An empty wait hook returns at once, so pauses requested through it cost the tests no
        // time.
        ui->Hooks().wait = [](uint32_t) {};
        // Each step needs the one before it. A fatal failure here also keeps the test body from
        // running with a null screen.
        ASSERT_EQ(ui->InitDisplay(display), 0);
        ASSERT_EQ(ui->OpenDataFile(), 0);
        ASSERT_EQ(ui->LoadGraphics(), 0);
        screen = std::make_unique<CMixingScreenAdapter>(*ui);
    }
    // Whether the primary shows `entry`'s picture at its place.
    bool Shows(int entry) {
        // A picture that is missing or has no surface counts as not shown, so a failed load can't
        // pass as a match.
        const CGraphicDD* p = ui->Picture(entry);
        if (!p || !p->Surface()) return false;
        for (int y = 0; y < p->height; ++y)
            for (int x = 0; x < p->width; ++x)
                if (display.Primary()->GetPixel(p->dstRect.left + x, p->dstRect.top + y) !=
                    p->Surface()->GetPixel(x, y))
                    return false;
        return true;
    }
    CRect Rect(int page, Control control, int index) {
        CRect r;
        // EXPECT and not ASSERT, because a fatal assertion can't return from a function that
        // yields a value.
        EXPECT_TRUE(ui->ControlRect(page, control, index, r));
        return r;
    }
    static int MidX(const CRect& r) { return (r.left + r.right) / 2; }
    static int MidY(const CRect& r) { return (r.top + r.bottom) / 2; }

    CDisplay display;
    std::unique_ptr<CSongUI> ui;
    std::unique_ptr<CMixingScreenAdapter> screen;
};

TEST_F(MixingScreenAdapter, PadLightsAndPressedControlsShowTheirPictures) {
    screen->DrawMixingPage(false);
    ASSERT_EQ(screen->CurPage(), CMixingScreen::pageMixing);
    // Pad 3 comes twice, so its second picture has to cover the first completely.
    struct Case {
        int pad, state;
    } cases[] = {{3, CMixingScreen::kLoadedSelected},
                 {12, CMixingScreen::kEmptySelected},
                 {3, CMixingScreen::kLoadedLight},
                 {0, CMixingScreen::kEmptyLight}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad);
        screen->SetPadLight(c.pad, c.state);
        EXPECT_EQ(ui->padLight[size_t(c.pad)], c.state);
        // Pad pictures lie in sets of kPadCount: pad 3 in set 2 is entry kPads + 2 * kPadCount +
        // 3.
        EXPECT_TRUE(Shows(P::kPads + CSongUI::PictureSetOf(c.state) * P::kPadCount + c.pad));
    }
    for (int control = 0; control < P::kTrackControlCount; ++control) {
        SCOPED_TRACE(control);
        // Each control is pressed and released in turn, so both of its pictures must cover the
        // other at the same place.
        screen->ShowTrackControlPressed(control, true);
        EXPECT_TRUE(Shows(P::kTrackControlsLit + control));
        screen->ShowTrackControlPressed(control, false);
        EXPECT_TRUE(Shows(P::kTrackControls + control));
    }
}

TEST_F(MixingScreenAdapter, MenuPageButtonsHelpQuitAndTheStudioButtonsTooltipAreas) {
    screen->DrawMenuPage();
    ASSERT_EQ(screen->CurPage(), CMixingScreen::pageMenu);
    for (int b = 0; b < P::kMenuButtonCount; ++b) {
        SCOPED_TRACE(b);
        const CRect r = Rect(CSongUI::pageMenu, Control::menuButton, b);
        // At the centre the last argument, which asks for the tooltip area, makes no difference.
        EXPECT_EQ(screen->HitMenuButton(MidX(r), MidY(r), false), b);
        EXPECT_EQ(screen->HitMenuButton(MidX(r), MidY(r), true), b);
        // Just inside the corner: a press everywhere, a tooltip only on the
        // first five.
        const bool studio = b >= CMixingScreen::mixingStudioButton;
        EXPECT_EQ(screen->HitMenuButton(r.left + 2, r.top + 2, false), b);
        EXPECT_EQ(screen->HitMenuButton(r.left + 2, r.top + 2, true), studio ? -1 : b);
    }
    const CRect help = Rect(CSongUI::pageMenu, Control::help, 0);
    const CRect quit = Rect(CSongUI::pageMenu, Control::quit, 0);
    // ControlRect treats help and quit as control kinds of their own, while HitMenuButton reports
    // them in the same numbering as the menu buttons.
    EXPECT_EQ(screen->HitMenuButton(MidX(help), MidY(help), false), CMixingScreen::menuHelpButton);
    EXPECT_EQ(screen->HitMenuButton(MidX(quit), MidY(quit), false), CMixingScreen::menuQuitButton);
    screen->ShowMenuButtonPressed(CMixingScreen::menuQuitButton, true);
    EXPECT_TRUE(Shows(P::kHelpQuitPressed + 1));
    screen->ShowMenuButtonPressed(CMixingScreen::menuQuitButton, false);
    EXPECT_TRUE(Shows(P::kHelpQuit + 1));
    screen->ShowMenuButtonPressed(CMixingScreen::saveMixButton, true);
    EXPECT_TRUE(Shows(P::kMenuButtonsLit + CMixingScreen::saveMixButton));
}

TEST_F(MixingScreenAdapter, ExitPageLightsTheButtonUnderTheMouse) {
    screen->DrawExitPage(false);
    // Going from 1 to 0 checks that the old light goes out; -1 matches no button, so both must end
    // up plain.
    for (int lit : {1, 0, -1}) {
        SCOPED_TRACE(lit);
        screen->HighlightExitButton(lit);
        for (int b = 0; b < P::kExitButtonCount; ++b)
            EXPECT_TRUE(Shows(P::kExitButtons + 2 * b + (b == lit ? 0 : 1))) << b;
    }
}

TEST_F(MixingScreenAdapter, ATooltipStartsOncePerControlAndGoesOffControls) {
    screen->DrawMixingPage(false);
    CTooltips& tips = ui->Tooltips();
    const CRect play = Rect(CSongUI::pageMixing, Control::transport, CMixingScreen::playButton);
    // Hovering only makes the tooltip pending; the direct call to Show below stands in for the
    // timer.
    screen->HoverTooltip(MidX(play), MidY(play));
    ASSERT_TRUE(tips.IsPending());
    const int id = tips.Id();
    const std::string text = tips.Text();
    EXPECT_FALSE(text.empty());
    tips.Show();
    ASSERT_TRUE(tips.IsShown());
    // Moving over the same control keeps the tooltip shown.
    screen->HoverTooltip(MidX(play) + 1, MidY(play));
    EXPECT_TRUE(tips.IsShown());
    EXPECT_EQ(tips.Id(), id);
    // A pad's own text, anchored on the pad; then nothing under the mouse.
    screen->ShowPadTooltip(4, " Kick ");
    // The pad's text replaces the shown tooltip, which goes back to pending under a new id, and
    // its surrounding spaces are kept.
    EXPECT_FALSE(tips.IsShown());
    EXPECT_TRUE(tips.IsPending());
    EXPECT_EQ(tips.Text(), " Kick ");
    EXPECT_NE(tips.Id(), id);
    // The corner of the screen belongs to no control, so even a tooltip still pending is dropped.
    screen->HoverTooltip(0, 0);
    EXPECT_FALSE(tips.IsPending() || tips.IsShown());
}

}  // namespace
}  // namespace korvan
