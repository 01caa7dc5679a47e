#include "Mains/studio_export_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mains/studio_screen.h"

namespace korvan {
namespace {

// Notes what the busy state asks of the screen.
class CNotingScreen : public CStudioScreen {
  public:
    int InitDisplay() override { return 0; }
    int OpenDataFile() override { return 0; }
    int LoadGraphics() override { return 0; }
    int RestoreGraphics() override { return 1; }
    void RestoreSplashIfLost() override {}
    void ReleaseDisplay() override {}
    void ReleaseDataFile() override {}
    CDisplay* Display() override { return nullptr; }
    CSongScreen* SongScreen() override { return nullptr; }
    int CurPage() const override { return page; }
    bool ShowsHelp() const override { return help; }
    // Also moves the current page, so that CurPage answers with the mixing page from then on, as
    // it would after a real draw.
    void DrawMixingPage(bool withHelp) override {
        page = pageMixing;
        log.push_back(withHelp ? "mixing help" : "mixing");
    }
    // Overrides with an empty body leave no trace in the log, so a call to one of them would not
    // fail these tests.
    void DrawExitPage(bool) override {}
    void DrawStudioPage(bool) override {}
    void DrawMenuPage() override {}
    void SetPanel(int, int, int, int, const std::string&, const std::string&) override {}
    void DrawPanel() override {}
    void ShowMixName(const std::string& name) override { log.push_back("name " + name); }
    void ShowTempo(int) override {}
    void ShowStatus(const std::string& text) override { log.push_back("status " + text); }
    void ShowProgressText(const std::string& text) override { log.push_back(text); }
    void ShowLoadingTrack(const std::string&) override {}
    void EndProgress() override { log.push_back("end progress"); }
    void SetWaitCursor(bool on) override { log.push_back(on ? "wait" : "arrow"); }
    void ShowTooltip() override {}
    LRESULT HandlePageMessage(uint32_t, WPARAM, LPARAM, bool& handled) override {
        handled = false;
        return 0;
    }

    int page = pageMenu;
    bool help = false;
    std::vector<std::string> log;
};

TEST(StudioExportScreen, TheMixingPageShowsTheTextWithADotMoreEachStepUpToTwenty) {
    CNotingScreen screen;
    // The lambda holds the screen by reference, so the screen is declared first and outlives the
    // busy state.
    CStudioExportScreen busy([&] { return &screen; }, [] { return std::string("demo / 1.0 Meg"); });
    busy.StartBusy("Exporting");
    // From the menu page: the plain mixing page.
    EXPECT_EQ(screen.log, (std::vector<std::string>{"mixing", "wait", "Exporting"}));
    screen.log.clear();
    // The first step repeats the bare text and each later one adds a dot, up to 19 at entry 19.
    // Two steps more reach past the wrap, where entries 20 and 21 are both bare.
    for (int i = 0; i < 22; ++i) busy.StepProgress();
    ASSERT_EQ(screen.log.size(), 22u);
    EXPECT_EQ(screen.log[0], "Exporting");
    EXPECT_EQ(screen.log[1], "Exporting.");
    EXPECT_EQ(screen.log[19], "Exporting" + std::string(19, '.'));
    EXPECT_EQ(screen.log[20], "Exporting");  // past 19 dots it starts again
    EXPECT_EQ(screen.log[21], "Exporting");
    screen.log.clear();
    busy.EndProgress();  // the export's own end
    busy.EndBusy();
    busy.ShowMixName();
    busy.StepProgress();  // after the end nothing more is shown
    // Three entries for four calls: the late StepProgress must add none.
    EXPECT_EQ(screen.log,
              (std::vector<std::string>{"end progress", "arrow", "name demo / 1.0 Meg"}));
}

TEST(StudioExportScreen, TheHelpPictureStaysOnTheMixingPageAndNoScreenIsNoFault) {
    CNotingScreen screen;
    screen.page = CStudioScreen::pageMixing;
    screen.help = true;
    CStudioExportScreen busy([&] { return &screen; }, nullptr);
    busy.StartBusy("Exporting");
    // With help already showing on the mixing page, the redraw must ask for it again.
    EXPECT_EQ(screen.log.front(), "mixing help");

    // Both the screen and the name callable are null here. There is nothing to compare: the test
    // passes if the four calls return.
    CStudioExportScreen none([] { return nullptr; }, nullptr);
    none.StartBusy("Exporting");
    none.StepProgress();
    none.EndBusy();
    none.ShowMixName();
}

}  // namespace
}  // namespace korvan
