/*
 * Feeds a single message loop from SDL: PumpEvents drains SDL's events, TranslateSdlEvent turns
 * them into numbered messages in queue_, and PeekMessage hands them out for DispatchMessage to
 * pass to proc_. Quit, paint and timers are not stored in the queue; they are flags and due times
 * that become messages once nothing queued is waiting. The queue, timers and key tables have no
 * lock and belong to the loop's thread, so other threads go through PostFromAnyThread or
 * PushSdlEvent, which use SDL's own queue and bump a process-wide counter. Key and button state is
 * updated while events are translated, so GetKeyState can be ahead of the message being handled.
 */
#include "platform/window_messages.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace korvan {

namespace {

constexpr uint32_t kWheelDelta = 120;
// GetMessage sleeps in slices so due timers are still noticed.
constexpr uint32_t kGetMessageSlice = 10;

// Messages posted from other threads, counted so that a wait that cannot
// sleep in the window system (which wakes for them itself) wakes for them.
struct CPostedWake {
    // Guards count. It is held for the increment so that a waiter cannot test the old count and
    // then miss the notification that follows.
    std::mutex lock;
    std::condition_variable posted;
    uint64_t count = 0;
};
// One instance for the whole process, built on first use; C++ runs that construction once even
// when two threads arrive together.
CPostedWake& PostedWake() {
    static CPostedWake wake;
    return wake;
}
// A snapshot to take before looking for messages: if the count has moved by the time Sleep tests
// it, something was posted in between and the sleep ends at once.
uint64_t PostedCount() {
    CPostedWake& wake = PostedWake();
    std::lock_guard<std::mutex> guard(wake.lock);
    return wake.count;
}

// An event pushed into the window system's queue wakes a sleeping loop.
void NotePosted() {
    CPostedWake& wake = PostedWake();
    {
        std::lock_guard<std::mutex> guard(wake.lock);
        ++wake.count;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a lock
    // still held here.
    wake.posted.notify_all();
}

// Window systems whose event wait sleeps until an event comes; the others
// (offscreen, dummy) only poll, every millisecond.
bool WaitSleepsInWindowSystem() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL returns null while no video driver is running, and then there is no window system to
    // sleep in.
    if (!driver) return false;
    // Exact driver names; with any other driver Sleep waits on the posted counter instead of in
    // SDL.
    for (const char* sleeping : {"x11", "wayland", "windows", "cocoa"})
        if (std::strcmp(driver, sleeping) == 0) return true;
    return false;
}

bool IsKeyMessage(uint32_t message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP;
}

// Decodes one UTF-8 sequence at `text`; advances it. Bad bytes give U+FFFD.
uint32_t NextCodePoint(const char*& text) {
    // char may be signed; the comparisons and shifts below need values from 0 to 255.
    auto byte = [&](int i) { return uint8_t(text[i]); };
    uint8_t lead = byte(0);
    // The lead byte's top bits give the length: 110 for two bytes, 1110 for three, 11110 for four.
    // A stray continuation byte or 0xF8 and above gives 0. For E2 82 AC the lead gives 3 and keeps
    // its low four bits, 2; the next bytes make that 0x82 and then 0x20AC.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    if (length == 0) {
        ++text;
        return 0xFFFD;
    }
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    // A string's closing zero is not a continuation byte either, so a cut-off sequence stops here
    // without reading past the end. The offending byte is left for the next call, and since at
    // least the lead byte is skipped, a caller's loop always moves on.
    for (int i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            text += i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    text += length;
    return cp;
}

}  // namespace

// Gives each distinct name a number, in the order of first registration, and the same number again
// for the same name. Returns 0 for an empty name or when the range is used up. The map has no
// lock, so calls must not overlap between threads.
uint32_t RegisterWindowMessage(const std::string& name) {
    static std::map<std::string, uint32_t> registered;
    if (name.empty()) return 0;
    auto found = registered.find(name);
    if (found != registered.end()) return found->second;
    // Entries are not removed, so the map's size is also the offset of the next free number.
    uint32_t number = kFirstRegisteredMessage + uint32_t(registered.size());
    if (number > kLastRegisteredMessage) return 0;
    registered.emplace(name, number);
    return number;
}

// Finds the largest centred rectangle with the logical proportions. For an outer 1000 by 600 and a
// logical 320 by 200, 200000 exceeds 192000, so the height sets the scale: the box is 960 by 600
// at x 20, y 0. A size of zero or less returns the box as constructed, before any division.
CLetterbox FitLetterbox(int outerWidth, int outerHeight, int logicalWidth, int logicalHeight) {
    CLetterbox box;
    if (outerWidth <= 0 || outerHeight <= 0 || logicalWidth <= 0 || logicalHeight <= 0) return box;
    // Compare outerWidth / logicalWidth with outerHeight / logicalHeight
    // without rounding: the narrower side sets the scale.
    if (int64_t(outerWidth) * logicalHeight <= int64_t(outerHeight) * logicalWidth) {
        box.width = outerWidth;
        box.height = int(int64_t(outerWidth) * logicalHeight / logicalWidth);
    } else {
        box.height = outerHeight;
        box.width = int(int64_t(outerHeight) * logicalWidth / logicalHeight);
    }
    box.x = (outerWidth - box.width) / 2;
    box.y = (outerHeight - box.height) / 2;
    return box;
}

// Maps an SDL key to a virtual-key number by trying the ranges first and the single keys last. The
// order matters: the layout's letter wins over the key's place, so the key at SDL's A position
// that types "q" gives 0x51, not 0x41.
CVirtualKey VirtualKeyFromSdl(int scancode, int keycode, bool numLock) {
    CVirtualKey vk;
    // Letters by the layout's character, as the key is labelled.
    if (keycode >= 'a' && keycode <= 'z') {
        vk.key = VK_A + uint32_t(keycode - 'a');
        return vk;
    }
    // Layouts whose keys do not produce a to z still get letter keys, now by the key's place.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        vk.key = VK_A + uint32_t(scancode - SDL_SCANCODE_A);
        return vk;
    }
    // SDL numbers the digit row 1 to 9 and then 0, so 0 is handled apart in the switch. Digits go
    // by place, whatever character the layout puts there.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        vk.key = '1' + uint32_t(scancode - SDL_SCANCODE_1);
        return vk;
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        vk.key = VK_F1 + uint32_t(scancode - SDL_SCANCODE_F1);
        return vk;
    }
    // Runs on from F12: F13 is 0x7C and F24 is 0x87.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        vk.key = VK_F12 + 1 + uint32_t(scancode - SDL_SCANCODE_F13);
        return vk;
    }
    // The numeric pad: digits with Num Lock, the navigation keys without.
    static const uint32_t padDigitsOff[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                              VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
        // Here too SDL places 0 after 9. The pad's 7 gives digit 7, which is VK_NUMPAD0 + 7 = 0x67
        // with Num Lock and the table's entry 7, VK_HOME, without.
        int digit = scancode == SDL_SCANCODE_KP_0 ? 0 : 1 + (scancode - SDL_SCANCODE_KP_1);
        vk.key = numLock ? VK_NUMPAD0 + uint32_t(digit) : padDigitsOff[digit];
        return vk;
    }
    // The extended flag separates keys that share a number: the pad's Enter from the main one, or
    // the separate Home key from the pad's 7 without Num Lock.
    auto key = [&](uint32_t code, bool extended = false) {
        vk.key = code;
        vk.extended = extended;
        return vk;
    };
    // Shift, Ctrl and Alt carry two numbers, the plain one used in messages and the left or right
    // one that TrackKeyState records beside it.
    auto sided = [&](uint32_t code, uint32_t side, bool extended) {
        vk.key = code;
        vk.sidedKey = side;
        vk.extended = extended;
        return vk;
    };
    switch (scancode) {
        case SDL_SCANCODE_0:
            return key('0');
        case SDL_SCANCODE_RETURN:
            return key(VK_RETURN);
        case SDL_SCANCODE_ESCAPE:
            return key(VK_ESCAPE);
        case SDL_SCANCODE_BACKSPACE:
            return key(VK_BACK);
        case SDL_SCANCODE_TAB:
            return key(VK_TAB);
        case SDL_SCANCODE_SPACE:
            return key(VK_SPACE);
        case SDL_SCANCODE_MINUS:
            return key(VK_OEM_MINUS);
        case SDL_SCANCODE_EQUALS:
            return key(VK_OEM_PLUS);
        case SDL_SCANCODE_LEFTBRACKET:
            return key(VK_OEM_4);
        case SDL_SCANCODE_RIGHTBRACKET:
            return key(VK_OEM_6);
        case SDL_SCANCODE_BACKSLASH:
            return key(VK_OEM_5);
        // Both scancodes give the same number, so handlers cannot tell these two keys apart.
        case SDL_SCANCODE_NONUSHASH:
            return key(VK_OEM_5);
        case SDL_SCANCODE_SEMICOLON:
            return key(VK_OEM_1);
        case SDL_SCANCODE_APOSTROPHE:
            return key(VK_OEM_7);
        case SDL_SCANCODE_GRAVE:
            return key(VK_OEM_3);
        case SDL_SCANCODE_COMMA:
            return key(VK_OEM_COMMA);
        case SDL_SCANCODE_PERIOD:
            return key(VK_OEM_PERIOD);
        case SDL_SCANCODE_SLASH:
            return key(VK_OEM_2);
        case SDL_SCANCODE_NONUSBACKSLASH:
            return key(VK_OEM_102);
        case SDL_SCANCODE_CAPSLOCK:
            return key(VK_CAPITAL);
        case SDL_SCANCODE_PRINTSCREEN:
            return key(VK_SNAPSHOT, true);
        case SDL_SCANCODE_SCROLLLOCK:
            return key(VK_SCROLL);
        case SDL_SCANCODE_PAUSE:
            return key(VK_PAUSE);
        case SDL_SCANCODE_INSERT:
            return key(VK_INSERT, true);
        case SDL_SCANCODE_HOME:
            return key(VK_HOME, true);
        case SDL_SCANCODE_PAGEUP:
            return key(VK_PRIOR, true);
        case SDL_SCANCODE_DELETE:
            return key(VK_DELETE, true);
        case SDL_SCANCODE_END:
            return key(VK_END, true);
        case SDL_SCANCODE_PAGEDOWN:
            return key(VK_NEXT, true);
        case SDL_SCANCODE_RIGHT:
            return key(VK_RIGHT, true);
        case SDL_SCANCODE_LEFT:
            return key(VK_LEFT, true);
        case SDL_SCANCODE_DOWN:
            return key(VK_DOWN, true);
        case SDL_SCANCODE_UP:
            return key(VK_UP, true);
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return key(VK_NUMLOCK, true);
        case SDL_SCANCODE_KP_DIVIDE:
            return key(VK_DIVIDE, true);
        case SDL_SCANCODE_KP_MULTIPLY:
            return key(VK_MULTIPLY);
        case SDL_SCANCODE_KP_MINUS:
            return key(VK_SUBTRACT);
        case SDL_SCANCODE_KP_PLUS:
            return key(VK_ADD);
        case SDL_SCANCODE_KP_ENTER:
            return key(VK_RETURN, true);
        case SDL_SCANCODE_KP_PERIOD:
            return key(numLock ? VK_DECIMAL : VK_DELETE);
        case SDL_SCANCODE_KP_COMMA:
            return key(VK_SEPARATOR);
        case SDL_SCANCODE_APPLICATION:
            return key(VK_APPS, true);
        case SDL_SCANCODE_LGUI:
            return key(VK_LWIN, true);
        case SDL_SCANCODE_RGUI:
            return key(VK_RWIN, true);
        case SDL_SCANCODE_LSHIFT:
            return sided(VK_SHIFT, VK_LSHIFT, false);
        case SDL_SCANCODE_RSHIFT:
            return sided(VK_SHIFT, VK_RSHIFT, false);
        case SDL_SCANCODE_LCTRL:
            return sided(VK_CONTROL, VK_LCONTROL, false);
        case SDL_SCANCODE_RCTRL:
            return sided(VK_CONTROL, VK_RCONTROL, true);
        case SDL_SCANCODE_LALT:
            return sided(VK_MENU, VK_LMENU, false);
        case SDL_SCANCODE_RALT:
            return sided(VK_MENU, VK_RMENU, true);
        // An unlisted key comes back as constructed; TranslateKey sends no message for a key
        // number of 0.
        default:
            return vk;
    }
}

CMainWindow::CMainWindow() {
    // SDL's 32-bit millisecond count wraps after about 49.7 days, which is why due times are
    // compared by signed difference and not with a plain less-than.
    clock_ = [] { return uint32_t(SDL_GetTicks()); };
}

namespace {

// The hang-up of the terminal or session ends the studio as SIGTERM does,
// which SDL turns into a request to quit, so that the shutdown runs.
void HangUpAsTerminate(int) {
    ::raise(SIGTERM);
}

// Takes over SIGHUP only while it has its default action. A process started with the hang-up
// ignored, as under nohup, keeps running, and a handler installed earlier stays in place.
void QuitOnHangUp() {
    struct sigaction old {};
    if (::sigaction(SIGHUP, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = HangUpAsTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

CMainWindow::~CMainWindow() {
    // If the window is still up this calls proc_ with WM_DESTROY, so whatever proc_ refers to must
    // outlive this object.
    Destroy();
}

namespace {
constexpr int kTitleBarRoom = 32;
}  // namespace

// A variable that is set but empty counts as not set.
bool CMainWindow::HasDisplay() {
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Brings up SDL's video and the window, then sends WM_CREATE before returning, so the window
// procedure has to be set beforehand to see it. With a window already there it returns true and
// ignores the parameters. On failure error_ holds the reason and no SDL subsystem stays claimed.
bool CMainWindow::Create(const CCreateParams& params) {
    if (window_) return true;
    // Without a display SDL would fall back to a driver that shows nothing,
    // and a studio nobody can see would run until killed. A video driver
    // asked for by name (offscreen for tests, kmsdrm on a console) is used.
    if (!HasDisplay()) {
        error_ = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        error_ = SDL_GetError();
        return false;
    }
    // After SDL's start, which installs the SIGTERM handler that the hang-up is passed on to.
    QuitOnHangUp();
    // SDL counts the users of its subsystems; this notes that one count is ours, so that Destroy
    // gives it back once.
    ownsVideo_ = true;
    logicalWidth_ = params.logicalWidth;
    logicalHeight_ = params.logicalHeight;
    int width = params.windowWidth > 0 ? params.windowWidth : logicalWidth_;
    int height = params.windowHeight > 0 ? params.windowHeight : logicalHeight_;
    SDL_Rect usable{};
    // Fitting applies only when no window width was asked for, and then replaces the height too.
    if (params.fitDesktop && params.windowWidth <= 0 && logicalWidth_ > 0 && logicalHeight_ > 0 &&
        SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        // Room is left for the window manager's title bar.
        const int scale = std::max(
            1, std::min(usable.w / logicalWidth_, (usable.h - kTitleBarRoom) / logicalHeight_));
        // Whole multiples only. With 1920 by 1080 usable and a logical 640 by 480, the width
        // allows 3 and the height (1080 - 32) / 480 = 2, so the window is 1280 by 960. A desktop
        // too small for even one still gets scale 1.
        width = logicalWidth_ * scale;
        height = logicalHeight_ * scale;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (params.fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Without a window manager the full-screen request goes unanswered:
        // a borderless window over the whole display is full screen anyway.
        SDL_Rect bounds{};
        // The display's bounds replace any size worked out above. If they cannot be read, the
        // centred position and earlier size stay and only the full-screen request is left.
        if (SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
            flags |= SDL_WINDOW_BORDERLESS;
            x = bounds.x;
            y = bounds.y;
            width = bounds.w;
            height = bounds.h;
        }
    }
    flags |= params.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    window_ = SDL_CreateWindow(params.title.c_str(), x, y, width, height, flags);
    if (!window_) {
        error_ = SDL_GetError();
        // Gives back the count taken above, and ownsVideo_ is cleared so that Destroy does not do
        // it again.
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS);
        ownsVideo_ = false;
        return false;
    }
    SDL_SetWindowMinimumSize(window_, logicalWidth_ / 4, logicalHeight_ / 4);
    // Files dragged from a file manager may be dropped on the window.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // Keys start from the window system's toggles.
    SDL_Keymod mod = SDL_GetModState();
    keyToggled_[VK_NUMLOCK] = (mod & KMOD_NUM) != 0;
    keyToggled_[VK_CAPITAL] = (mod & KMOD_CAPS) != 0;
    SendMessage(WM_CREATE);
    // The first paint does not depend on the window system sending an expose event.
    paintPending_ = true;
    return true;
}

// Can be called repeatedly: each part is undone only if it is still there. WM_DESTROY goes out
// while the window exists, so its handler can still use it. Messages that handler queues and
// timers it sets are thrown away below, but a quit it asks for is a flag and survives to end the
// loop.
void CMainWindow::Destroy() {
    if (window_) {
        SendMessage(WM_DESTROY);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (ownsVideo_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS);
        ownsVideo_ = false;
    }
    queue_.clear();
    timers_.clear();
}

void CMainWindow::SetFullScreen(bool fullScreen) {
    if (!window_) return;
    SDL_Rect bounds{};
    // SDL answers with a negative number on failure; the first display is used then.
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    const bool known = SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0;
    if (fullScreen) {
        // As at creation: covering the display also without a window manager.
        if (known) {
            SDL_SetWindowBordered(window_, SDL_FALSE);
            SDL_SetWindowPosition(window_, bounds.x, bounds.y);
            SDL_SetWindowSize(window_, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, SDL_TRUE);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // A window created full screen has no smaller size to return to and would still cover the
    // display. It gets the logical size, centred on the display it is on.
    if (known && w >= bounds.w && h >= bounds.h) {
        SDL_SetWindowSize(window_, logicalWidth_, logicalHeight_);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
}

bool CMainWindow::IsFullScreen() const {
    // SDL's desktop full-screen flag includes this bit, so the mode set above is recognised. A
    // borderless window that merely covers the display is not counted.
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void CMainWindow::Minimise() {
    if (window_) SDL_MinimizeWindow(window_);
}

void CMainWindow::ShowRestored() {
    if (!window_) return;
    // Only when minimised, because restoring would also take a maximised window back to its
    // smaller size.
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
    SDL_ShowWindow(window_);
}

// Appends directly to the unlocked queue and wakes nobody, so it is for the loop's own thread;
// others use PostFromAnyThread.
bool CMainWindow::PostMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    Queue(message, wParam, lParam);
    return true;
}

// Calls the procedure at once, ahead of everything queued, and returns its result. Before a
// procedure is set, the default one answers.
LRESULT CMainWindow::SendMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (!proc_) return DefWindowProc(message, wParam, lParam);
    return proc_(message, wParam, lParam);
}

// Kept as a flag so that messages already queued are delivered before WM_QUIT. A second call
// before then replaces the exit code.
void CMainWindow::PostQuitMessage(int exitCode) {
    quitPending_ = true;
    quitCode_ = exitCode;
}

void CMainWindow::Queue(uint32_t message, WPARAM wParam, LPARAM lParam) {
    queue_.push_back(CMessage{message, wParam, lParam, clock_()});
}

void CMainWindow::PumpEvents() {
    // Without SDL's event system the loop still runs on posted messages, paint and timers.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_PumpEvents();
    SDL_Event events[32];
    int count;
    // Takes events in batches of up to 32 until none are left, keeping their order; an error gives
    // a negative count and ends the loop too.
    while ((count = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (int i = 0; i < count; ++i) TranslateSdlEvent(events[i]);
    }
}

// Picks the timer that has been due longest, and the one created first on a tie, so a fast timer
// cannot starve a slow one. The pointer leads into timers_ and is good only until that vector
// changes.
CMainWindow::CTimer* CMainWindow::DueTimer() {
    uint32_t now = clock_();
    CTimer* best = nullptr;
    for (CTimer& timer : timers_) {
        // Wrap-safe: due when now has reached `due`.
        if (int32_t(now - timer.due) < 0) continue;
        if (!best || int32_t(timer.due - best->due) < 0 ||
            (timer.due == best->due && timer.order < best->order)) {
            best = &timer;
        }
    }
    return best;
}

// Gives the next message in a fixed order: queued, quit, paint, timers. With remove false nothing
// is used up, so the next call finds the same message unless something of higher rank has arrived.
bool CMainWindow::PeekMessage(CMessage& message, bool remove) {
    PumpEvents();
    if (!queue_.empty()) {
        message = queue_.front();
        if (remove) queue_.pop_front();
        return true;
    }
    if (quitPending_) {
        message = CMessage{WM_QUIT, WPARAM(quitCode_), 0, clock_()};
        if (remove) quitPending_ = false;
        return true;
    }
    if (paintPending_) {
        message = CMessage{WM_PAINT, 0, 0, clock_()};
        if (remove) paintPending_ = false;
        return true;
    }
    if (CTimer* timer = DueTimer()) {
        message = CMessage{WM_TIMER, timer->id, 0, clock_()};
        // The next tick counts from now, not from the missed due time, so ticks do not pile up: a
        // 10 ms timer looked at 35 ms late gives one message and is next due 10 ms from here.
        if (remove) timer->due = clock_() + timer->interval;
        return true;
    }
    return false;
}

// Blocks until there is a message and removes it; false only for WM_QUIT, whose wParam is the exit
// code.
bool CMainWindow::GetMessage(CMessage& message) {
    while (!PeekMessage(message, true)) {
        uint32_t wait = kGetMessageSlice;
        uint32_t now = clock_();
        for (const CTimer& timer : timers_) {
            // Negative for a timer already overdue, which counts as no time left.
            int32_t left = int32_t(timer.due - now);
            wait = std::min<uint32_t>(wait, uint32_t(std::max(left, 0)));
        }
        if (SDL_WasInit(SDL_INIT_EVENTS)) {
            // A null event leaves what arrived in SDL's queue for PumpEvents to translate. The
            // wait is at least 1 ms so that a timer just falling due does not make this loop spin.
            SDL_WaitEventTimeout(nullptr, int(std::max<uint32_t>(wait, 1)));
        } else {
            SDL_Delay(std::max<uint32_t>(wait, 1));
        }
    }
    return message.message != WM_QUIT;
}

// Only reports whether this is a key message. Characters are not made here; they arrive as WM_CHAR
// from SDL's text input.
bool CMainWindow::TranslateMessage(const CMessage& message) const {
    return IsKeyMessage(message.message);
}

LRESULT CMainWindow::DispatchMessage(const CMessage& message) {
    const LRESULT result = SendMessage(message.message, message.wParam, message.lParam);
    // A path lasts only as long as its message is being handled, so one the procedure did not take
    // is dropped here.
    if (message.message == WM_DROPFILES) drops_.erase(message.wParam);
    return result;
}

// Moves the path out, so a second call with the same number returns an empty string.
std::string CMainWindow::TakeDroppedFile(WPARAM drop) {
    auto it = drops_.find(drop);
    if (it == drops_.end()) return std::string();
    std::string path = std::move(it->second);
    drops_.erase(it);
    return path;
}

void CMainWindow::TranslateDrop(const SDL_Event& event) {
    char* file = event.drop.file;
    if (!file) return;
    std::string path(file);
    // SDL hands over ownership of the string. It is freed before the type is tested, so that
    // dropped text, which is otherwise ignored, is released as well.
    SDL_free(file);
    if (event.type != SDL_DROPFILE || path.empty()) return;
    // The drag's own source holds the pointer while it drags, so no moves
    // reach the window; where the pointer is now is asked of the X server.
    int x = pointerX_, y = pointerY_;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (window_ && driver && std::string_view(driver) == "x11") {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(window_, &wx, &wy);
        // Both positions are on the desktop; their difference is the point within the window.
        WindowToClient(gx - wx, gy - wy, x, y);
    }
    // A message carries only numbers, so the path waits in drops_ under this one.
    const WPARAM drop = nextDrop_++;
    drops_[drop] = std::move(path);
    Queue(WM_DROPFILES, drop, MakePointParam(x, y));
}

// No message has a default action: a WM_CLOSE that the procedure does not act on leaves the window
// open.
LRESULT CMainWindow::DefWindowProc(uint32_t, WPARAM, LPARAM) {
    return 0;
}

// Shortens a wait to the nearest timer. A limit of 50 with a timer due in 20 gives 20, an overdue
// timer gives 0, and no timers leave the limit as it is.
uint32_t CMainWindow::MsUntilTimer(uint32_t most) const {
    const uint32_t now = clock_();
    for (const CTimer& timer : timers_)
        most = std::min<uint32_t>(most, uint32_t(std::max(int32_t(timer.due - now), 0)));
    return most;
}

// postedBefore must have been read before the caller looked for messages, or a post made in
// between would be slept through on the condition variable.
void CMainWindow::Sleep(uint32_t milliseconds, uint64_t postedBefore) {
    if (milliseconds == 0) return;
    if (SDL_WasInit(SDL_INIT_EVENTS) && WaitSleepsInWindowSystem()) {
        // SDL takes an int, in which a larger number would turn negative.
        SDL_WaitEventTimeout(nullptr, int(std::min<uint32_t>(milliseconds, INT32_MAX)));
        return;
    }
    // Only other threads can give an event to a window system that does not
    // wait for one (or to no window system); their posts wake this.
    CPostedWake& wake = PostedWake();
    std::unique_lock<std::mutex> guard(wake.lock);
    // The count is tested before the first sleep and after each wake, so an earlier post returns
    // at once and a spurious wake goes back to sleep.
    wake.posted.wait_for(guard, std::chrono::milliseconds(milliseconds),
                         [&] { return wake.count != postedBefore; });
}

// Says whether a message is ready and leaves it in place. It can return false before the time is
// up, when what ended the sleep turned into no message.
bool CMainWindow::WaitMessage(uint32_t maxMilliseconds) {
    CMessage message;
    const uint64_t posted = PostedCount();
    if (PeekMessage(message, false)) return true;
    Sleep(MsUntilTimer(maxMilliseconds), posted);
    return PeekMessage(message, false);
}

// Runs until WM_QUIT and returns its exit code. While nothing waits, idleStep is called repeatedly
// with a sleep of idleWait, or 1 ms, between calls; once it returns false, the loop blocks in
// GetMessage instead. Each message handled starts the idle work afresh.
int CMainWindow::RunMessageLoop(const std::function<bool()>& idleStep,
                                const std::function<uint32_t()>& idleWait) {
    CMessage message;
    for (;;) {
        bool idle = true;
        for (;;) {
            const uint64_t posted = PostedCount();
            if (PeekMessage(message, false)) break;
            if (idle && idleStep) idle = idleStep();
            if (!idle) break;
            // The idle step may have queued or posted something itself.
            if (!queue_.empty() || quitPending_ || paintPending_) continue;
            Sleep(MsUntilTimer(idleWait ? idleWait() : 1), posted);
        }
        if (!GetMessage(message)) return int(message.wParam);
        TranslateMessage(message);
        DispatchMessage(message);
    }
}

void CMainWindow::SetTimer(uintptr_t id, uint32_t milliseconds) {
    // An interval of 0 would leave the timer due all the time and keep the loop from sleeping.
    uint32_t interval = std::max<uint32_t>(milliseconds, 1);
    for (CTimer& timer : timers_) {
        // Setting an existing id restarts that timer from now and keeps its place in the order for
        // ties.
        if (timer.id == id) {
            timer.interval = interval;
            timer.due = clock_() + interval;
            return;
        }
    }
    timers_.push_back(CTimer{id, interval, clock_() + interval, timerOrder_++});
}

bool CMainWindow::KillTimer(uintptr_t id) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const CTimer& timer) { return timer.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    // A WM_TIMER of this id already queued stays, as it would elsewhere.
    return true;
}

// The top bit means down and the lowest bit toggled: Caps Lock on and held gives 0x8001, a
// negative number. Mouse buttons have no toggle, and a number outside the table gives 0.
int16_t CMainWindow::GetKeyState(uint32_t virtualKey) const {
    if (virtualKey >= kVirtualKeyCount) return 0;
    uint16_t state = 0;
    if (virtualKey == VK_LBUTTON) return (mouseButtons_ & MK_LBUTTON) ? int16_t(0x8000) : 0;
    if (virtualKey == VK_RBUTTON) return (mouseButtons_ & MK_RBUTTON) ? int16_t(0x8000) : 0;
    if (virtualKey == VK_MBUTTON) return (mouseButtons_ & MK_MBUTTON) ? int16_t(0x8000) : 0;
    if (keyDown_[virtualKey]) state |= 0x8000;
    if (keyToggled_[virtualKey]) state |= 1;
    return int16_t(state);
}

void CMainWindow::SetKeyToggled(uint32_t virtualKey, bool on) {
    if (virtualKey >= kVirtualKeyCount) return;
    keyToggled_[virtualKey] = on;
    // The window system may keep its own Num Lock off: the keypad is then
    // read by its keys' places, as digits.
    if (virtualKey == VK_NUMLOCK) numLockHeldOn_ = on;
    SDL_Keymod flag = virtualKey == VK_NUMLOCK   ? KMOD_NUM
                      : virtualKey == VK_CAPITAL ? KMOD_CAPS
                                                 : KMOD_NONE;
    // SDL's own state has to follow, because the next key event carries it and TrackKeyState would
    // otherwise set the toggle back.
    if (flag != KMOD_NONE) {
        SDL_Keymod mod = SDL_GetModState();
        SDL_SetModState(SDL_Keymod(on ? (mod | flag) : (mod & ~flag)));
    }
}

void CMainWindow::SetKeyDown(uint32_t virtualKey, bool down) {
    // 0 stands for no key; TrackKeyState passes it for keys that have no left or right form.
    if (virtualKey == 0 || virtualKey >= kVirtualKeyCount) return;
    // Each press flips the toggle, as the lock keys do.
    if (down && !keyDown_[virtualKey]) keyToggled_[virtualKey] ^= 1;
    keyDown_[virtualKey] = down;
}

void CMainWindow::TrackKeyState(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
    const SDL_Keysym& sym = event.key.keysym;
    bool numLock = (sym.mod & KMOD_NUM) != 0;
    CVirtualKey vk = VirtualKeyFromSdl(sym.scancode, sym.sym, numLock || numLockHeldOn_);
    bool down = event.type == SDL_KEYDOWN;
    SetKeyDown(vk.sidedKey, down);
    if (vk.sidedKey) {
        // The plain Shift, Ctrl or Alt is down while either side is.
        uint32_t left = vk.key == VK_SHIFT     ? VK_LSHIFT
                        : vk.key == VK_CONTROL ? VK_LCONTROL
                                               : VK_LMENU;
        // Each right-hand number follows its left-hand one, 0xA0 and 0xA1 for Shift. With both
        // Shifts held, releasing one leaves the plain VK_SHIFT down.
        bool either = keyDown_[left] || keyDown_[left + 1];
        if (either != bool(keyDown_[vk.key])) SetKeyDown(vk.key, either);
    } else {
        SetKeyDown(vk.key, down);
    }
    // The lock keys' toggles are the window system's own.
    keyToggled_[VK_NUMLOCK] = numLock;
    keyToggled_[VK_CAPITAL] = (sym.mod & KMOD_CAPS) != 0;
}

// Maps a window position to logical coordinates through the letterbox. In a 1000 by 600 window
// with a logical 320 by 200, x 500 gives (500 - 20) * 320 / 960 = 160. The result is always within
// the logical area: x 10, on the left bar, scales to -4 and is clamped to 0.
void CMainWindow::WindowToClient(int windowX, int windowY, int& clientX, int& clientY) const {
    int width = logicalWidth_, height = logicalHeight_;
    // The window's size in SDL's window units, the units mouse positions come in. Without a window
    // the logical size stands in and the mapping changes nothing.
    if (window_) SDL_GetWindowSize(window_, &width, &height);
    CLetterbox box = FitLetterbox(width, height, logicalWidth_, logicalHeight_);
    // An empty box would mean dividing by zero below.
    if (box.width <= 0 || box.height <= 0) {
        clientX = clientY = 0;
        return;
    }
    // Floor division keeps the bars on the left and top outside the client.
    auto map = [](int v, int origin, int span, int logical) {
        int64_t scaled = int64_t(v - origin) * logical;
        int64_t q = scaled >= 0 ? scaled / span : -((-scaled + span - 1) / span);
        return int(std::clamp<int64_t>(q, 0, logical - 1));
    };
    clientX = map(windowX, box.x, box.width, logicalWidth_);
    clientY = map(windowY, box.y, box.height, logicalHeight_);
}

// An empty clock brings back SDL's. Timers already set keep due times taken from the clock before.
void CMainWindow::SetClock(Clock clock) {
    clock_ = clock ? std::move(clock) : Clock([] { return uint32_t(SDL_GetTicks()); });
}

bool CMainWindow::PushSdlEvent(const SDL_Event& event) {
    SDL_Event copy = event;
    const bool pushed = SDL_PushEvent(&copy) == 1;
    // After the push, so that a woken loop finds the event already in SDL's queue.
    NotePosted();
    return pushed;
}

uint32_t CMainWindow::PostedEventType() {
    // Registered once for the process; SDL hands out the number thread-safely.
    static const uint32_t type = SDL_RegisterEvents(1);
    return type;
}

bool CMainWindow::PostFromAnyThread(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const uint32_t type = PostedEventType();
    // SDL returns this value when it has no event numbers left to give.
    if (type == uint32_t(-1)) return false;
    SDL_Event event{};
    event.type = type;
    // The message number and both parameters travel in the user event's fields; TranslateSdlEvent
    // casts them back on the loop's thread.
    event.user.code = int32_t(message);
    event.user.data1 = reinterpret_cast<void*>(wParam);
    event.user.data2 = reinterpret_cast<void*>(lParam);
    const bool pushed = SDL_PushEvent(&event) == 1;
    NotePosted();
    return pushed;
}

WPARAM CMainWindow::MouseKeyFlags() const {
    WPARAM flags = mouseButtons_;
    if (keyDown_[VK_SHIFT]) flags |= MK_SHIFT;
    if (keyDown_[VK_CONTROL]) flags |= MK_CONTROL;
    return flags;
}

void CMainWindow::TranslateKey(const SDL_Event& event) {
    const SDL_Keysym& sym = event.key.keysym;
    bool down = event.type == SDL_KEYDOWN;
    CVirtualKey vk =
        VirtualKeyFromSdl(sym.scancode, sym.sym, (sym.mod & KMOD_NUM) != 0 || numLockHeldOn_);
    // Read before TrackKeyState marks the key as down; afterwards a first press would look like a
    // repeat.
    bool wasDown = vk.key != 0 && vk.key < kVirtualKeyCount && keyDown_[vk.key];
    TrackKeyState(event);
    if (vk.key == 0) return;

    bool altHeld = keyDown_[VK_MENU] || (sym.mod & KMOD_ALT) != 0;
    bool ctrlHeld = keyDown_[VK_CONTROL] || (sym.mod & KMOD_CTRL) != 0;
    bool system;
    // Alt by itself is a system key, on press and release alike, unless Ctrl is held.
    if (vk.key == VK_MENU) {
        system = !ctrlHeld;
    } else {
        // Alt with another key is a system key; with Ctrl as well it is not.
        system = (altHeld && !ctrlHeld) || vk.key == VK_F10;
    }
    // The low 16 bits are the repeat count, which starts at 1.
    LPARAM data = 1;
    if (vk.extended) data |= kKeyExtendedBit;
    if (altHeld && vk.key != VK_MENU) data |= kKeyAltBit;
    if (vk.key == VK_MENU && down) data |= kKeyAltBit;
    bool repeat = down && (event.key.repeat != 0 || wasDown);
    // The bit says the key was already down before this event, so it is set on each release as
    // well as on repeats.
    if (repeat || !down) data |= kKeyRepeatBit;
    if (!down) data |= kKeyReleasedBit;
    uint32_t message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);

    // Repeats of a key whose last repeat is still unread add to its count.
    if (repeat && !queue_.empty()) {
        // A held key whose repeats go unread stays one message: three repeats give a count of 3.
        // The first press lacks the repeat bit and so stays separate. The limit of 0xFFFF keeps
        // the count from carrying into the flag bits above it.
        CMessage& last = queue_.back();
        if (last.message == message && last.wParam == vk.key && KeyIsRepeat(last.lParam) &&
            KeyRepeatCount(last.lParam) < 0xFFFF) {
            last.lParam += 1;
            return;
        }
    }
    Queue(message, vk.key, data);
}

void CMainWindow::TranslateMouseButton(const SDL_Event& event) {
    const SDL_MouseButtonEvent& button = event.button;
    WPARAM flag;
    uint32_t downMessage;
    switch (button.button) {
        case SDL_BUTTON_LEFT:
            flag = MK_LBUTTON;
            downMessage = WM_LBUTTONDOWN;
            break;
        case SDL_BUTTON_RIGHT:
            flag = MK_RBUTTON;
            downMessage = WM_RBUTTONDOWN;
            break;
        case SDL_BUTTON_MIDDLE:
            flag = MK_MBUTTON;
            downMessage = WM_MBUTTONDOWN;
            break;
        default:
            return;
    }
    // The mask changes before the flags are read, so a press reports its own button as held and a
    // release does not.
    bool down = event.type == SDL_MOUSEBUTTONDOWN;
    if (down) {
        mouseButtons_ |= uint32_t(flag);
    } else {
        mouseButtons_ &= ~uint32_t(flag);
    }
    int x, y;
    WindowToClient(button.x, button.y, x, y);
    pointerX_ = x;
    pointerY_ = y;
    // The release and double-click numbers follow the press number by 1 and 2. Clicks in quick
    // succession alternate: press, double, press, double.
    uint32_t message;
    if (!down) {
        message = downMessage + 1;
    } else {
        // The second click of a pair is the double click; a third starts anew.
        message = (button.clicks >= 2 && button.clicks % 2 == 0) ? downMessage + 2 : downMessage;
    }
    Queue(message, MouseKeyFlags(), MakePointParam(x, y));
}

void CMainWindow::TranslateSdlEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKey(event);
            break;
        // One WM_CHAR for each code point, so text that arrives as a whole is delivered character
        // by character.
        case SDL_TEXTINPUT: {
            const char* text = event.text.text;
            while (*text) Queue(WM_CHAR, NextCodePoint(text), 1);
            break;
        }
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            TranslateDrop(event);
            break;
        case SDL_MOUSEMOTION: {
            int x, y;
            WindowToClient(event.motion.x, event.motion.y, x, y);
            pointerX_ = x;
            pointerY_ = y;
            // Only the latest position of a run of unread moves matters.
            if (!queue_.empty() && queue_.back().message == WM_MOUSEMOVE) queue_.pop_back();
            Queue(WM_MOUSEMOVE, MouseKeyFlags(), MakePointParam(x, y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            TranslateMouseButton(event);
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports the opposite sign; it is turned back so that the direction
            // means the same everywhere.
            int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (notches == 0) break;
            // One notch down is -120, stored as 0xFF88 in the upper half of wParam; the lower half
            // holds the buttons and modifier keys.
            uint16_t delta = uint16_t(int16_t(notches * int(kWheelDelta)));
            int mx = 0, my = 0, x, y;
            SDL_GetMouseState(&mx, &my);
            WindowToClient(mx, my, x, y);
            Queue(WM_MOUSEWHEEL, MouseKeyFlags() | (WPARAM(delta) << 16), MakePointParam(x, y));
            break;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // The application is activated before the window, and on losing focus the
                    // order is reversed.
                    Queue(WM_ACTIVATEAPP, 1, 0);
                    Queue(WM_ACTIVATE, WA_ACTIVE, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    Queue(WM_ACTIVATE, WA_INACTIVE, 0);
                    Queue(WM_ACTIVATEAPP, 0, 0);
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    Queue(WM_CLOSE, kCloseByUser, 0);
                    // SDL follows the closing of the last window with SDL_QUIT; this makes that
                    // case skip one, so the user's click gives a single WM_CLOSE.
                    closeAsked_ = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // A flag, so several of these events before the next paint lead to one
                    // WM_PAINT.
                    paintPending_ = true;
                    break;
                default:
                    break;
            }
            break;
        // The last window closing (or the session ending) asks to close.
        case SDL_QUIT:
            // Without a close request just before, as when a signal ends the program, the quit
            // becomes a WM_CLOSE with wParam 0.
            if (std::exchange(closeAsked_, false)) break;
            Queue(WM_CLOSE, 0, 0);
            break;
        default:
            // The number is handed out at run time and so cannot be a case label.
            if (event.type == PostedEventType())
                Queue(uint32_t(event.user.code), reinterpret_cast<WPARAM>(event.user.data1),
                      reinterpret_cast<LPARAM>(event.user.data2));
            break;
    }
}

}  // namespace korvan
