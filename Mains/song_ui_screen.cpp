/*
 * Opens the display on the main window, lets one CSongUI draw on it and forwards calls to that
 * object. InitDisplay has to succeed in opening the display first: until then Display returns null
 * and paint messages are left to default processing. ReleaseDisplay undoes this and permits
 * another InitDisplay. WM_PAINT is the one message answered here.
 */
#include "Mains/song_ui_screen.h"

#include <SDL.h>

#include "platform/string_table.h"
#include "platform/window_messages.h"
#include "ui/graphics_file_entries.h"

namespace korvan {

namespace {

constexpr int kMsgLoadingMix = 460;
constexpr uint32_t kSplashSliceMs = 10;
constexpr uintptr_t kTooltipTimer = 5;

}  // namespace

CSongUIScreen::CSongUIScreen(CMainWindow& window, std::function<void(uint32_t ms)> splashWait)
    : window_(window) {
    songUI.SetWindow(&window);
    songUI.Hooks().wait = splashWait ? std::move(splashWait) : [this](uint32_t ms) {
        // The splash is on the window for the whole hold, and the window
        // keeps answering the window system meanwhile.
        const uint32_t end = SDL_GetTicks() + ms;
        display_.Present();
        // The signed difference stays right when the 32-bit tick count wraps: with end at 5 and
        // the clock at 0xFFFFFFFB it is 10, so the wait goes on.
        while (int32_t(end - SDL_GetTicks()) > 0) {
            SDL_PumpEvents();
            display_.PresentIfDue();
            SDL_Delay(kSplashSliceMs);
        }
    };
}

CSongUIScreen::~CSongUIScreen() {
    ReleaseDisplay();
    if (waitCursor_) SDL_FreeCursor(waitCursor_);
    if (arrowCursor_) SDL_FreeCursor(arrowCursor_);
}

int CSongUIScreen::InitDisplay() {
    // A repeated call keeps the open display and only sets up songUI on it again.
    if (!displayOpen_) {
        if (!display_.Open(window_.SdlWindow(), window_.ClientWidth(), window_.ClientHeight()))
            return CSongUI::errorNoDisplay;
        displayOpen_ = true;
    }
    return songUI.InitDisplay(display_);
}

int CSongUIScreen::OpenDataFile() {
    return songUI.OpenDataFile();
}

int CSongUIScreen::LoadGraphics() {
    return songUI.LoadGraphics();
}

int CSongUIScreen::RestoreGraphics() {
    return songUI.RestoreGraphics();
}

void CSongUIScreen::RestoreSplashIfLost() {
    if (CGraphicDD* splash = songUI.Picture(pictures::kSplash))
        splash->RestoreIfLost(songUI.offsetX, songUI.offsetY);
}

void CSongUIScreen::ReleaseDisplay() {
    if (!displayOpen_) return;
    // songUI releases its display objects while display_ is still open; the cleared flag lets a
    // later InitDisplay open it anew.
    songUI.ReleaseDisplay();
    display_.Close();
    displayOpen_ = false;
}

void CSongUIScreen::ReleaseDataFile() {
    songUI.dataFile.Close();
}

CDisplay* CSongUIScreen::Display() {
    return displayOpen_ ? &display_ : nullptr;
}

void CSongUIScreen::SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                             const std::string& trackName) {
    songUI.SetPanel(pan, pitch, volume, tempo, mixName, trackName);
}

void CSongUIScreen::ShowLoadingTrack(const std::string&) {
    // The call that finds no progress running starts it; one that finds it running advances it.
    // The track's name is not shown.
    if (songUI.inProgress)
        songUI.StepProgress();
    else
        songUI.StartProgress(kMsgLoadingMix);
    songUI.Present();
}

void CSongUIScreen::SetWaitCursor(bool on) {
    // A reference to the member, so the cursor made on first use is kept for later calls until the
    // destructor frees it.
    SDL_Cursor*& cursor = on ? waitCursor_ : arrowCursor_;
    if (!cursor)
        cursor = SDL_CreateSystemCursor(on ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    if (cursor) SDL_SetCursor(cursor);
}

void CSongUIScreen::ShowTooltip() {
    songUI.Tooltips().OnTimer(kTooltipTimer);
}

LRESULT CSongUIScreen::HandlePageMessage(uint32_t message, WPARAM, LPARAM, bool& handled) {
    handled = false;
    if (message == WM_PAINT && displayOpen_) {
        songUI.Present();
        handled = true;
    }
    return 0;
}

std::unique_ptr<CStudioScreen> MakeSongUIScreen(CMainWindow& window,
                                                std::function<void(uint32_t ms)> splashWait) {
    return std::make_unique<CSongUIScreen>(window, std::move(splashWait));
}

}  // namespace korvan
