// The screen object's life: construction, display set-up, the data file,
// loading and restoring the pictures, and the pages.
#include "ui/song_ui.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"
#include "platform/window_messages.h"
#include "ui/font_settings.h"

namespace korvan {

// Brings the 640 x 480 design up on a display and paints its pages. InitDisplay settles the depth,
// which picks the data file that OpenDataFile reads; LoadGraphics then fills the picture array
// from that file, and the page methods draw out of the array, shifted by the centring offsets. The
// page methods share curPage and prevPage: drawing a page first moves curPage into prevPage, so
// drawing the same page twice leaves both equal. They do not call Present themselves; the caller
// puts the result on the window.
KORVAN_IMPLEMENT_SERIAL(CSongUI, CObject, 9)

namespace P = pictures;

namespace {
uint32_t NowMs() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days. Unsigned
    // subtraction of two readings still gives the right elapsed time across a wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

CSongUI::CSongUI(const std::string& folder)
    : driversFolder(folder.empty() ? JoinPath(ProgDir(), "Drivers") : folder) {
    // 6 is a light state of a pad that is not playing; filling both arrays alike starts them with
    // no difference between shown and wanted lights.
    padLight.fill(6);
    prevPadLight.fill(6);
    mixTitle = LoadStringById(229);
    trackTitle = LoadStringById(224);
    // No display is set yet, so this gives offsets of 0 and the unshifted text areas; InitDisplay
    // computes them again once the primary exists.
    ComputeLayout();
    CFontSettings settings;
    const std::string path = JoinPath(driversFolder, "font.fsf");
    settings.Load(ResolvePath(path).value_or(path));
    fontHeight = settings.fontHeight;
    fontFace = settings.fontFace;
    font.Create(fontFace, fontHeight);
}

// Tooltips go first because they were given pointers to the font and to the pattern picture's
// surface. Pictures are dropped before the data file closes because each was made with a pointer
// to it.
CSongUI::~CSongUI() {
    tooltips.Hide();
    if (fxPanelMade && hooks.destroyFxPanel) hooks.destroyFxPanel();
    font.Release();
    for (auto& p : picture) p.reset();
    dataFile.Close();
}

void CSongUI::SetWindow(CMainWindow* w) {
    window = w;
    // Binds with no pattern surface, so a call after LoadGraphics would take the tooltip pattern
    // away again.
    tooltips.Bind(window, display, &font, nullptr);
}

void CSongUI::ComputeLayout() {
    const CSurface* primary = display ? display->Primary() : nullptr;
    const int clientWidth = primary ? primary->Width() : layout::kDesignWidth;
    const int clientHeight = primary ? primary->Height() : layout::kDesignHeight;
    // On an 800 x 600 primary the offsets are (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60, so
    // the title line moves from 230, 13 to 310, 73. A primary no larger than the design gets 0,
    // never a negative offset.
    offsetX = layout::CentringOffset(clientWidth, layout::kDesignWidth);
    offsetY = layout::CentringOffset(clientHeight, layout::kDesignHeight);
    for (int i = 0; i < layout::kTextAreaCount; ++i)
        textAreas[size_t(i)] = layout::Shifted(layout::kTextAreas[i], offsetX, offsetY);
}

CRect CSongUI::TextArea(int area) const {
    // No range check: `area` must be a layout::TextArea value, 0 to 6.
    return textAreas[size_t(area)];
}

std::string CSongUI::DataFilePath(int forDepth) const {
    // Any depth other than 16 or 24 selects the 8-bit file.
    const char* name = forDepth == 16   ? "korpal16.mdf"
                       : forDepth == 24 ? "korpal24.mdf"
                                        : "korpal8.mdf";
    const std::string path = JoinPath(driversFolder, name);
    return ResolvePath(path).value_or(path);
}

// Must run before OpenDataFile, since the depth chosen here names the file. paletteMode becomes 1
// when the 8-bit pictures are used on a display that is not itself 8-bit.
int CSongUI::InitDisplay(CDisplay& d) {
    display = &d;
    const CDisplayMode mode = d.Mode();
    // A file reported in use counts as there: the depth stays, and opening
    // the data file then says so, instead of falling back on the 8-bit file.
    auto canOpen = [this](int forDepth) {
        CGraphicsFile probe;
        if (probe.Open(DataFilePath(forDepth)) == 1) return true;
        return probe.LastOpenError() == CGraphicsFile::openErrorSharingViolation;
    };
    paletteMode = 0;
    is565 = 0;
    switch (mode.bitsPerPixel) {
        case 8:
            depth = 8;
            break;
        case 16:
        case 24:
            if (canOpen(mode.bitsPerPixel)) {
                depth = int16_t(mode.bitsPerPixel);
                // A green mask of 0x7E0 is six bits, 5 to 10, which marks 5:6:5; any other 16-bit
                // layout is treated as 5:5:5.
                is565 = mode.bitsPerPixel == 16 && mode.greenMask == 0x7E0 ? 1 : 0;
            } else {
                depth = 8;
                paletteMode = 1;
            }
            break;
        case 32:
            ShowErrorById(170);
            return errorUnsupportedDepth;
        default:
            depth = 8;
            paletteMode = 1;
            break;
    }
    // The renderer scales the presented picture to any window.
    canStretch = 1;
    if (paletteMode) d.SetReportedDepth(8);
    // The format follows the depth of the chosen file, not the display mode: a 16-bit display
    // without its file gets an indexed8 primary.
    const CPixelFormat format = depth == 8    ? CPixelFormat::indexed8
                                : depth == 24 ? CPixelFormat::bgr24
                                : is565       ? CPixelFormat::rgb565
                                              : CPixelFormat::rgb555;
    if (!d.CreatePrimary(format) || !d.Primary()) return errorPrimary;
    ComputeLayout();
    tooltips.Bind(window, display, &font, nullptr);
    return errorNone;
}

// The tooltips let go of the display before the pointer is cleared. Afterwards LoadGraphics
// returns errorNoDisplay and RestoreGraphics returns 0 until InitDisplay runs again.
void CSongUI::ReleaseDisplay() {
    tooltips.Hide();
    tooltips.Bind(window, nullptr, &font, nullptr);
    display = nullptr;
}

int CSongUI::OpenDataFile() {
    // The string ids shown on failure equal the error codes returned: 237, 101 and 111.
    if (!dataFile.Open(DataFilePath(depth))) {
        if (dataFile.LastOpenError() == CGraphicsFile::openErrorSharingViolation) {
            ShowErrorById(237);
            return errorDataFileShared;
        }
        ShowErrorById(101);
        return errorDataFileOpen;
    }
    if (!dataFile.ReadHeaderAndDirectory()) {
        dataFile.Close();
        ShowErrorById(111);
        return errorDataFileDirectory;
    }
    return errorNone;
}

std::unique_ptr<CGraphicDD> CSongUI::MakePicture(uint32_t n, int videoMemory) {
    auto p = std::make_unique<CGraphicDD>(&dataFile, display, n, videoMemory, 1);
    p->convert565 = is565;
    return p;
}

// Needs the data file open. A failure stops the loading at once; pictures loaded before it stay in
// the array, and the failed entry of the main loop is left null, which Picture and DrawPicture
// accept.
int CSongUI::LoadGraphics() {
    if (!display || !display->Primary()) return errorNoDisplay;
    const int videoMemory = GetProcessSettings().useVideoRam ? 1 : 0;
    // The splash first, from system memory, with its colours as the palette.
    picture[P::kSplash] = MakePicture(P::kSplash, 0);
    if (!picture[P::kSplash]->Load(offsetX, offsetY, depth == 8 ? 1 : 0)) return errorPictureLoad;
    picture[P::kSplash]->Draw(offsetX, offsetY);
    Present();
    const uint32_t splashShown = NowMs();

    // Then every group in its load order: entries 10 onwards, then the page
    // backgrounds.
    std::vector<int> order;
    for (int n = P::kPads; n <= P::kLastScreenPicture; ++n) order.push_back(n);
    for (int n : P::kPageBackgrounds) order.push_back(n);
    for (int n : order) {
        picture[size_t(n)] = MakePicture(uint32_t(n), videoMemory);
        if (!picture[size_t(n)]->Load(offsetX, offsetY, 0)) {
            picture[size_t(n)].reset();
            return errorPictureLoad;
        }
    }
    // The tooltip pattern is not one of the screen's controls; without it
    // tooltips are plainly filled.
    auto pattern = MakePicture(P::kTooltipPattern, 0);
    if (pattern->Load(0, 0, 0)) picture[P::kTooltipPattern] = std::move(pattern);
    tooltips.Bind(window, display, &font,
                  picture[P::kTooltipPattern] ? picture[P::kTooltipPattern]->Surface() : nullptr);

    // Loading time counts towards the hold: if the pictures took 1200 ms, 1800 ms are still
    // waited; at 3000 ms or more there is no wait.
    const uint32_t held = NowMs() - splashShown;
    if (held < kSplashHoldMs) {
        if (hooks.wait)
            hooks.wait(kSplashHoldMs - held);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kSplashHoldMs - held));
    }
    return errorNone;
}

int CSongUI::RestoreGraphics() {
    if (!display || !display->Primary()) return 0;
    CSurface& primary = *display->Primary();
    if (primary.IsLost()) {
        const SurfaceResult r = primary.Restore();
        if (r != surfaceOk) {
            ShowInfo(FormatText("Error restoring primary: %d", int(r)));
            return 0;
        }
    }
    // Without the mixing page picture, loading has not got far enough for a page to be redrawn.
    if (!picture[P::kMixingPage]) return 0;
    int ok = 1;
    // The loop goes on after a failure so that the remaining pictures still get restored; the
    // result is then 0, though the page is redrawn all the same.
    for (auto& p : picture)
        if (p && !p->RestoreIfLost(offsetX, offsetY)) ok = 0;
    if (depth == 8 && picture[P::kSplash]) picture[P::kSplash]->ReapplyPalette();
    // A restored primary holds nothing: the page is drawn again.
    tooltips.Hide();
    RedrawCurrentPage();
    return ok;
}

CGraphicDD* CSongUI::Picture(int n) const {
    // Entry numbers start at 1, so 0 is refused. A valid number can still give null when its
    // picture was not loaded.
    if (n <= 0 || n > P::kEntryCount) return nullptr;
    return picture[size_t(n)].get();
}

const CGraphicDD* CSongUI::ControlPicture(int n) const {
    return Picture(n);
}

void CSongUI::DrawPicture(int n) {
    if (CGraphicDD* p = Picture(n)) p->Draw(offsetX, offsetY);
}

void CSongUI::Present() {
    if (display && display->IsOpen()) display->PresentIfDue();
}

// ---- pages ----------------------------------------------------------------

void CSongUI::DrawMixingPage(bool help) {
    // The background is drawn first because it covers everything; lights, lamps, buttons and panel
    // texts then go on top of it.
    prevPage = curPage;
    curPage = pageMixing;
    mixingHelpShown = help;
    DrawPicture(help ? P::kMixingHelpPage : P::kMixingPage);
    // While the song plays, play (1) is lit and stop (0) released; record (2) is lit only when the
    // transport has kRecordPerformance set.
    if (!help && song && song->playing) {
        LightTransportButton(1);
        if (song->transport & CSong::kRecordPerformance)
            LightTransportButton(2);
        else
            ReleaseTransportButton(2);
        ReleaseTransportButton(0);
    }
    RedrawAllLights();
    // The background shows no position; the lamps last shown come back.
    if (shownBeat > 0) {
        const int bar = shownBar;
        ShowPosition(shownBeat, bar > 0 ? bar : 0);
    }
    DrawPicture(help ? P::kHelpQuitPressed : P::kHelpQuit);
    DrawPicture(P::kHelpQuit + 1);
    ClearMeterState();
    DrawPanel();
    if (help) return;
    if (!fxPanelMade) {
        // Set before the hook runs and even when there is no hook, so the panel gets one chance
        // only: createFxPanel must be in place before the first mixing page drawn without help.
        fxPanelMade = true;
        if (hooks.createFxPanel)
            hooks.createFxPanel(layout::Shifted(layout::kFxPanelArea, offsetX, offsetY));
    }
    SelectFxSlot(FxPresets().currentPreset);
}

void CSongUI::DrawExitPage(bool help) {
    prevPage = curPage;
    curPage = pageExit;
    if (!help && display && display->Primary()) {
        CSurface& primary = *display->Primary();
        const CRect all{0, 0, primary.Width() + 2, primary.Height() + 2};
        primary.Fill(
            &all, primary.Format() == CPixelFormat::indexed8 ? 0 : PackPixel(primary.Format(), {}));
    }
    DrawPicture(help ? P::kExitHelpPage : P::kExitPage);
    // Exit button pictures come in pairs; this draws the second of each, at kExitButtons + 1 and +
    // 3.
    for (int i = 0; i < P::kExitButtonCount; ++i) DrawPicture(P::kExitButtons + 2 * i + 1);
}

void CSongUI::DrawStudioPage(bool help) {
    prevPage = curPage;
    curPage = pageStudio;
    DrawPicture(help ? P::kStudioHelpPage : P::kStudioPage);
    for (int i = 0; i < P::kStudioButtonCount; ++i) DrawPicture(P::kStudioButtons + i);
    DrawPicture(help ? P::kHelpQuitPressed : P::kHelpQuit);
    DrawPicture(P::kHelpQuit + 1);
    ClearMeterState();
}

void CSongUI::DrawMenuPage() {
    prevPage = curPage;
    curPage = pageMenu;
    DrawPicture(P::kMenuPage);
    for (int i = 0; i < P::kMenuButtonCount; ++i) DrawPicture(P::kMenuButtons + i);
    DrawPicture(P::kHelpQuitPressed);
    DrawPicture(P::kHelpQuit + 1);
    bool anyTrack = false;
    // With no song the mix counts as empty; one filled slot is enough for the filled picture.
    if (song)
        for (int i = 0; i < CSong::kSlots; ++i) anyTrack = anyTrack || !song->IsSlotEmpty(i);
    DrawPicture(anyTrack ? P::kFilledMix : P::kEmptyMix);
    DrawText(layout::statusLine, mixTitle);
}

// Only the mixing page keeps its help version; exit and studio come back without it. Page 5 draws
// nothing. Other values, pageNone included, fall to the mixing page, which also sets curPage to
// pageMixing.
void CSongUI::RedrawCurrentPage() {
    switch (curPage) {
        case 3:
            DrawExitPage(false);
            break;
        case 4:
            DrawStudioPage(false);
            break;
        case 5:
            break;
        case 6:
            DrawMenuPage();
            break;
        default:
            DrawMixingPage(curPage == pageMixing && mixingHelpShown);
            break;
    }
}

bool CSongUI::OnMixingPage() const {
    // Pages 1, 2 and pageAfterTrackDialog count as the mixing page too, so comparing curPage with
    // pageMixing alone would miss them.
    return curPage == pageMixing || curPage == 1 || curPage == 2 || curPage == pageAfterTrackDialog;
}

bool CSongUI::OnMeterPage() const {
    return OnMixingPage() || curPage == pageStudio;
}

bool CSongUI::ShowsMixingPage() const {
    return OnMixingPage();
}

void CSongUI::RedrawMixingPage() {
    // Draws whatever page is up and makes the mixing page current; ShowsMixingPage tells
    // beforehand whether it is the one shown.
    DrawMixingPage(mixingHelpShown);
}

void CSongUI::PreloadPictures() {
    // Every picture is in memory from LoadGraphics on; the font is made at
    // construction. Measuring once makes its glyph cache ready.
    int w = 0, h = 0;
    font.Measure("0123456789 BPM", w, h);
}

void CSongUI::Dump(std::ostream& out) const {
    out << "CSongUI page " << curPage << " (before " << prevPage << ") depth " << depth
        << " offsets " << offsetX << ", " << offsetY << (paletteMode ? " palette mode" : "")
        << (is565 ? " 5:6:5" : "") << "\n";
}

}  // namespace korvan
