// The screen object: the display, the graphics data file and every picture
// of the interface; the page shown; the panel texts, pad lights, lamps and
// meters; the hit tests the input code asks. One instance, placed in the
// user-interface pool. The song draws through its CSongScreen side.
// User-interface thread.
//
// Start-up order: construct (with the Drivers folder), SetWindow,
// InitDisplay(display), OpenDataFile, LoadGraphics (shows the splash), then
// draw a page. After a lost display call RestoreGraphics.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/serial_object.h"
#include "Engine/song_screen.h"
#include "platform/display_surface.h"
#include "platform/text_font.h"
#include "platform/v_global.h"
#include "ui/graphic_dd.h"
#include "ui/graphics_file.h"
#include "ui/graphics_file_entries.h"
#include "ui/screen_layout.h"
#include "ui/tooltips.h"

namespace korvan {

class CMainWindow;
class CSong;

class CSongUI : public CObject, public CSongScreen, public CPoolPlaced {
    KORVAN_DECLARE_SERIAL(CSongUI)

  public:
    // Pages.
    static constexpr int16_t pageMixing = 0;
    static constexpr int16_t pageExit = 3;
    static constexpr int16_t pageStudio = 4;
    static constexpr int16_t pageMenu = 6;
    static constexpr int16_t pageNone = 7;
    static constexpr int16_t pageAfterTrackDialog = 9;

    // InitDisplay, OpenDataFile and LoadGraphics: 0 or one of these.
    enum Error : int {
        errorNone = 0,
        errorUnsupportedDepth = 170,  // a 32-bit display: the caller ends with exit code 1
        errorPrimary = 1,
        errorNoDisplay = 2,
        errorDataFileOpen = 101,
        errorDataFileShared = 237,
        errorDataFileDirectory = 111,
        errorPictureLoad = 3,
    };

    static constexpr int kPads = pictures::kPadCount;
    static constexpr int kMeterSegments = pictures::kMeterSegmentCount;
    static constexpr uint32_t kSplashHoldMs = 3000;
    static constexpr int kProgressDots = 19;
    static constexpr int kMeterStep = 3276;

    // What the screen asks of the parts above it.
    struct CHooks {
        // Makes and shows the real-time effect panel in `area` (screen
        // coordinates) the first time the mixing page is drawn; destroys it.
        std::function<void(const CRect& area)> createFxPanel;
        std::function<void()> destroyFxPanel;
        // The audio engine cannot switch effects now.
        std::function<bool()> audioBusy;
        // Waits while the splash is held (tests make it return at once).
        std::function<void(uint32_t ms)> wait;
    };

    // `driversFolder` holds the data files and font.fsf; empty: the program
    // folder's "Drivers".
    explicit CSongUI(const std::string& driversFolder = "");
    ~CSongUI() override;
    CSongUI(const CSongUI&) = delete;
    CSongUI& operator=(const CSongUI&) = delete;

    void SetWindow(CMainWindow* w);
    void SetSong(CSong* s) { song = s; }
    CHooks& Hooks() { return hooks; }

    // ---- display and pictures ----
    int InitDisplay(CDisplay& display);
    int OpenDataFile();
    int LoadGraphics();
    // 1 when the primary and every lost picture were restored (and the page
    // drawn again), 0 otherwise.
    int RestoreGraphics();
    void ReleaseDisplay();

    // ---- pages ----
    void DrawMixingPage(bool help);
    void DrawExitPage(bool help);
    void DrawStudioPage(bool help);
    void DrawMenuPage();
    void RedrawCurrentPage();
    // Puts the primary surface on the window (at most once a refresh).
    void Present();

    // ---- progress on the title line ----
    void StartProgress(int stringId);
    void StepProgress();
    void EndProgress();

    // ---- panel ----
    void SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                  const std::string& trackName);
    void DrawPanel();
    void ShowMixName(const std::string& name);
    void ShowStatus(const std::string& text);
    void ShowTrackLine(const std::string& text);
    void ShowFxLine(const std::string& trackName);
    // What the track line says when no track is shown.
    std::string NoTrackTitle() const;

    // ---- lights, lamps, meters ----
    void ReleaseTransportButton(int button);
    void ShowLevelCount(int n);
    void SelectFxSlot(int slot);
    // A pad's light state (6 to 9 for a pad that is not playing), drawn at
    // once on the mixing page.
    void SetPadLight(int pad, int state);
    // Pressed looks: the six track controls, the menu page's seven buttons
    // with its help (7) and quit (8), and the exit page's lit button (-1 none).
    void ShowTrackControlPressed(int control, bool pressed);
    void ShowMenuButtonPressed(int button, bool pressed);
    // The studio page's six buttons (0 to 5), help (6) and quit (7), lit or normal.
    void ShowStudioButtonLit(int button, bool lit);
    void HighlightExitButton(int button);
    // The light state a state word shows and the picture set it selects.
    static int PictureSetOf(int padLight);

    // ---- CSongScreen ----
    void ShowSongStates(const CScene& live) override;
    void UpdatePadLights() override;
    void RedrawAllLights() override;
    void LightTransportButton(int button) override;
    void ShowPosition(int beat, int bar) override;
    void UpdateMeters(int left, int right) override;
    void ShowTrack(const CTrk* track) override;
    void ShowTempo(int bpm) override;
    void ShowPan(int pan) override;
    void ShowVolume(int volume) override;
    void ShowPitch(int pitch) override;
    bool LeftKnobShowsTempo() const override { return leftKnobMode == 1; }
    bool ShowsCurrentTrack() const override;
    void RefreshPanel() override;
    bool ShowsMixingPage() const override;
    void RedrawMixingPage() override;
    void PreloadPictures() override;

    // ---- hit tests (screen coordinates) ----
    enum class CControl : uint8_t {
        none,
        pad,           // index 0 to 15
        transport,     // stop, play, record, open, save, export
        trackControl,  // load, delete, left knob left/right, right knob down/up
        leftMode,
        rightMode,
        fxSlot,  // 0 to 11
        fxPanel,
        help,
        quit,
        menuButton,    // 0 to 6
        exitButton,    // 0 to 1
        studioButton,  // 0 to 5
    };
    struct CControlRect {
        CControl control = CControl::none;
        int index = 0;
        CRect rect;
    };
    struct CHit {
        CControl control = CControl::none;
        int index = -1;
        bool operator==(const CHit&) const = default;
    };
    // The controls of `page` with their screen rectangles, in hit-test order.
    std::vector<CControlRect> ControlRects(int page) const;
    CHit HitTest(int page, int x, int y) const;
    int HitPad(int x, int y) const;
    int HitTransport(int x, int y) const;
    int HitTrackControl(int x, int y) const;
    // 0 left, 1 right, -1 neither.
    int HitModeArea(int x, int y) const;
    int HitFxSlot(int x, int y) const;
    bool HitHelp(int x, int y) const;
    bool HitQuit(int x, int y) const;
    int HitMenuButton(int x, int y) const;
    int HitExitButton(int x, int y) const;
    int HitStudioButton(int x, int y) const;
    // The screen rectangle of control `index` of kind `control` on `page`;
    // false when the page has no such control.
    bool ControlRect(int page, CControl control, int index, CRect& rect) const;

    // ---- tooltips ----
    struct CTooltipHit {
        int id = CTooltips::kNoTooltip;
        std::string text;
        CRect anchor;
        bool hasAnchor = false;
    };
    // The tooltip of the control under (x, y) on the current page; false
    // when there is none.
    bool TooltipHitTest(int x, int y, CTooltipHit& hit) const;
    CTooltips& Tooltips() { return tooltips; }
    // The exit page's buttons light while the mouse is over them.
    void TrackExitButtons(int x, int y);

    // ---- access ----
    CGraphicDD* Picture(int entryNumber) const;
    CDisplay* Display() const { return display; }
    const CTextFont& Font() const { return font; }
    CRect TextArea(int area) const;
    static std::string PanText(int pan);

    void Dump(std::ostream& out) const override;

    // ---- state ----
    CMainWindow* window = nullptr;
    int32_t offsetX = 0, offsetY = 0;
    int16_t curPage = pageNone;
    int16_t prevPage = pageNone;
    int16_t depth = 8;
    int32_t paletteMode = 0;
    int32_t is565 = 0;
    int32_t canStretch = 0;
    CGraphicsFile dataFile;
    std::array<CRect, layout::kTextAreaCount> textAreas{};
    int32_t panelPan = 63, panelPitch = 0, panelVolume = 75, panelTempo = 120;
    std::string mixTitle, trackTitle;
    int16_t leftKnobMode = 1, rightKnobMode = 0;
    std::array<int16_t, kPads> padLight{};
    std::array<int16_t, kPads> prevPadLight{};
    std::array<int16_t, 2> ringActive{}, prevRingActive{};
    std::array<int16_t, pictures::kIndicatorCount> indicator{}, prevIndicator{};
    int32_t meterLit[2][kMeterSegments] = {};
    int32_t pressedButton = -1, pressedPad = 99, pressedKnob = 99;
    int32_t pressX = 0, pressY = 0, pressValue = 0;
    int32_t fontHeight = 16;
    std::string fontFace = "Arial";
    std::string statusWords[2] = {"LOADING", "MIX1"};
    bool fxPanelMade = false;
    bool mixingHelpShown = false;
    int shownBeat = 0, shownBar = 0;
    int progressId = 0, progressDots = 0;
    bool inProgress = false;

  private:
    std::string DataFilePath(int forDepth) const;
    std::unique_ptr<CGraphicDD> MakePicture(uint32_t entryNumber, int videoMemory);
    void DrawPicture(int entryNumber);
    void DrawText(int area, const std::string& text);
    void DrawLeftValue();
    void DrawRightValue();
    bool OnMixingPage() const;
    bool OnMeterPage() const;
    void ClearMeterState();
    void DrawPad(int pad);
    void DrawRingLamps(int ring);
    void DrawIndicator(int i);
    void DrawMeterSegment(int meter, int segment);
    void ComputeLayout();
    const CGraphicDD* ControlPicture(int entryNumber) const;

    std::string driversFolder;
    CDisplay* display = nullptr;
    CSong* song = nullptr;
    CHooks hooks;
    CTextFont font;
    CTooltips tooltips;
    // Indexed by entry number; 0 is unused.
    std::array<std::unique_ptr<CGraphicDD>, pictures::kEntryCount + 1> picture;
};

}  // namespace korvan
