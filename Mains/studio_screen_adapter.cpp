/*
 * Draws the studio's pages through one CSongUI and routes window messages by the page shown. A
 * paint presents the display, the recording studio page's input and timers go to the shell, and
 * the mixing, exit and menu pages use input objects owned here. Those objects and the effect panel
 * hooks exist only while a shell is attached; without one, input is left to default processing.
 * InitDisplay must open the display before a paint is answered.
 */
#include "Mains/studio_screen_adapter.h"

#include <SDL.h>

#include "Mains/studio_shell.h"
#include "platform/string_table.h"
#include "platform/window_messages.h"
#include "ui/graphics_file_entries.h"

namespace korvan {

namespace {

constexpr int kMsgLoadingMix = 460;
constexpr uint32_t kSplashSliceMs = 10;
constexpr uintptr_t kTooltipTimer = 5;

}  // namespace

CStudioScreenAdapter::CStudioScreenAdapter(CMainWindow& window,
                                           std::function<void(uint32_t ms)> splashWait)
    : window_(window) {
    songUI.SetWindow(&window);
    songUI.Hooks().wait = splashWait ? std::move(splashWait) : [this](uint32_t ms) {
        // The splash is on the window for the whole hold, and the window
        // keeps answering the window system meanwhile.
        const uint32_t end = SDL_GetTicks() + ms;
        display_.Present();
        // Testing the sign of the difference, not comparing the two counts, survives a wrap of the
        // 32-bit clock: end at 20 and the clock at 0xFFFFFFF6 give 30 ms left.
        while (int32_t(end - SDL_GetTicks()) > 0) {
            SDL_PumpEvents();
            display_.PresentIfDue();
            SDL_Delay(kSplashSliceMs);
        }
    };
}

CStudioScreenAdapter::~CStudioScreenAdapter() {
    // Detaching comes first, so the shell gives up its pointer to songUI and the input objects are
    // gone before the display closes.
    AttachShell(nullptr);
    ReleaseDisplay();
    if (waitCursor_) SDL_FreeCursor(waitCursor_);
    if (arrowCursor_) SDL_FreeCursor(arrowCursor_);
}

int CStudioScreenAdapter::InitDisplay() {
    // The flag records only that display_ is open. If songUI then reports an error the flag stays
    // set, so a retry skips Open and ReleaseDisplay still closes the display.
    if (!displayOpen_) {
        if (!display_.Open(window_.SdlWindow(), window_.ClientWidth(), window_.ClientHeight()))
            return CSongUI::errorNoDisplay;
        displayOpen_ = true;
    }
    return songUI.InitDisplay(display_);
}

void CStudioScreenAdapter::DrawMixingPage(bool help) {
    songUI.DrawMixingPage(help);
    // The page's picture covers the effect pad; it paints itself again.
    if (shell_) shell_->MixingPageDrawn();
}

int CStudioScreenAdapter::OpenDataFile() {
    return songUI.OpenDataFile();
}

int CStudioScreenAdapter::LoadGraphics() {
    return songUI.LoadGraphics();
}

int CStudioScreenAdapter::RestoreGraphics() {
    return songUI.RestoreGraphics();
}

void CStudioScreenAdapter::RestoreSplashIfLost() {
    if (CGraphicDD* splash = songUI.Picture(pictures::kSplash))
        splash->RestoreIfLost(songUI.offsetX, songUI.offsetY);
}

void CStudioScreenAdapter::ReleaseDisplay() {
    if (!displayOpen_) return;
    // The order matters: songUI's display objects go while the display they were set up on is
    // still open.
    songUI.ReleaseDisplay();
    display_.Close();
    displayOpen_ = false;
}

void CStudioScreenAdapter::ReleaseDataFile() {
    songUI.dataFile.Close();
}

CDisplay* CStudioScreenAdapter::Display() {
    return displayOpen_ ? &display_ : nullptr;
}

void CStudioScreenAdapter::SetPanel(int pan, int pitch, int volume, int tempo,
                                    const std::string& mixName, const std::string& trackName) {
    songUI.SetPanel(pan, pitch, volume, tempo, mixName, trackName);
}

void CStudioScreenAdapter::ShowLoadingTrack(const std::string&) {
    // inProgress decides between starting the loading text and moving it on, so callers just call
    // this once per track. Present shows the change without waiting for a paint message.
    if (songUI.inProgress)
        songUI.StepProgress();
    else
        songUI.StartProgress(kMsgLoadingMix);
    songUI.Present();
}

void CStudioScreenAdapter::SetWaitCursor(bool on) {
    // Binds to the member itself, so each cursor is created once, on first use, and a failed
    // creation is tried again at the next call.
    SDL_Cursor*& cursor = on ? waitCursor_ : arrowCursor_;
    if (!cursor)
        cursor = SDL_CreateSystemCursor(on ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    if (cursor) SDL_SetCursor(cursor);
}

bool CStudioScreenAdapter::ShowsMixingOrMenuPage() const {
    return songUI.ShowsMixingPage() || songUI.curPage == CSongUI::pageMenu;
}

// Any page other than the menu gives way to the mixing page without help. It goes through this
// class's DrawMixingPage, not songUI's, so that the shell hears of it and the effect pad is
// painted again.
void CStudioScreenAdapter::ResetPage() {
    if (songUI.curPage == CSongUI::pageMenu)
        songUI.DrawMenuPage();
    else
        DrawMixingPage(false);
    songUI.Present();
}

void CStudioScreenAdapter::RepaintMainWindow() {
    songUI.RedrawCurrentPage();
    // RedrawCurrentPage bypasses this class's DrawMixingPage, so the shell has to be told here as
    // well.
    if (songUI.ShowsMixingPage() && shell_) shell_->MixingPageDrawn();
    songUI.Present();
}

void CStudioScreenAdapter::ShowTooltip() {
    songUI.Tooltips().OnTimer(kTooltipTimer);
}

void CStudioScreenAdapter::AttachShell(CStudioShell* shell) {
    // The old shell lets go of songUI before shell_ changes, and the input objects built on it are
    // dropped before new ones are made. Passing null stops after this clean-up and empties the
    // hooks.
    if (shell_) shell_->SetSongUI(nullptr);
    shell_ = shell;
    menuInput_.reset();
    mixingInput_.reset();
    CSongUI::CHooks& hooks = songUI.Hooks();
    if (!shell) {
        hooks.createFxPanel = nullptr;
        hooks.destroyFxPanel = nullptr;
        mixingScreen_.SetMixingPageDrawn(nullptr);
        return;
    }
    shell->SetSongUI(&songUI);
    // The callbacks read shell_ when they run instead of capturing the shell, so they do nothing
    // once it is detached.
    hooks.createFxPanel = [this](const CRect& area) {
        if (shell_) shell_->CreateFxPanel(area, &songUI);
    };
    hooks.destroyFxPanel = [this] {
        if (shell_) shell_->DestroyFxPanel();
    };
    mixingScreen_.SetMixingPageDrawn([this] {
        if (shell_) shell_->MixingPageDrawn();
    });
    mixingInput_ = std::make_unique<CMixingInput>(*shell, mixingScreen_);
    menuInput_ = std::make_unique<CMenuPageInput>(*shell, mixingScreen_);
}

namespace {

// Paint and timer messages are missing on purpose: HandlePageMessage deals with paint beforehand,
// and passes timers on only for the recording studio page.
bool IsInputMessage(uint32_t message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_COMMAND:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONUP:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CStudioScreenAdapter::DropFile(const std::string& path, int x, int y) {
    // Without an attached shell there is no input object, and the drop is ignored.
    if (!mixingInput_) return;
    // The recording studio page takes no files; the menu page takes a mix.
    switch (songUI.curPage) {
        case CSongUI::pageMixing:
        case 2:
        case CSongUI::pageExit:
        case CSongUI::pageMenu:
            // Drops on the menu page go to the mixing input too, not to menuInput_.
            mixingInput_->OnDropFile(path, x, y);
            break;
        default:
            break;
    }
}

LRESULT CStudioScreenAdapter::HandlePageMessage(uint32_t message, WPARAM wParam, LPARAM lParam,
                                                bool& handled) {
    handled = false;
    if (message == WM_PAINT) {
        // The pages are drawn into the primary surface as they change; a
        // paint puts it on the window again, changed or not (the window
        // system may have lost the window's pixels: minimised, covered).
        if (displayOpen_) {
            display_.Present();
            handled = true;
        }
        return 0;
    }
    // Here the shell decides whether the message was handled. With no shell attached the code
    // falls through and returns with handled false.
    if (songUI.curPage == CSongUI::pageStudio && shell_ &&
        (IsInputMessage(message) || message == WM_TIMER)) {
        handled = shell_->StudioPageMessage(message, wParam, lParam);
        return 0;
    }
    // AttachShell makes and drops both input objects together, so this test also covers menuInput_
    // below.
    if (!IsInputMessage(message) || !mixingInput_) return 0;
    switch (songUI.curPage) {
        case CSongUI::pageMixing:
        case 2:
        case CSongUI::pageExit:
            // Input on these pages counts as handled whatever the input object returns, so it does
            // not reach default processing.
            handled = true;
            return mixingInput_->HandleMessage(message, wParam, lParam);
        case CSongUI::pageMenu:
            handled = true;
            return menuInput_->HandleMessage(message, wParam, lParam);
        default:
            return 0;
    }
}

std::unique_ptr<CStudioScreen> MakeStudioScreenAdapter(
    CMainWindow& window, std::function<void(uint32_t ms)> splashWait) {
    return std::make_unique<CStudioScreenAdapter>(window, std::move(splashWait));
}

}  // namespace korvan
