// The effect pad: where the puck goes for a pointer position, what pressing,
// dragging and releasing send to the mixer and record, a replay driving the
// panel, the effect slots, and the drawn panel at every display depth.
#include "Mains/live_fx_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/real_time_dsp.h"
#include "Engine/real_time_dsp_presets.h"
#include "platform/display_surface.h"
#include "platform/process_settings.h"
#include "platform/window_messages.h"
#include "ui/graphic_dd.h"
#include "ui/graphics_file_entries.h"
#include "ui/screen_layout.h"
#include "ui/song_ui.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
namespace P = pictures;

// The marker that tells a switch record from a pointer record in the recorded effect events.
constexpr uint32_t kSwitch = CRealTimeDSPMaster::switchEvent;
const CRect kArea = layout::kFxPanelArea;  // 109 x 54 at (239, 310)

// The mixer calls, as short texts in order.
class RecordingMixer : public CFxMixerCalls {
  public:
    // Puts itself in place of the current mixer and keeps the old one for the destructor. The
    // tests hold it as a local object, so the old mixer is back however the test ends.
    RecordingMixer() { previous_ = SetFxMixer(this); }
    ~RecordingMixer() override { SetFxMixer(previous_); }
    // Notes only the first of the six values, cut to a whole number. In these presets that is the
    // low-pass cut-off, so 506.25 appears as 506.
    void SetRealTimeDSP(int slot, int algorithm, const float v[6]) override {
        calls.push_back("unit " + std::to_string(slot) + " " + std::to_string(algorithm) + " " +
                        std::to_string(int(v[0])));
    }
    void SetFXGain(float g) override { calls.push_back("gain " + std::to_string(int(g * 100))); }
    void SetFXMix(float m) override { calls.push_back("mix " + std::to_string(int(m * 100))); }
    void SetProcessingGeometry(int g) override { calls.push_back("geometry " + std::to_string(g)); }
    void SetDSPOn() override { calls.push_back("dspOn"); }
    void SetDSPOff() override { calls.push_back("dspOff"); }
    // Reports success without a log entry, so the expected call lists need not mention it.
    int InitPreset(int) override { return 1; }
    void SetPreset(int p) override { calls.push_back("preset " + std::to_string(p)); }
    std::vector<std::string> calls;

  private:
    CFxMixerCalls* previous_;
};

class FakeClock : public CFxClock {
  public:
    uint32_t NowMs() override { return now; }
    // Tests set the time by hand. Recorded times count from the start of the take, so a press at
    // 1010 in a take begun at 1000 is stored as 10.
    uint32_t now = 1000;
};

// Twelve presets; preset n has a low-pass in unit 0 whose cut-off follows
// the mouse across the screen from 100 + n to 1100 + n.
void FillPresets(CRealTimeDSPPresets& presets) {
    // The list is filled directly, so the count is set by hand to match it, and a preset is
    // selected only once the list is complete. Each preset has its own range, which lets a test
    // read the preset number from the cut-off: 1103 at the right edge can only be preset 3.
    presets.ClearPresets();
    for (int n = 0; n < CRealTimeDSPPresets::slotCount; ++n) {
        auto master = std::make_unique<CRealTimeDSPMaster>();
        master->units[0].SetAlgorithm(CRealTimeDSP::codeLowPass);
        master->units[0].SetAxis(0, CRealTimeDSP::axisX, 100.0f + n, 1100.0f + n);
        presets.presetList.push_back(std::move(master));
    }
    presets.presetCount = CRealTimeDSPPresets::slotCount;
    presets.SelectPreset(0);
}

class FxPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The effects switch belongs to the whole process, so its old value is kept here and put
        // back in TearDown for the tests that follow.
        savedAvailable_ = GetProcessSettings().fxAvailable;
        GetProcessSettings().fxAvailable = 1;
        // Pointer fractions are taken over this size: x = 160 gives 160 / 640 = 0.25.
        SetFxScreenSize(640, 480);
        presets.SetClock(&clock);
        FillPresets(presets);
    }
    void TearDown() override { GetProcessSettings().fxAvailable = savedAvailable_; }

    CRealTimeDSPPresets presets;
    FakeClock clock;

  private:
    int32_t savedAvailable_ = 0;
};

// ---- geometry ---------------------------------------------------------------

TEST(FxPadGeometry, InnerRectLeavesTheMarginAndAQuarterPuck) {
    // The inset on each side is 4 plus a quarter of the puck, rounded down, plus 1. For the
    // 11-pixel puck that is 4 + 2 + 1 = 7, so a width of 109 leaves 7 to 102.
    struct Case {
        int width, height, puck;
        CRect inner;
    };
    const Case cases[] = {
        {109, 54, 11, {7, 7, 102, 47}},  // the mixing page's panel
        {109, 54, 8, {7, 7, 102, 47}},   // 8 / 4 + 1 = 3 as for 11
        {100, 60, 16, {9, 9, 91, 51}},   // 16 / 4 + 1 = 5
        {40, 30, 3, {5, 5, 35, 25}},     // 3 / 4 + 1 = 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFxPadGeometry::InnerRect(c.width, c.height, c.puck, c.puck), c.inner)
            << c.width << "x" << c.height << " puck " << c.puck;
}

TEST(FxPadGeometry, PuckCentresOnThePointerInsideTheInnerRect) {
    const CRect q = CFxPadGeometry::InnerRect(109, 54, 11, 11);
    struct Case {
        float xf, yf;
        int x, y;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 2, 2},      // centre on the inner rectangle's top-left corner
        {1.0f, 1.0f, 97, 42},    // and on its right and bottom edges
        {0.5f, 0.5f, 49, 22},    // trunc(47.5) = 47, trunc(20) = 20
        {0.25f, 0.75f, 25, 32},  // trunc(23.75) = 23, trunc(30) = 30
        {0.999f, 0.001f, 96, 2},
    };
    // The corner is the inner edge plus the truncated share of its size, less half the puck. For
    // 0.25 across the 95 pixels this gives 7 + 23 - 5 = 25.
    for (const Case& c : cases) {
        int x = -1, y = -1;
        CFxPadGeometry::PuckCorner(q, 11, 11, c.xf, c.yf, x, y);
        EXPECT_EQ(x, c.x) << c.xf;
        EXPECT_EQ(y, c.y) << c.yf;
        // The puck's centre stays inside the inner rectangle.
        EXPECT_TRUE(x + 5 >= q.left && x + 5 <= q.right && y + 5 >= q.top && y + 5 <= q.bottom);
    }
    int rx = 0, ry = 0;
    // The rest picture sits where the puck would be for a pointer at 0.5, 0.5.
    CFxPadGeometry::RestCorner(q, 11, 11, rx, ry);
    EXPECT_EQ(rx, 49);
    EXPECT_EQ(ry, 22);
}

TEST(FxPadGeometry, EllipsesOpenAsThePointerLeavesTheCentre) {
    const CRect q = CFxPadGeometry::InnerRect(109, 54, 11, 11);  // 95 x 40
    // The opening is the pointer's distance from the centre as a share of the inner size, cut to
    // whole pixels: 0.25 x 95 = 23.75 gives 23, and 0.25 x 40 gives 10. While not engaged it stays
    // at 1 in both directions.
    struct Case {
        bool engaged;
        float xf, yf;
        int dx, dy;
    };
    const Case cases[] = {
        {true, 0.5f, 0.5f, 0, 0},  // both collapse to lines through the centre
        {true, 0.0f, 1.0f, 47, 20},
        {true, 0.75f, 0.25f, 23, 10},
        {false, 0.0f, 1.0f, 1, 1},  // a thin cross wherever the pointer is
    };
    for (const Case& c : cases) {
        int dx = -1, dy = -1;
        CFxPadGeometry::EllipseOpening(q, c.engaged, c.xf, c.yf, dx, dy);
        EXPECT_EQ(dx, c.dx) << c.xf;
        EXPECT_EQ(dy, c.dy) << c.yf;
    }
    // Each ellipse spans the inner rectangle fully in one direction and opens around the centre in
    // the other. The centre is at 54, 27, so an opening of 10 gives rows 17 to 37 and one of 23
    // gives columns 31 to 77.
    EXPECT_EQ(CFxPadGeometry::HorizontalEllipse(q, 10), (CRect{7, 17, 102, 37}));
    EXPECT_EQ(CFxPadGeometry::VerticalEllipse(q, 23), (CRect{31, 7, 77, 47}));
}

// ---- pointer position -------------------------------------------------------

TEST_F(FxPanelTest, PointerFractionFollowsTheWholeScreen) {
    CLiveFxPanel panel(kArea, nullptr, &presets);
    // Needed for the corners below: a panel that is not engaged reports the rest position and
    // ignores where the pointer is.
    panel.SetEngaged(true);
    struct Case {
        uint16_t x, y;
        float xf, yf;
        int cornerX, cornerY;  // window coordinates
    };
    const Case cases[] = {
        {0, 0, 0.0f, 0.0f, 239 + 2, 310 + 2},
        {640, 480, 1.0f, 1.0f, 239 + 97, 310 + 42},    // the screen's edge: the inner rect's edge
        {2000, 9000, 1.0f, 1.0f, 239 + 97, 310 + 42},  // at most 1
        {320, 120, 0.5f, 0.25f, 239 + 49, 310 + 12},
    };
    for (const Case& c : cases) {
        panel.SetPosition(c.x, c.y);
        EXPECT_FLOAT_EQ(panel.xFraction, c.xf) << c.x;
        EXPECT_FLOAT_EQ(panel.yFraction, c.yf) << c.y;
        int x = 0, y = 0;
        // Returns window coordinates, which is why the table adds the panel's origin at 239, 310
        // to the pad's own values.
        panel.PictureCorner(x, y);
        EXPECT_EQ(x, c.cornerX) << c.x;
        EXPECT_EQ(y, c.cornerY) << c.y;
    }
    // The pointer was last at 0.5, 0.25, so the puck's row would be 12; the expected 22 shows that
    // the rest position does not depend on it.
    panel.SetEngaged(false);
    int x = 0, y = 0;
    panel.PictureCorner(x, y);
    EXPECT_EQ(x, 239 + 49) << "not engaged: the rest picture in the middle";
    EXPECT_EQ(y, 310 + 22);
}

TEST_F(FxPanelTest, WithoutEffectsThePanelNeverEngagesOrMoves) {
    // With effects unavailable, each way into the panel has to be refused: the direct setters as
    // well as the mouse calls.
    GetProcessSettings().fxAvailable = 0;
    RecordingMixer mixer;
    CLiveFxPanel panel(kArea, nullptr, &presets);
    panel.SetEngaged(true);
    panel.SetReplaying(true);
    panel.SetPosition(600, 20);
    panel.MouseDown(260, 330);
    panel.MouseMove(600, 20);
    EXPECT_EQ(panel.engaged, 0);
    EXPECT_EQ(panel.replaying, 0);
    EXPECT_FLOAT_EQ(panel.xFraction, 0.5f);
    EXPECT_FLOAT_EQ(panel.yFraction, 0.5f);
    // Only switching the effects on is ruled out here; other mixer calls are not looked at.
    for (const std::string& call : mixer.calls) EXPECT_NE(call, "dspOn");
}

// ---- press, drag, release --------------------------------------------------------

TEST_F(FxPanelTest, PressDragReleaseSendsTheChainInOrderAndRecordsIt) {
    RecordingMixer mixer;
    CLiveFxPanel panel(kArea, nullptr, &presets);
    presets.StartFxRecording();
    // Moving before the press places the pointer but sends and records nothing.
    panel.HandleMouse(WM_MOUSEMOVE, 160, 120);
    EXPECT_TRUE(mixer.calls.empty());
    EXPECT_FLOAT_EQ(panel.xFraction, 0.25f);

    // The recording began with the clock at 1000, so the press, the drag and the release are
    // stored at 10, 50 and 90.
    clock.now = 1010;
    panel.HandleMouse(WM_LBUTTONDOWN, 260, 330);
    EXPECT_EQ(panel.engaged, 1);
    EXPECT_EQ(presets.currentMaster->dspOn, 1);
    EXPECT_EQ(presets.currentMaster->xyActive, 1);
    clock.now = 1050;
    panel.HandleMouse(WM_MOUSEMOVE, 480, 400);
    clock.now = 1090;
    panel.HandleMouse(WM_LBUTTONUP, 20, 20);  // released far outside the panel
    EXPECT_EQ(panel.engaged, 0);
    EXPECT_EQ(presets.currentMaster->dspOn, 0);
    EXPECT_EQ(presets.currentMaster->xyActive, 0);

    // 100 + 1000 x 260 / 640 = 506; 100 + 1000 x 480 / 640 = 850.
    const std::vector<std::string> sweep = {"unit 1 0 1", "unit 2 0 1", "unit 3 0 1",
                                            "unit 4 0 1", "gain 100",   "mix 100"};
    // The press switches the effects on and then sends the whole chain: all five units, gain and
    // mix. A drag sends the chain again without switching, and the release sends the off call
    // alone.
    std::vector<std::string> want = {"dspOn", "unit 0 11 506"};
    want.insert(want.end(), sweep.begin(), sweep.end());
    want.push_back("unit 0 11 850");
    want.insert(want.end(), sweep.begin(), sweep.end());
    want.push_back("dspOff");
    EXPECT_EQ(mixer.calls, want);

    // Switch triples of preset 0: all off at the start; dsp, then dsp and
    // X/Y; the positions while pressed; X/Y without dsp, then all off.
    const std::vector<uint32_t> events = {0,
                                          kSwitch,
                                          0,
                                          10,
                                          kSwitch,
                                          1,
                                          10,
                                          kSwitch,
                                          3,
                                          10,
                                          (260u << 16) | 330,
                                          kSwitch,
                                          50,
                                          (480u << 16) | 400,
                                          kSwitch,
                                          90,
                                          kSwitch,
                                          2,
                                          90,
                                          kSwitch,
                                          0};
    // Each record is three words, beginning with the time. A switch record then has the marker and
    // the state, where bit 0 is the effects switch, bit 1 is X/Y and the upper half is the preset.
    // A pointer record has x in the upper and y in the lower half of its second word, and the
    // marker comes third. The press therefore writes two switch records before its position.
    EXPECT_EQ(presets.fxEvents, events);
}

TEST_F(FxPanelTest, PressingOutsideThePanelDoesNothing) {
    RecordingMixer mixer;
    CLiveFxPanel panel(kArea, nullptr, &presets);
    presets.StartFxRecording();
    // The area covers columns 239 to 347 and rows 310 to 363; the right and bottom edges at 348
    // and 364 are already outside. Each of the first four points misses by one pixel on one side.
    const int outside[][2] = {{238, 330}, {348, 330}, {260, 309}, {260, 364}, {0, 0}};
    for (const auto& p : outside) {
        panel.MouseDown(p[0], p[1]);
        EXPECT_EQ(panel.engaged, 0) << p[0] << "," << p[1];
    }
    EXPECT_TRUE(mixer.calls.empty());
    // Only the take's starting state.
    EXPECT_EQ(presets.fxEvents, (std::vector<uint32_t>{0, kSwitch, 0}));
    // The panel's own corners count as inside.
    panel.MouseDown(239, 310);
    EXPECT_EQ(panel.engaged, 1);
    // Lets go first, so that the second corner is tested by a fresh press rather than by a panel
    // that is still engaged.
    panel.MouseUp(0, 0);
    panel.MouseDown(347, 363);
    EXPECT_EQ(panel.engaged, 1);
}

// ---- replay -------------------------------------------------------------------

TEST_F(FxPanelTest, ReplayDrivesThePanelAndTheMouseIsIgnored) {
    CLiveFxPanel panel(kArea, nullptr, &presets);
    // Starts on a preset other than the recorded one, so that the change to 3 can be seen.
    presets.SelectPreset(0);
    // A recording made on preset 3.
    presets.fxEvents = {0,  kSwitch,          (3u << 16) | 1, 0,  kSwitch, (3u << 16) | 3,
                        20, (640u << 16) | 0, kSwitch,        40, kSwitch, (3u << 16) | 2,
                        40, kSwitch,          3u << 16};
    presets.StartFxReplay();
    // Starting the replay already applies the records at time 0. They end in state 3, so the panel
    // is engaged before any time has passed.
    EXPECT_EQ(panel.replaying, 1);
    // Before the first state is applied the recording's slot is selected.
    EXPECT_EQ(presets.currentPreset, 3);
    EXPECT_EQ(panel.engaged, 1);

    // Installed only after the start, so the list stays empty until the mouse is tried and the
    // first entry later comes from the replayed position.
    RecordingMixer mixer;
    panel.MouseUp(0, 0);
    panel.MouseMove(100, 100);
    EXPECT_EQ(panel.engaged, 1) << "the mouse is ignored during a replay";
    EXPECT_FLOAT_EQ(panel.xFraction, 0.5f);
    EXPECT_TRUE(mixer.calls.empty());

    // Applies the records up to and including time 20. The position 640, 0 is the right end of the
    // top edge, so the fractions are 1 and 0, and the cut-off reaches 103 + 1000 = 1103.
    presets.ReplayUntil(20);
    EXPECT_FLOAT_EQ(panel.xFraction, 1.0f);
    EXPECT_FLOAT_EQ(panel.yFraction, 0.0f);
    int x = 0, y = 0;
    panel.PictureCorner(x, y);
    EXPECT_EQ(x, 239 + 97);
    EXPECT_EQ(y, 310 + 2);
    ASSERT_FALSE(mixer.calls.empty());
    EXPECT_EQ(mixer.calls.front(), "unit 0 11 1103") << "preset 3's sweep at the right edge";

    // The two records at 40 first drop the effects switch and then X/Y, which leaves the panel
    // released.
    presets.ReplayUntil(40);
    EXPECT_EQ(panel.engaged, 0);
    EXPECT_EQ(presets.currentMaster->dspOn, 0);

    presets.StartFxRecording();
    EXPECT_EQ(panel.replaying, 0) << "recording hands the panel back to the mouse";
}

TEST_F(FxPanelTest, DuringAnExportTheReplayLeavesThePanelAlone) {
    CLiveFxPanel panel(kArea, nullptr, &presets);
    // Stands in for the question whether an export is running. While it says yes, the replay still
    // moves the effect chain but must not touch the panel.
    panel.SetOfflineRenderTest([] { return true; });
    presets.fxEvents = {0, kSwitch, 3, 5, (600u << 16) | 60, kSwitch};
    presets.StartFxReplay();
    presets.ReplayUntil(5);
    EXPECT_EQ(panel.replaying, 0);
    EXPECT_EQ(panel.engaged, 0);
    EXPECT_FLOAT_EQ(panel.xFraction, 0.5f);
    EXPECT_EQ(presets.currentMaster->dspOn, 1) << "the chain itself still follows the recording";
}

// ---- effect slots ---------------------------------------------------------------

TEST_F(FxPanelTest, EffectSlotSelectsItsPresetAndSendsIt) {
    RecordingMixer mixer;
    CLiveFxPanel panel(kArea, nullptr, &presets);
    struct Case {
        int slot, selected;
    };
    // Slots outside 0 to 11 are pulled to the nearest end: 20 selects 11 and -3 selects 0.
    const Case cases[] = {{5, 5}, {11, 11}, {0, 0}, {20, 11}, {-3, 0}};
    for (const Case& c : cases) {
        mixer.calls.clear();
        panel.SelectEffectSlot(c.slot);
        EXPECT_EQ(presets.currentPreset, c.selected) << c.slot;
        // The index and the current master have to change together, because the pad plays through
        // the master.
        EXPECT_EQ(presets.currentMaster, presets.presetList[size_t(c.selected)].get());
        ASSERT_FALSE(mixer.calls.empty());
        EXPECT_EQ(mixer.calls.back(), "preset " + std::to_string(c.selected));
    }
    // The selected preset is the one the pad then plays.
    panel.SelectEffectSlot(7);
    mixer.calls.clear();
    panel.MouseDown(239 + 54, 310 + 27);
    EXPECT_NE(std::find(mixer.calls.begin(), mixer.calls.end(), "unit 0 11 564"),
              mixer.calls.end());  // 107 + 1000 x 293 / 640 = 564.8
}

TEST_F(FxPanelTest, ThePanelIsThePadDisplayWhileItLives) {
    // The panel registers itself as the pad display while it is built and puts the earlier one
    // back when it goes, so nothing is left pointing at a destroyed panel.
    CFxPadDisplay* before = FxPadDisplay();
    {
        CLiveFxPanel panel(kArea, nullptr, &presets);
        EXPECT_EQ(FxPadDisplay(), &panel);
    }
    EXPECT_EQ(FxPadDisplay(), before);
}

// ---- the drawn panel ------------------------------------------------------------

// The data files the build draws into Drivers/ beside the programs.
std::string BuiltDrivers() {
    // Starts at the running program's folder and climbs until a Drivers folder with the palette
    // file appears; the root itself is not looked into. If the link cannot be read, the path is
    // empty, the loop does not run, and the result is empty too.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path())
        if (fs::exists(dir / "Drivers" / "korpal8.mdf")) return (dir / "Drivers").string();
    return "";
}

// One display to run the drawing tests on. Both 16-bit cases report the same depth, so the
// green565 flag is what separates them.
struct DepthCase {
    const char* name;
    int reported;
    bool green565;
};
const DepthCase kDepths[] = {
    {"8", 8, false}, {"16_565", 16, true}, {"16_555", 16, false}, {"24", 24, false}};

// Draws the real mixing page on an in-memory display, once per depth. The page's own hook creates
// the panel, and the picture taken just before that is the reference for what must show through or
// stay untouched.
class FxPanelDrawing : public ::testing::TestWithParam<DepthCase> {
  protected:
    void SetUp() override {
        const std::string drivers = BuiltDrivers();
        if (drivers.empty()) GTEST_SKIP() << "no Drivers/ data files were built";
        savedAvailable_ = GetProcessSettings().fxAvailable;
        GetProcessSettings().fxAvailable = 1;
        SetFxScreenSize(640, 480);
        FillPresets(presets);
        // The depth has to be set before InitDisplay, since the pictures are loaded for the
        // display as it is then.
        display.SetReportedDepth(GetParam().reported, GetParam().green565);
        ui = std::make_unique<CSongUI>(drivers);
        // Replaces the page's pauses by nothing, so the tests do not wait.
        ui->Hooks().wait = [](uint32_t) {};
        ui->Hooks().createFxPanel = [this](const CRect& area) {
            // Has to come before the panel is made; taken later, the picture could already contain
            // the pad's own drawing.
            beforePanel = display.Primary()->ToRgba();
            panel = std::make_unique<CLiveFxPanel>(area, ui.get(), &presets);
        };
        ui->Hooks().destroyFxPanel = [this] { panel.reset(); };
        ASSERT_EQ(ui->InitDisplay(display), 0);
        ASSERT_EQ(ui->OpenDataFile(), 0);
        ASSERT_EQ(ui->LoadGraphics(), 0);
        // This call runs the hook above, so the panel exists only from here on, and the checks
        // after it make sure that it was made and can draw.
        ui->DrawMixingPage(false);
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->CanDraw());
    }
    void TearDown() override {
        ui.reset();
        GetProcessSettings().fxAvailable = savedAvailable_;
    }
    CSurface& Primary() { return *display.Primary(); }
    // The pixel value of `color` on this primary.
    uint32_t ValueOf(CRgb color) {
        // On the 8-bit display a pixel is a palette index, so the expected value is the nearest
        // entry. At the other depths it is the colour packed in the surface's format.
        if (Primary().Format() == CPixelFormat::indexed8)
            return uint32_t(display.Palette().NearestIndex(color));
        return PackPixel(Primary().Format(), color);
    }
    // The primary's pixel at (x, y) as it was before the panel was made.
    std::array<uint8_t, 4> Before(int x, int y) {
        // The saved picture is row by row with four bytes per pixel, so a pixel starts at (y x
        // width + x) x 4.
        const size_t i = (size_t(y) * size_t(Primary().Width()) + size_t(x)) * 4;
        return {beforePanel[i], beforePanel[i + 1], beforePanel[i + 2], beforePanel[i + 3]};
    }
    std::array<uint8_t, 4> Now(int x, int y) {
        // The surface gives no alpha, so 255 is filled in to make the result comparable with
        // Before.
        const CRgb c = Primary().PixelColor(x, y);
        return {c.red, c.green, c.blue, 255};
    }

    // Every pixel of `entry`'s picture at (x, y): its own where it is not
    // magenta, what lay below where it is. Returns the magenta pixel count.
    int CheckPicture(int entry, int x, int y, const std::vector<uint8_t>& below) {
        // Loads its own copy of the picture at the same depth and 565 setting as the screen,
        // because opaque pixels are compared as raw values and would differ in another format.
        CGraphicDD picture(&ui->dataFile, &display, uint32_t(entry), 0, 1);
        picture.convert565 = ui->is565;
        EXPECT_TRUE(picture.Load(0, 0, 0));
        const uint32_t key = picture.MagentaKey();
        const CSurface& s = *picture.Surface();
        int magenta = 0;
        for (int py = 0; py < s.Height(); ++py)
            for (int px = 0; px < s.Width(); ++px) {
                const uint32_t v = s.GetPixel(px, py);
                // Under a transparent pixel the comparison is by colour, as the picture of what
                // lay below is stored in RGBA and not in the screen's format.
                if (v == key) {
                    ++magenta;
                    const size_t i =
                        (size_t(y + py) * size_t(Primary().Width()) + size_t(x + px)) * 4;
                    const CRgb c = Primary().PixelColor(x + px, y + py);
                    EXPECT_EQ(c.red, below[i]) << px << "," << py;
                    EXPECT_EQ(c.green, below[i + 1]) << px << "," << py;
                    EXPECT_EQ(c.blue, below[i + 2]) << px << "," << py;
                } else {
                    EXPECT_EQ(Primary().GetPixel(x + px, y + py), v) << px << "," << py;
                }
            }
        return magenta;
    }

    CDisplay display;
    std::unique_ptr<CSongUI> ui;
    std::unique_ptr<CLiveFxPanel> panel;
    std::vector<uint8_t> beforePanel;
    CRealTimeDSPPresets presets;

  private:
    int32_t savedAvailable_ = 0;
};

TEST_P(FxPanelDrawing, PuckAtItsPositionWithMagentaTransparent) {
    panel->SetEngaged(true);
    panel->SetPosition(0, 0);  // the puck in the top-left corner, clear of the ellipses
    int x = 0, y = 0;
    panel->PictureCorner(x, y);
    EXPECT_EQ(x, kArea.left + 2);
    EXPECT_EQ(y, kArea.top + 2);
    const int magenta = CheckPicture(P::kPuck, x, y, beforePanel);
    // Both bounds are needed: with no magenta pixel the transparency would go untested, and with
    // nothing but magenta the puck itself would.
    EXPECT_GT(magenta, 0) << "the puck has transparent pixels to test";
    EXPECT_LT(magenta, P::kPuckSize * P::kPuckSize);
    // The panel's one-pixel frame is the page below, untouched.
    for (int px = kArea.left; px < kArea.right; ++px) {
        EXPECT_EQ(Now(px, kArea.top), Before(px, kArea.top)) << px;
        EXPECT_EQ(Now(px, kArea.bottom - 1), Before(px, kArea.bottom - 1)) << px;
    }
    // Nothing outside the panel changed.
    for (int py : {kArea.top - 1, kArea.bottom})
        for (int px = kArea.left - 1; px <= kArea.right; ++px)
            EXPECT_EQ(Now(px, py), Before(px, py)) << px << "," << py;
}

TEST_P(FxPanelDrawing, CentredAndEngagedTheEllipsesAreLinesThroughTheCentre) {
    panel->SetEngaged(true);
    panel->SetPosition(320, 240);
    // The middle of the pad: the inner rectangle starts at 7, and half of 95 x 40 is 47 and 20,
    // which gives 54 and 27.
    const int cx = kArea.left + 54, cy = kArea.top + 27;
    // Thin lines on top, 5-pixel strokes beside them.
    EXPECT_EQ(Primary().GetPixel(kArea.left + 20, cy), ValueOf({255, 203, 0}));
    // The sample column is 20 from the left, well away from both the puck and the vertical line,
    // so only the horizontal ellipse is seen here.
    EXPECT_EQ(Primary().GetPixel(kArea.left + 20, cy - 2), ValueOf({190, 151, 0}));
    EXPECT_EQ(Primary().GetPixel(kArea.left + 20, cy + 2), ValueOf({190, 151, 0}));
    EXPECT_EQ(Primary().GetPixel(cx, kArea.top + 12), ValueOf({0, 228, 228}));
    EXPECT_EQ(Primary().GetPixel(cx - 2, kArea.top + 12), ValueOf({0, 169, 170}));
    // The vertical line crosses over the horizontal one.
    EXPECT_EQ(Primary().GetPixel(cx, cy - 8), ValueOf({0, 228, 228}));
    // A 5-pixel pen reaches two rows either side, no further.
    EXPECT_EQ(Now(kArea.left + 20, cy - 3), Before(kArea.left + 20, cy - 3));
    EXPECT_EQ(Now(kArea.left + 20, cy + 3), Before(kArea.left + 20, cy + 3));
}

TEST_P(FxPanelDrawing, RestPictureAndDimCrossWhileNotEngaged) {
    // Engages and moves the puck first, so that the release has something to erase and the rest
    // picture is not just left from the first drawing.
    panel->SetEngaged(true);
    panel->SetPosition(600, 30);
    panel->SetEngaged(false);
    const int cx = kArea.left + 54, cy = kArea.top + 27;
    EXPECT_EQ(Primary().GetPixel(kArea.left + 20, cy), ValueOf({161, 129, 0}));
    EXPECT_EQ(Primary().GetPixel(cx, kArea.top + 12), ValueOf({0, 144, 145}));
    int x = 0, y = 0;
    panel->PictureCorner(x, y);
    EXPECT_EQ(x, kArea.left + 49);
    EXPECT_EQ(y, kArea.top + 22);
    // The rest picture's own pixels are shown; under its magenta lies the
    // page or the dim cross.
    CGraphicDD rest(&ui->dataFile, &display, P::kRest, 0, 1);
    rest.convert565 = ui->is565;
    ASSERT_TRUE(rest.Load(0, 0, 0));
    const uint32_t key = rest.MagentaKey();
    // The stroke and the thin line of both ellipses in their dim colours; the rest picture covers
    // the crossing, so one of these four may show through it.
    const std::vector<uint32_t> cross = {ValueOf({119, 96, 0}), ValueOf({161, 129, 0}),
                                         ValueOf({0, 107, 107}), ValueOf({0, 144, 145})};
    int magenta = 0;
    for (int py = 0; py < rest.height; ++py)
        for (int px = 0; px < rest.width; ++px) {
            const uint32_t v = rest.Surface()->GetPixel(px, py);
            const uint32_t shown = Primary().GetPixel(x + px, y + py);
            if (v != key) {
                EXPECT_EQ(shown, v) << px << "," << py;
                continue;
            }
            ++magenta;
            // A pixel below the magenta may have either source, and either is accepted; what must
            // not appear is a third colour such as magenta itself or a remnant of the puck.
            const bool page = Now(x + px, y + py) == Before(x + px, y + py);
            const bool onCross = std::find(cross.begin(), cross.end(), shown) != cross.end();
            EXPECT_TRUE(page || onCross) << px << "," << py;
        }
    EXPECT_GT(magenta, 0);
}

TEST_P(FxPanelDrawing, DrawsOnlyOnThePlainMixingPage) {
    ui->DrawMenuPage();
    const std::vector<uint8_t> menu = Primary().ToRgba();
    panel->SetEngaged(true);
    // The panel takes the new position but must not draw, so the whole screen is compared with the
    // copy taken before the call.
    panel->SetPosition(100, 100);
    EXPECT_EQ(Primary().ToRgba(), menu);
    ui->DrawMixingPage(true);
    const std::vector<uint8_t> help = Primary().ToRgba();
    panel->SetPosition(500, 400);
    EXPECT_EQ(Primary().ToRgba(), help);
    // Back on the mixing page the panel shows where the replay left it.
    ui->DrawMixingPage(false);
    // The position set while the help page was up has been kept, so this draw puts the puck there.
    panel->Draw();
    int x = 0, y = 0;
    panel->PictureCorner(x, y);
    CGraphicDD puck(&ui->dataFile, &display, P::kPuck, 0, 1);
    puck.convert565 = ui->is565;
    ASSERT_TRUE(puck.Load(0, 0, 0));
    // Compares the pixel at the middle of the 11-pixel puck, at the corner that the panel reports.
    EXPECT_EQ(Primary().GetPixel(x + 5, y + 5), puck.Surface()->GetPixel(5, 5));
}

TEST_P(FxPanelDrawing, ReplayedSlotLightsOnTheScreen) {
    // The screen's slot buttons work on the process-wide presets.
    CRealTimeDSPPresets& shared = FxPresets();
    // The masters are moved out rather than copied, so they stay alive in this list while the test
    // fills the shared presets with its own.
    std::vector<std::unique_ptr<CRealTimeDSPMaster>> saved = std::move(shared.presetList);
    const int32_t savedCount = shared.presetCount, savedCurrent = shared.currentPreset;
    FillPresets(shared);
    {
        // No presets are passed, so the panel works on the shared ones. The inner block ends it
        // before those presets are cleared.
        CLiveFxPanel onShared(kArea, ui.get());
        onShared.SelectEffectSlot(4);
        EXPECT_EQ(shared.currentPreset, 4);
        const CGraphicDD* lit = ui->Picture(P::kFxSlotsLit + 4);
        ASSERT_TRUE(lit);
        // The lit picture's middle pixel has to be on the screen at the middle of its own target
        // rectangle.
        EXPECT_EQ(Primary().GetPixel(lit->dstRect.left + lit->width / 2,
                                     lit->dstRect.top + lit->height / 2),
                  lit->Surface()->GetPixel(lit->width / 2, lit->height / 2));
    }
    shared.ClearPresets();
    shared.presetList = std::move(saved);
    shared.presetCount = savedCount;
    shared.currentPreset = savedCurrent;
    // The current master is a plain pointer into the list, so it is looked up again from the
    // restored index. An index outside the list, such as -1 for no selection, gives null instead
    // of a bad access.
    shared.currentMaster = savedCurrent >= 0 && size_t(savedCurrent) < shared.presetList.size()
                               ? shared.presetList[size_t(savedCurrent)].get()
                               : nullptr;
}

// Runs each drawing test once per entry of kDepths and uses the entry's name as the suffix, so a
// failure shows its depth, for example 16_565.
INSTANTIATE_TEST_SUITE_P(Depths, FxPanelDrawing, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvan
