/*
 * Checks the song screen by drawing on a display of a chosen depth and comparing the primary
 * surface with the loaded pictures or with earlier snapshots. The Screen helper reports the depth,
 * then runs InitDisplay, OpenDataFile and LoadGraphics, each only if the step before it succeeded.
 * Tests that look at pixels usually draw a page first, then pass in scene words, peaks, positions
 * or a whole song and read the result back. One group runs at four pixel formats, while the layout
 * group calls static functions and needs no screen. The fixtures skip their tests when the built
 * data files can't be found.
 */
#include "ui/song_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/direction_track.h"
#include "Engine/korvan_event.h"
#include "Engine/mem_midi_file.h"
#include "Engine/scene.h"
#include "Engine/song.h"
#include "Engine/track.h"
#include "Engine/trk.h"
#include "platform/display_surface.h"
#include "platform/string_table.h"
#include "support/captured_boxes.h"
#include "ui/graphics_file_bitmap.h"
#include "ui/graphics_file_entries.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
namespace P = pictures;

// The data files the build draws into Drivers/ beside the programs.
std::string BuiltDrivers() {
    // With an error code the read doesn't throw; a failure gives an empty path, and the loop below
    // then never starts.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Climbs from the program's directory towards the root, so the tests work from any depth
    // inside the build tree. The nearest match wins.
    for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path())
        if (fs::exists(dir / "Drivers" / "korpal8.mdf")) return (dir / "Drivers").string();
    return "";
}

// What a display reports and the surface format expected from it. The two 16-bit cases differ only
// in green565, which selects rgb565 over rgb555. The name ends up in test names and screenshot
// file names, so it keeps to letters, digits and underscores.
struct DepthCase {
    const char* name;
    int reported;
    bool green565;
    CPixelFormat format;
};
const DepthCase kDepths[] = {
    {"8", 8, false, CPixelFormat::indexed8},
    {"16_565", 16, true, CPixelFormat::rgb565},
    {"16_555", 16, false, CPixelFormat::rgb555},
    {"24", 24, false, CPixelFormat::bgr24},
};

// A display with a song screen opened on it. Construction never asserts; callers check Ready()
// before they touch pictures or the primary.
class Screen {
  public:
    explicit Screen(const DepthCase& d, const std::string& drivers = BuiltDrivers()) {
        display.SetReportedDepth(d.reported, d.green565);
        ui = std::make_unique<CSongUI>(drivers);
        ui->Hooks().wait = [](uint32_t) {};
        initResult = ui->InitDisplay(display);
        // A step that isn't reached keeps its result at -1, so Ready() stays false after the first
        // failure.
        if (initResult == 0) openResult = ui->OpenDataFile();
        if (initResult == 0 && openResult == 0) loadResult = ui->LoadGraphics();
    }
    bool Ready() const { return initResult == 0 && openResult == 0 && loadResult == 0; }
    CSurface& Primary() { return *display.Primary(); }

    // Whether the primary shows `entry`'s picture at its place, pixel for pixel.
    bool Shows(int entry) {
        // An entry without a picture or surface counts as not shown, so checks that expect true
        // fail instead of reading through null.
        const CGraphicDD* p = ui->Picture(entry);
        if (!p || !p->Surface()) return false;
        for (int y = 0; y < p->height; ++y)
            for (int x = 0; x < p->width; ++x)
                if (Primary().GetPixel(p->dstRect.left + x, p->dstRect.top + y) !=
                    p->Surface()->GetPixel(x, y))
                    return false;
        return true;
    }
    // Pixels of `area` that differ from the mixing background.
    int DiffersFromBackground(const CRect& area) {
        // The same coordinates serve both surfaces because the background picture starts at the
        // screen's origin on this display.
        const CSurface* bg = ui->Picture(P::kMixingPage)->Surface();
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += Primary().GetPixel(x, y) != bg->GetPixel(x, y);
        return n;
    }

    CDisplay display;
    // Declared after the display, so it is destroyed first, while the surfaces it draws to still
    // exist.
    std::unique_ptr<CSongUI> ui;
    int initResult = -1, openResult = -1, loadResult = -1;
};

class SongUiDepth : public ::testing::TestWithParam<DepthCase> {
  protected:
    // A skip in SetUp also keeps the test body from running, so a build without data files reports
    // skipped tests and no failures.
    void SetUp() override {
        if (BuiltDrivers().empty()) GTEST_SKIP() << "no Drivers/ data files were built";
    }
};

// Each light index selects its own picture set; a state word change redraws
// exactly the pad it belongs to.
TEST_P(SongUiDepth, PadLightsFollowTheStateWords) {
    Screen s(GetParam());
    ASSERT_TRUE(s.Ready());
    EXPECT_EQ(s.Primary().Format(), GetParam().format);
    s.ui->DrawMixingPage(false);
    // A state word, the light index it must give and the picture set drawn for that light. 0x0113
    // gives light 1 and set 0. Lights 3 and 7 share set 1, and 2 and 9 share set 2, so the picture
    // alone can't tell them apart and padLight is checked too.
    struct Case {
        uint16_t word;
        int light, set;
    };
    const Case cases[] = {{0x0000, 6, 5}, {0x0100, 7, 1}, {0x0200, 8, 6},
                          {0x0300, 9, 2}, {0x0101, 3, 1}, {0x0103, 2, 2},
                          {0x010B, 4, 3}, {0x0113, 1, 0}, {0x0117, 5, 4}};
    CScene live;
    for (const Case& c : cases) {
        // Two pads change together while the rest of the scene stays as constructed. Scene words
        // are signed, and these values all fit without changing sign.
        for (int pad : {3, 12}) live[CScene::kStateWord + pad] = int16_t(c.word);
        s.ui->ShowSongStates(live);
        EXPECT_EQ(s.ui->padLight[3], c.light) << std::hex << c.word;
        EXPECT_TRUE(s.Shows(P::kPads + c.set * P::kPadCount + 3)) << std::hex << c.word;
        EXPECT_TRUE(s.Shows(P::kPads + c.set * P::kPadCount + 12)) << std::hex << c.word;
        EXPECT_TRUE(s.Shows(P::kPads + 5 * P::kPadCount + 4)) << "an untouched pad stays empty";
    }
}

TEST_P(SongUiDepth, RingLampsAndIndicatorsFollowTheSong) {
    Screen s(GetParam());
    ASSERT_TRUE(s.Ready());
    s.ui->DrawMixingPage(false);
    CScene live;
    live[CScene::kStateWord + 2] = int16_t(0x0103);  // locked: the right ring is active
    live[CScene::kBreakOn] = 1;
    s.ui->ShowSongStates(live);
    // One pad with the word 0x0103 is enough to switch every lamp of ring 0 to its active picture,
    // while ring 1 stays inactive.
    for (int l = 0; l < P::kRingLampCount; ++l) {
        EXPECT_TRUE(s.Shows(P::RingLamp(0, true, l)));
        EXPECT_TRUE(s.Shows(P::RingLamp(1, false, l)));
    }
    EXPECT_TRUE(s.Shows(P::kIndicators + 1));        // bank off
    EXPECT_TRUE(s.Shows(P::kIndicators + 2));        // break on
    // Only bit 0x0002 is dropped from the earlier word, and that alone must turn the ring off
    // again.
    live[CScene::kStateWord + 2] = int16_t(0x0101);  // plain playing does not count
    s.ui->ShowSongStates(live);
    EXPECT_TRUE(s.Shows(P::RingLamp(0, false, 0)));
}

TEST_P(SongUiDepth, MetersFollowThePeaks) {
    Screen s(GetParam());
    ASSERT_TRUE(s.Ready());
    s.ui->DrawMixingPage(false);
    const int M = P::kMeterSegmentCount;
    // The peaks sit at the two ends of the scale: 3275 is just too low for the second segment, and
    // 32767 lights the whole second meter, whose pictures follow the first meter's M entries.
    s.ui->UpdateMeters(3275, 32767);
    EXPECT_TRUE(s.Shows(P::kMeterSegmentsLit + 0));
    for (int seg = 1; seg < M; ++seg) EXPECT_TRUE(s.Shows(P::kMeterSegments + seg)) << seg;
    for (int seg = 0; seg < M; ++seg) EXPECT_TRUE(s.Shows(P::kMeterSegmentsLit + M + seg)) << seg;
    // One segment is added per 3276: 4 * 3276 = 13104 just reaches segment 4, so 0 to 4 are lit.
    // The second meter falls from full to a peak of 0, which must clear everything except segment
    // 0, since that one stays lit in silence.
    s.ui->UpdateMeters(3276 * 4, 0);
    for (int seg = 0; seg < M; ++seg) {
        EXPECT_TRUE(s.Shows((seg <= 4 ? P::kMeterSegmentsLit : P::kMeterSegments) + seg)) << seg;
        EXPECT_TRUE(s.Shows((seg == 0 ? P::kMeterSegmentsLit : P::kMeterSegments) + M + seg))
            << seg;
    }
}

TEST_P(SongUiDepth, PanelTextsAppearInTheirAreas) {
    Screen s(GetParam());
    ASSERT_TRUE(s.Ready());
    s.ui->DrawMixingPage(false);
    // More than 20 changed pixels shows that something was written in the area; the wording itself
    // isn't compared.
    for (int area : {layout::titleLine, layout::trackLine, layout::leftLabel, layout::leftValue,
                     layout::rightLabel, layout::rightValue})
        EXPECT_GT(s.DiffersFromBackground(s.ui->TextArea(area)), 20) << area;
    // A new value repaints its area: nothing of the old text is left over.
    s.ui->ShowVolume(100);
    // Drawing 7 between two identical values makes stray pixels visible, because anything left of
    // the 7 would make the last snapshot differ from this one.
    const std::vector<uint8_t> hundred = s.Primary().ToRgba();
    s.ui->ShowVolume(7);
    s.ui->ShowVolume(100);
    EXPECT_EQ(s.Primary().ToRgba(), hundred);
    // Texts go only onto the mixing page.
    s.ui->DrawStudioPage(false);
    // Taken after the page change, so the tempo and the mix name must leave every pixel of the
    // studio page alone.
    const std::vector<uint8_t> studio = s.Primary().ToRgba();
    s.ui->ShowTempo(133);
    s.ui->ShowMixName("Elsewhere");
    EXPECT_EQ(s.Primary().ToRgba(), studio);
}

TEST_P(SongUiDepth, LostSurfacesAreRestoredAndThePageRedrawn) {
    Screen s(GetParam());
    ASSERT_TRUE(s.Ready());
    s.ui->DrawMixingPage(false);
    CScene live;
    // A pad light that isn't the empty one shows that the redraw uses the remembered state and not
    // just the bare page.
    live[CScene::kStateWord + 9] = int16_t(0x0113);
    s.ui->ShowSongStates(live);
    s.ui->UpdateMeters(20000, 9000);
    const std::vector<uint8_t> before = s.Primary().ToRgba();
    // Loses the primary and the picture surfaces together, so the pictures must be filled again
    // before the page can be drawn from them.
    LoseAllSurfaces();
    ASSERT_TRUE(s.Primary().IsLost());
    EXPECT_EQ(s.ui->RestoreGraphics(), 1);
    EXPECT_FALSE(s.ui->Picture(P::kPads)->Surface()->IsLost());
    // Meters start again from the background; the rest is as it was.
    s.ui->UpdateMeters(20000, 9000);
    EXPECT_EQ(s.Primary().ToRgba(), before);
}

INSTANTIATE_TEST_SUITE_P(Depths, SongUiDepth, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::string(info.param.name); });

class SongUi : public ::testing::Test {
  protected:
    void SetUp() override {
        if (BuiltDrivers().empty()) GTEST_SKIP() << "no Drivers/ data files were built";
    }
};

TEST_F(SongUi, EightBitDisplayTakesTheSplashColours) {
    Screen s(kDepths[0]);
    ASSERT_TRUE(s.Ready());
    const CPalette* colours = s.ui->Picture(P::kSplash)->PictureColors();
    ASSERT_NE(colours, nullptr);
    const CPalette& screen = s.display.Palette();
    // Only indices 10 to 245 come from the splash picture. Windows keeps the first ten and last
    // ten palette entries for its system colours, so both ends of the range are checked separately
    // below.
    for (int i = 10; i <= 245; ++i) {
        EXPECT_EQ(screen.Color(i), colours->Color(i)) << i;
    }
    const CPalette::CEntry* system = SystemPaletteColors();
    EXPECT_EQ(screen.Color(0), (CRgb{system[0].red, system[0].green, system[0].blue}));
    EXPECT_EQ(screen.Color(255), (CRgb{255, 255, 255}));
    // The picture seen through the palette is the picture's own colours.
    s.ui->DrawMixingPage(false);
    // The expected colours are decoded directly from the file entry and not from the loaded
    // surface, so an error in mapping pixels to palette indices can't cancel itself out.
    CBitmapView view;
    const auto* bytes = s.ui->dataFile.LoadEntry(P::kMixingPage);
    ASSERT_TRUE(bytes && view.Parse(*bytes));
    for (auto [x, y] : {std::pair{508, 170}, std::pair{320, 470}, std::pair{20, 20}}) {
        const CPaletteColor c = view.Pixel(x, y);
        EXPECT_EQ(s.Primary().PixelColor(x, y), (CRgb{c.red, c.green, c.blue})) << x << "," << y;
    }
}

TEST_F(SongUi, SixteenBitsWithoutItsDataFileFallsBackToEightBitPaletteMode) {
    // The process id keeps test programs running at the same time out of each other's directories.
    const fs::path dir = fs::temp_directory_path() / ("korvan_ui_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Only the 8-bit file is copied, so a search for the 16-bit one in this directory finds
    // nothing.
    fs::copy_file(fs::path(BuiltDrivers()) / "korpal8.mdf", dir / "korpal8.mdf",
                  fs::copy_options::overwrite_existing);
    {
        // The display reports 16 bits, yet screen, primary and display mode must all end at 8. The
        // inner block destroys the screen before its directory is removed.
        Screen s({"16", 16, true, CPixelFormat::rgb565}, dir.string());
        ASSERT_TRUE(s.Ready());
        EXPECT_EQ(s.ui->depth, 8);
        EXPECT_EQ(s.ui->paletteMode, 1);
        EXPECT_EQ(s.Primary().Format(), CPixelFormat::indexed8);
        EXPECT_EQ(s.display.Mode().bitsPerPixel, 8);
    }
    fs::remove_all(dir);
}

TEST_F(SongUi, DataFileErrorsGiveTheirMessages) {
    // Collects the message boxes, so their captions and number can be checked.
    test::CapturedBoxes boxes;
    Screen first(kDepths[3]);
    ASSERT_TRUE(first.Ready());
    // A second screen (another user's studio) reads the same file at its depth.
    CDisplay d;
    d.SetReportedDepth(24);
    // Opened while the first screen is still alive, so the data file must allow two readers at
    // once. The empty box list afterwards shows that neither screen complained.
    CSongUI second(BuiltDrivers());
    ASSERT_EQ(second.InitDisplay(d), 0);
    EXPECT_EQ(second.depth, 24);
    EXPECT_EQ(second.OpenDataFile(), 0);
    EXPECT_TRUE(boxes.boxes.empty());

    const fs::path dir = fs::temp_directory_path() / ("korvan_bad_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        CDiskFile f;
        ASSERT_TRUE(f.Open((dir / "korpal8.mdf").string(), CDiskFile::modeWrite));
        // Forty bytes of filler can be opened as a file but hold no valid directory, which
        // separates this error from a failed open. The block closes the file before it is read
        // back.
        std::vector<uint8_t> junk(40, 7);
        f.Write(junk.data(), junk.size());
    }
    CSongUI bad(dir.string());
    CDisplay db;
    db.SetReportedDepth(8);
    ASSERT_EQ(bad.InitDisplay(db), 0);
    EXPECT_EQ(bad.OpenDataFile(), CSongUI::errorDataFileDirectory);
    EXPECT_EQ(boxes.boxes.back().caption, "Korvan Studio Error Message #111");
    // With the file gone, the same object fails one step earlier and reports the open error
    // instead, so a failed attempt doesn't prevent another.
    fs::remove(dir / "korpal8.mdf");
    EXPECT_EQ(bad.OpenDataFile(), CSongUI::errorDataFileOpen);
    EXPECT_EQ(boxes.boxes.back().caption, "Korvan Studio Error Message #101");
    fs::remove_all(dir);
}

TEST_F(SongUi, ThirtyTwoBitDisplaysAreRefused) {
    test::CapturedBoxes boxes;
    CDisplay d;
    d.SetReportedDepth(32);
    CSongUI ui(BuiltDrivers());
    // The refusal comes from InitDisplay itself, before a data file is opened, and shows exactly
    // one box.
    EXPECT_EQ(ui.InitDisplay(d), CSongUI::errorUnsupportedDepth);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("8-bit, 16-bit, or 24-bit"), std::string::npos);
}

TEST_F(SongUi, PositionLampsShowBeatAndBar) {
    Screen s(kDepths[3]);
    ASSERT_TRUE(s.Ready());
    s.ui->DrawMixingPage(false);
    // Beats count from 1, so beat 3 lights lamp 2, while the beat display and the bar lamps take
    // their numbers directly: pictures 3 and 6.
    s.ui->ShowPosition(3, 6);
    EXPECT_TRUE(s.Shows(P::kBeatLamps + 2));
    EXPECT_TRUE(s.Shows(P::kBeatDisplay + 3));
    EXPECT_TRUE(s.Shows(P::kBarLamps + 6));
    // Beat 9 becomes 4 and lights lamp 3. Bar 0 means no change, so lamp 6 must still be lit.
    s.ui->ShowPosition(9, 0);  // beat clamped to 4; bar left alone
    EXPECT_TRUE(s.Shows(P::kBeatLamps + 3));
    EXPECT_TRUE(s.Shows(P::kBarLamps + 6));
    s.ui->DrawMixingPage(false);  // the page keeps what was shown
    EXPECT_TRUE(s.Shows(P::kBeatLamps + 3));
    EXPECT_TRUE(s.Shows(P::kBarLamps + 6));
}

TEST_F(SongUi, LevelCountLightsTheLowestSegments) {
    Screen s(kDepths[3]);
    ASSERT_TRUE(s.Ready());
    s.ui->DrawStudioPage(false);
    const int M = P::kMeterSegmentCount;
    // Pairs of a level count and the number of segments it lights. The two aren't equal: 2 lights
    // none, 5 lights four and 40 lights ten. Both meters must show the same result.
    for (auto [n, k] : {std::pair{2, 0}, {3, 1}, {4, 2}, {5, 4}, {7, 7}, {40, 10}}) {
        s.ui->ShowLevelCount(n);
        for (int m = 0; m < 2; ++m)
            for (int seg = 0; seg < M; ++seg)
                EXPECT_TRUE(
                    s.Shows((seg < k ? P::kMeterSegmentsLit : P::kMeterSegments) + m * M + seg))
                    << n << " " << seg;
    }
}

TEST_F(SongUi, HitTestsFindTheControls) {
    Screen s(kDepths[3]);
    ASSERT_TRUE(s.Ready());
    for (int pad = 0; pad < P::kPadCount; ++pad) {
        const CRect r = s.ui->Picture(P::kPads + pad)->dstRect;
        EXPECT_EQ(s.ui->HitPad((r.left + r.right) / 2, (r.top + r.bottom) / 2), pad);
    }
    const CRect play = s.ui->Picture(P::kTransportButtons + 1)->dstRect;
    EXPECT_EQ(s.ui->HitTransport(play.left + 3, play.top + 3), 1);
    // The same row is probed on both sides of the right edge: x = 444 still belongs to area 1, and
    // 445 is already outside.
    EXPECT_EQ(s.ui->HitModeArea(150, 320), 0);
    EXPECT_EQ(s.ui->HitModeArea(444, 344), 1);
    EXPECT_EQ(s.ui->HitModeArea(445, 344), -1);
    EXPECT_EQ(s.ui->HitTest(CSongUI::pageMixing, 300, 330).control, CSongUI::CControl::fxPanel);
    EXPECT_EQ(s.ui->HitPad(320, 240), -1);
    const CRect fx = s.ui->Picture(P::kFxSlots + 11)->dstRect;
    // The right and bottom edges aren't part of a rectangle, so this is the last pixel that still
    // belongs to slot 11.
    EXPECT_EQ(s.ui->HitFxSlot(fx.right - 1, fx.bottom - 1), 11);
    // Exit pictures come in pairs, so entry 3 is the second picture of button 1.
    const CRect exit2 = s.ui->Picture(P::kExitButtons + 3)->dstRect;
    EXPECT_EQ(s.ui->HitExitButton(exit2.left + 1, exit2.top + 1), 1);
}

TEST_F(SongUi, TooltipShowsAboveItsControlAndLeavesNoTrace) {
    Screen s(kDepths[3]);
    ASSERT_TRUE(s.Ready());
    s.ui->DrawMixingPage(false);
    const CRect play = s.ui->Picture(P::kTransportButtons + 1)->dstRect;
    CSongUI::CTooltipHit hit;
    ASSERT_TRUE(s.ui->TooltipHitTest(play.left + 5, play.top + 5, hit));
    EXPECT_EQ(hit.text, "Play Mix");
    EXPECT_NE(hit.id, CTooltips::kNoTooltip);
    // The knob tooltips follow the knob modes.
    ASSERT_TRUE(s.ui->TooltipHitTest(150, 320, hit));
    EXPECT_EQ(hit.text, LoadStringById(619));
    // Showing the pan switches the knob's mode, so the same point must now give string 618 instead
    // of 619.
    s.ui->ShowPan(10);
    ASSERT_TRUE(s.ui->TooltipHitTest(150, 320, hit));
    EXPECT_EQ(hit.text, LoadStringById(618));

    // Taken after ShowPan has changed the panel and before the tooltip appears, so it is exactly
    // what Hide must bring back.
    const std::vector<uint8_t> page = s.Primary().ToRgba();
    CTooltips& tips = s.ui->Tooltips();
    // Setting a tooltip only queues it. A tick from another timer, such as 4, is ignored, and the
    // tooltip's own timer id shows it.
    tips.SetTooltip(7, "Play Mix", &play);
    EXPECT_TRUE(tips.IsPending());
    EXPECT_FALSE(tips.OnTimer(4));
    EXPECT_TRUE(tips.OnTimer(CTooltips::kTimerId));
    ASSERT_TRUE(tips.IsShown());
    const CRect box = tips.BoxRect();
    // The box stands on the control's top edge and starts at its middle; there is room here, so
    // neither position is clamped.
    EXPECT_EQ(box.bottom, play.top);
    EXPECT_EQ(box.left, (play.left + play.right) / 2);
    EXPECT_NE(s.Primary().ToRgba(), page);
    // Black text on the light pattern.
    int dark = 0;
    // Counts nearly black pixels, all three channels below 60, as a sign that text was drawn and
    // not only the box.
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const CRgb c = s.Primary().PixelColor(x, y);
            dark += c.red < 60 && c.green < 60 && c.blue < 60;
        }
    EXPECT_GT(dark, 10);
    tips.Hide();
    EXPECT_EQ(tips.Id(), CTooltips::kNoTooltip);
    EXPECT_EQ(s.Primary().ToRgba(), page);
}

TEST(SongUiLayout, TooltipPlacementStaysOnScreen) {
    // The anchor's middle is 620, and a box 100 wide would end at 720, so it is pushed left to
    // start at 540. Its bottom meets the anchor's top at 400.
    const CRect anchor{600, 400, 640, 440};
    EXPECT_EQ(CTooltips::Place(100, 20, &anchor, 640, 480), (CRect{540, 380, 640, 400}));
    // A box 20 high above y = 5 would start at -15, so it is moved down to 0 and overlaps its
    // control.
    const CRect top{10, 5, 30, 25};
    EXPECT_EQ(CTooltips::Place(50, 20, &top, 640, 480), (CRect{20, 0, 70, 20}));
    // Without an anchor the box is centred: (640 - 100) / 2 = 270 and (480 - 40) / 2 = 220.
    EXPECT_EQ(CTooltips::Place(100, 40, nullptr, 640, 480), (CRect{270, 220, 370, 260}));
}

TEST(SongUiLayout, CentringOffsets) {
    EXPECT_EQ(layout::CentringOffset(800, 640), 80);
    EXPECT_EQ(layout::CentringOffset(600, 480), 60);
    EXPECT_EQ(layout::CentringOffset(640, 640), 0);
    // A client smaller than the design would give (320 - 640) / 2 = -160; the offset stops at 0.
    EXPECT_EQ(layout::CentringOffset(320, 640), 0);
}

TEST(SongUiLayout, PanBarPositions) {
    struct Case {
        int pan;
        const char* text;
    };
    // Values on both sides of the steps. The bar has 14 places; 0 to 8 keep the mark in the first,
    // 61 to 66 show a 0 at the centre, and 119 and above use the last.
    const Case cases[] = {{0, "|             "},   {8, "|             "},  {9, " |            "},
                          {60, "      |       "},  {61, "       0      "}, {63, "       0      "},
                          {66, "       0      "},  {67, "        |     "}, {118, "            | "},
                          {119, "             |"}, {127, "             |"}};
    for (const Case& c : cases) EXPECT_EQ(CSongUI::PanText(c.pan), c.text) << c.pan;
}

TEST(SongUiLayout, PictureSetsOfTheLightStates) {
    // Light 0 has no picture set and gives -1, as does 10, the first index past the table.
    const int expected[10] = {-1, 0, 2, 1, 3, 4, 5, 1, 6, 2};
    for (int light = 0; light <= 9; ++light)
        EXPECT_EQ(CSongUI::PictureSetOf(light), expected[light]) << light;
    EXPECT_EQ(CSongUI::PictureSetOf(10), -1);
}

// A picture of the mixing page in use, for looking at.
TEST_F(SongUi, WritesScreenshotsOfTheMixingPage) {
    const char* out = std::getenv("KORVAN_SCREENSHOT_DIR");
    // An unset or empty variable falls back to the temporary directory, so the test can write its
    // pictures without any setup.
    const fs::path dir = out && *out ? fs::path(out) : fs::temp_directory_path();
    for (const DepthCase& d : kDepths) {
        Screen s(d);
        ASSERT_TRUE(s.Ready());
        // Set before the page is drawn, so DrawMixingPage already paints these values; the later
        // calls change single parts of the finished page.
        s.ui->SetPanel(40, -5, 88, 128, "Night Drive", "Bass Line");
        s.ui->DrawMixingPage(false);
        CScene live;
        const uint16_t words[16] = {0x0113, 0x0103, 0x0101, 0x010B, 0x0117, 0x0100, 0x0300, 0x0000,
                                    0x0101, 0x0100, 0x0103, 0x0200, 0x0100, 0x0000, 0x0101, 0x0100};
        for (int i = 0; i < 16; ++i) live[CScene::kStateWord + i] = int16_t(words[i]);
        live[CScene::kBreakOn] = 1;
        live[CScene::kLockHeld] = 1;
        s.ui->ShowSongStates(live);
        s.ui->ShowPosition(2, 5);
        s.ui->UpdateMeters(21000, 26000);
        s.ui->LightTransportButton(1);
        s.ui->ShowTempo(128);
        s.ui->ShowPitch(-5);
        const std::string path = (dir / (std::string("mixing_") + d.name + ".png")).string();
        EXPECT_TRUE(
            WritePng(path, s.Primary().Width(), s.Primary().Height(), s.Primary().ToRgba()));
    }
}

// A loaded track named `name` with a one-note pattern.
CTrk* NamedTrack(const std::string& name) {
    // Held by a unique_ptr while it is filled in, then released at the end, so the caller takes
    // over a raw pointer and must pass it on, as the test does with PlaceTrack.
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    CMemMidiFile& pattern = t->direction->pattern;
    pattern.Reset(0, 1, 480);
    // A MIDI note-on for key 36 at tick 0, ended by its note-off 120 ticks later. Both must be
    // written before Finalise.
    pattern.WriteRecord(0, 0x90, 36, 100);
    pattern.WriteRecord(120, 0x80, 36, 64);
    pattern.Finalise();
    t->direction->patternLoaded = 1;
    t->direction->loopTicks = 1920;
    t->player = std::make_unique<CTrack>();
    // No file is loaded, so the flags and the state event that mark a track as loaded are set by
    // hand.
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    t->name = name;
    return t.release();
}

// The pictures the screen draws from the song it was given: the menu page's
// mix picture, the lit play and record buttons while the song plays, and the
// panel a scene refreshes.
TEST_F(SongUi, PagesDrawFromTheSongTheyWereGiven) {
    Screen s(kDepths[3]);
    ASSERT_TRUE(s.Ready());
    CSong song;
    // The link goes both ways: the song reports to the screen, and the screen reads the song when
    // it draws.
    song.SetScreen(s.ui.get());
    s.ui->SetSong(&song);
    s.ui->DrawMenuPage();
    EXPECT_TRUE(s.Shows(P::kEmptyMix));
    s.ui->DrawMixingPage(false);
    s.ui->ShowTrack(song.extraTrack);
    EXPECT_EQ(s.ui->trackTitle, "No Track Loaded");
    // Before this the song held no track, which is why the title line above could say so. From
    // here on the same call must give a blank title.
    ASSERT_EQ(song.PlaceTrack(NamedTrack("kick"), 2, 1), 0);
    // With a track in the mix the line never says there is none.
    s.ui->ShowTrack(song.extraTrack);
    EXPECT_EQ(s.ui->trackTitle, " ");
    s.ui->SetPanel(63, 0, 75, 120, "demo.mix", "");
    EXPECT_EQ(s.ui->trackTitle, " ");
    s.ui->DrawMenuPage();
    EXPECT_TRUE(s.Shows(P::kFilledMix));

    struct Case {
        const char* what;
        int playing;
        uint16_t transport;
        bool playLit, recordLit;
    } cases[] = {
        {"stopped", 0, 0, false, false},
        {"playing", 1, 0, true, false},
        {"recording", 1, CSong::kPlayPerformance | CSong::kRecordPerformance, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields are set directly, so nothing really plays; drawing the page again is what
        // picks up the new state. Recording lights both buttons, playing only the play button.
        song.playing = c.playing;
        song.transport = c.transport;
        s.ui->DrawMixingPage(false);
        EXPECT_EQ(s.Shows(P::kTransportButtonsLit + 1), c.playLit);
        EXPECT_EQ(s.Shows(P::kTransportButtonsLit + 2), c.recordLit);
    }
    song.playing = 0;
    song.transport = 0;

    // A scene brings the current track back onto the panel.
    s.ui->SetPanel(63, 0, 75, 120, "demo.mix", "");
    s.ui->DrawMixingPage(false);
    // A track is in the mix, but none is selected yet, so the panel isn't showing the current one.
    EXPECT_FALSE(s.ui->ShowsCurrentTrack());
    song.SelectTrack(2, CSong::Show::no);
    EXPECT_TRUE(s.ui->ShowsCurrentTrack());
    const std::vector<uint8_t> before = s.Primary().ToRgba();
    // A copy is changed, so the song's stored scene 0 stays as it was. Track 2 is the selected
    // one, so its volume of 42 and its name must reach the panel.
    CScene scene = song.scenes[0];
    scene[CScene::kStateWord + 2] = int16_t(0x0103);  // loaded, playing, locked
    scene[CScene::kVolume + 2] = 42;
    song.ApplyScene(scene, 1);
    EXPECT_EQ(s.ui->trackTitle, "kick");
    EXPECT_EQ(s.ui->panelVolume, 42);
    EXPECT_NE(s.Primary().ToRgba(), before);
    // The song is declared after the screen and so destroyed before it; clearing both pointers
    // leaves neither side holding the other during teardown.
    s.ui->SetSong(nullptr);
    song.SetScreen(nullptr);
}

}  // namespace
}  // namespace korvan
