#include "Mains/window_procedure.h"

#include "Engine/edit_history.h"
#include "Engine/song.h"
#include "Mains/korvan_app.h"
#include "Mains/studio_shell.h"
#include "platform/display_surface.h"
#include "platform/message_box.h"
#include "platform/process_settings.h"
#include "platform/wave_input.h"

namespace korvan {

namespace {

const char kRestoreFailed[] = "Error restoring graphics.";

LRESULT Default(CKorvanApp& app, uint32_t message, WPARAM wParam, LPARAM lParam) {
    CMainWindow* window = app.MainWindow();
    return window ? window->DefWindowProc(message, wParam, lParam) : 0;
}

void OnActivateApp(CKorvanApp& app, bool active) {
    if (active) {
        if (!GetProcessSettings().songLoaded || !app.SongUI()) return;
        CMainWindow* window = app.MainWindow();
        window->ShowRestored();
        app.SongUI()->RestoreGraphics();
        app.RedrawPage(true);
        app.SongUI()->RestoreSplashIfLost();
        window->ShowRestored();
        return;
    }
    // Losing the activation stops playback whether or not a song is loaded; only the restore above
    // depends on one.
    app.StopPlayback();
}

LRESULT OnPowerBroadcast(CKorvanApp& app, WPARAM event) {
    if (!GetProcessSettings().songLoaded) return 0;
    switch (event) {
        // The nonzero answer grants the query. PBT_APMSUSPEND stops playback again because a
        // suspend can arrive without a query before it.
        case PBT_APMQUERYSUSPEND:
            app.StopPlayback();
            return 1;
        case PBT_APMSUSPEND:
            app.StopPlayback();
            return 0;
        case PBT_APMRESUMECRITICAL:
        case PBT_APMRESUMESUSPEND:
            if (CStudioScreen* screen = app.SongUI()) {
                app.MainWindow()->ShowRestored();
                // A failed restore only shows the message; the splash and redraw steps still run.
                if (!screen->RestoreGraphics()) ShowInfo(kRestoreFailed);
                screen->RestoreSplashIfLost();
                app.RedrawPage(false);
            }
            return 0;
        default:
            return 0;
    }
}

LRESULT RouteToPage(CKorvanApp& app, uint32_t message, WPARAM wParam, LPARAM lParam) {
    CStudioScreen* screen = app.SongUI();
    // Until uiReady is set and a screen exists, input and paint go to the default procedure, so no
    // page handler is called too early.
    if (!GetProcessSettings().uiReady || !screen) return Default(app, message, wParam, lParam);
    switch (screen->CurPage()) {
        case CStudioScreen::pageMixing:
        case 2:
        case CStudioScreen::pageExit:
        case CStudioScreen::pageStudio:
        case CStudioScreen::pageMenu: {
            bool handled = false;
            const LRESULT result = screen->HandlePageMessage(message, wParam, lParam, handled);
            if (handled) return result;
            // A paint nobody drew still shows the picture as it stands.
            if (message == WM_PAINT)
                if (CDisplay* display = screen->Display()) display->Present();
            return Default(app, message, wParam, lParam);
        }
        default:
            // A page number outside the cases above tears the studio down, so a new page needs its
            // own case here.
            app.Teardown();
            return 0;
    }
}

// Input that ends a knob gesture: the next knob move is a step of its own.
bool EndsGesture(uint32_t message) {
    return message == WM_LBUTTONUP || message == WM_KEYUP || message == WM_SYSKEYUP;
}

// A page message or a drop, with the edit history told what it changed.
template <typename Handle>
LRESULT WithEditHistory(CKorvanApp& app, uint32_t message, Handle handle) {
    CEditHistory* edits = GetProcessSettings().uiReady ? app.Edits() : nullptr;
    if (edits) edits->Absorb();
    const LRESULT result = handle();
    // The handler may have ended the run.
    if (edits && !app.TornDown()) edits->Notice(EndsGesture(message));
    return result;
}

LRESULT OnDropFiles(CKorvanApp& app, WPARAM drop, LPARAM point) {
    CMainWindow* window = app.MainWindow();
    const std::string path = window ? window->TakeDroppedFile(drop) : std::string();
    CStudioScreen* screen = app.SongUI();
    if (path.empty() || !screen || !GetProcessSettings().uiReady) return 0;
    return WithEditHistory(app, WM_DROPFILES, [&] {
        screen->DropFile(path, PointParamX(point), PointParamY(point));
        return LRESULT(0);
    });
}

}  // namespace

bool IsPageMessage(uint32_t message) {
    switch (message) {
        case WM_PAINT:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_COMMAND:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_TIMER:
            return true;
        default:
            return false;
    }
}

LRESULT TopWindowProc(CKorvanApp& app, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == app.InitMessage() && message != 0) {
        // The studio did not start: the process says so in its exit code.
        if (!app.HandleInitMessage() && app.MainWindow()) app.MainWindow()->PostQuitMessage(1);
        return 0;
    }
    switch (message) {
        case WM_CREATE:
            app.RegisterInitMessage();
            return Default(app, message, wParam, lParam);
        case WM_ACTIVATE:
            if (app.MainWindow()) app.MainWindow()->ShowRestored();
            // The file boxes are dialogs of the studio window and are centred
            // by the dialog host, so nothing else needs moving here.
            return Default(app, message, wParam, lParam);
        case WM_ACTIVATEAPP:
            OnActivateApp(app, wParam != 0);
            return 0;
        case WM_POWERBROADCAST:
            return OnPowerBroadcast(app, wParam);
        case WM_CLOSE:
            // The window's close button asks about a changed mix as quitting
            // does; a close the system asks for (a signal) does not.
            if (wParam == kCloseByUser && !app.TornDown() && GetProcessSettings().uiReady &&
                app.Shell())
                app.Shell()->AskToSaveChangedMix();
            app.Teardown();
            return 0;
        default:
            break;
    }
    // The recording input's buffers, whichever page is shown.
    if (message == MM_WIM_DATA) {
        if (CStudioShell* shell = app.Shell()) shell->OnWaveInput(wParam);
        return 0;
    }
    if (message == WM_SYSKEYDOWN && wParam == 'T') {
        app.RebuildScreen();
        return Default(app, message, wParam, lParam);
    }
    if (message == WM_TIMER && wParam == CKorvanApp::kTooltipTimer && app.SongUI())
        app.SongUI()->ShowTooltip();
    if (IsPageMessage(message) && app.inputFilter && app.inputFilter(message, wParam, lParam))
        return 0;
    if (message == WM_DROPFILES) return OnDropFiles(app, wParam, lParam);
    if (IsPageMessage(message)) {
        // Paint, timers and a pointer moved with no button change nothing of the mix.
        if (message == WM_PAINT || message == WM_TIMER ||
            (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON) == 0))
            return RouteToPage(app, message, wParam, lParam);
        return WithEditHistory(app, message,
                               [&] { return RouteToPage(app, message, wParam, lParam); });
    }
    return Default(app, message, wParam, lParam);
}

}  // namespace korvan
