// The studio's one window and its message queue. Window-system events arrive
// as messages with fixed numbers and parameters (key down/up with virtual-key
// codes and key data, mouse moves and buttons in client coordinates of the
// logical picture, timers, paint, activation, close), together with messages
// the program posts to itself, and go to one window procedure. The main loop
// peeks at the queue, runs the idle step while it is empty and sleeps until
// the next message, timer or time the idle step names. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/virtual_keys.h"

struct SDL_Window;
union SDL_Event;

namespace korvan {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Message numbers.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;  // wParam WA_ACTIVE or WA_INACTIVE
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;  // wParam kCloseByUser: the window's close button
inline constexpr WPARAM kCloseByUser = 1;
inline constexpr uint32_t WM_QUIT = 0x0012;         // wParam: the exit code
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;  // wParam 1 active, 0 inactive
inline constexpr uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;  // wParam: the character's code point
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;  // wParam: the timer id
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;  // high word of wParam: 120 per notch
// A file dropped on the window: wParam names the drop (TakeDroppedFile gives
// its path), lParam is the pointer's point in the client when it was dropped.
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_USER = 0x0400;
// The idle wait when nothing is due: signals (a terminate request becomes a
// close when the events are taken) are still noticed this soon.
inline constexpr uint32_t kWaitLong = 250;
// Registered messages take numbers from this range.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;

// wParam of mouse messages: buttons and modifiers held.
inline constexpr WPARAM MK_LBUTTON = 0x01;
inline constexpr WPARAM MK_RBUTTON = 0x02;
inline constexpr WPARAM MK_SHIFT = 0x04;
inline constexpr WPARAM MK_CONTROL = 0x08;
inline constexpr WPARAM MK_MBUTTON = 0x10;

// Key data (lParam of key messages): repeat count in bits 0-15, the extended
// key flag in bit 24, Alt held in bit 29, the key was already down in bit 30
// (set on auto-repeat and on every key-up), released in bit 31.
inline constexpr LPARAM kKeyExtendedBit = LPARAM(1) << 24;
inline constexpr LPARAM kKeyAltBit = LPARAM(1) << 29;
inline constexpr LPARAM kKeyRepeatBit = LPARAM(1) << 30;
inline constexpr LPARAM kKeyReleasedBit = LPARAM(1) << 31;

inline int KeyRepeatCount(LPARAM keyData) {
    return int(keyData & 0xFFFF);
}
inline bool KeyIsRepeat(LPARAM keyData) {
    return (keyData & kKeyRepeatBit) != 0;
}

// A point in a message's lParam: x in the low word, y in the high word.
inline LPARAM MakePointParam(int x, int y) {
    return LPARAM(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
}
inline int PointParamX(LPARAM point) {
    return int16_t(uint16_t(point & 0xFFFF));
}
inline int PointParamY(LPARAM point) {
    return int16_t(uint16_t((point >> 16) & 0xFFFF));
}

struct CMessage {
    uint32_t message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;  // milliseconds on the window's clock
};

// The number of the message registered under `name`: the same number for the
// same name for the life of the process, from the registered range.
uint32_t RegisterWindowMessage(const std::string& name);

// Where a picture of logical size goes in an outer area so that it is as
// large as fits with its proportions kept, centred (black bars around it).
struct CLetterbox {
    int x = 0, y = 0, width = 0, height = 0;
};
CLetterbox FitLetterbox(int outerWidth, int outerHeight, int logicalWidth, int logicalHeight);

// A key of the window system as a virtual-key code. `sidedKey` names the left
// or right Shift, Ctrl or Alt (0 for other keys); `extended` is the key data's
// extended flag (the navigation block, the right Ctrl and Alt, numeric Enter
// and "/"). The numeric pad gives VK_NUMPAD0 to 9 and VK_DECIMAL with Num
// Lock on and the navigation keys without it. Letters follow the keyboard
// layout; every other key is named by its place on the keyboard.
struct CVirtualKey {
    uint32_t key = 0;  // 0: no virtual key
    uint32_t sidedKey = 0;
    bool extended = false;
};
CVirtualKey VirtualKeyFromSdl(int scancode, int keycode, bool numLock);

class CMainWindow {
  public:
    using WindowProc = std::function<LRESULT(uint32_t message, WPARAM wParam, LPARAM lParam)>;
    using Clock = std::function<uint32_t()>;

    struct CCreateParams {
        std::string title = "Korvan Studio";
        int logicalWidth = 640;
        int logicalHeight = 480;
        int windowWidth = 0;  // 0: the logical size
        int windowHeight = 0;
        bool fullScreen = false;
        bool hidden = false;
        // Without a size given: the largest whole multiple of the logical
        // size that fits the display's usable area (at least 1).
        bool fitDesktop = false;
    };

    CMainWindow();
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    // The procedure that receives every message; set it before Create, which
    // sends WM_CREATE to it.
    void SetWindowProc(WindowProc proc) { proc_ = std::move(proc); }
    // Opens the resizable window; false (with SDL's reason in `Error`) when
    // no video driver or window could be had, or when there is no display.
    bool Create(const CCreateParams& params);
    // A display to open: DISPLAY or WAYLAND_DISPLAY is set, or SDL_VIDEODRIVER
    // names the video driver to use.
    static bool HasDisplay();
    void Destroy();
    bool IsCreated() const { return window_ != nullptr; }
    SDL_Window* SdlWindow() const { return window_; }
    const std::string& Error() const { return error_; }
    int ClientWidth() const { return logicalWidth_; }
    int ClientHeight() const { return logicalHeight_; }
    void SetFullScreen(bool fullScreen);
    bool IsFullScreen() const;
    void Minimise();
    void ShowRestored();

    // Queue.
    bool PostMessage(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
    void PostQuitMessage(int exitCode);
    // The next message, taken off the queue when `remove`: first the queued
    // input and posted messages in order, then the quit message, then a paint
    // when the window needs one, then the timer that is due longest.
    bool PeekMessage(CMessage& message, bool remove);
    // Waits for the next message and takes it; false for the quit message.
    bool GetMessage(CMessage& message);
    // Characters come from the window system's text input as WM_CHAR
    // messages of their own; this only reports whether `message` is a key.
    bool TranslateMessage(const CMessage& message) const;
    LRESULT DispatchMessage(const CMessage& message);
    // What a message that the procedure leaves alone gets.
    LRESULT DefWindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    // true when a message is waiting; otherwise waits for one at most
    // `maxMilliseconds` (never longer than until the next timer is due).
    bool WaitMessage(uint32_t maxMilliseconds = 1);
    // The peek-message loop: while the queue is empty calls `idleStep`
    // (which may stop the idle calls by returning false) and then sleeps
    // until a message comes, a timer is due or `idleWait` milliseconds have
    // passed (1 without it; `kWaitLong` when nothing is due); otherwise
    // gets, translates and dispatches. Returns the exit code.
    int RunMessageLoop(const std::function<bool()>& idleStep,
                       const std::function<uint32_t()>& idleWait = nullptr);

    // Timers: WM_TIMER with wParam `id` every `milliseconds`; setting an id
    // again restarts it. A timer that fell behind is delivered once.
    void SetTimer(uintptr_t id, uint32_t milliseconds);
    bool KillTimer(uintptr_t id);
    // Asks for a WM_PAINT when the queue has nothing else.
    void InvalidateRect() { paintPending_ = true; }

    // Key state as the messages taken so far left it: bit 15 (the sign) set
    // while the key is down, bit 0 when its toggle (Num Lock, Caps Lock) is on.
    int16_t GetKeyState(uint32_t virtualKey) const;
    int16_t GetAsyncKeyState(uint32_t virtualKey) const { return GetKeyState(virtualKey); }
    // Sets a key's toggle; for Num Lock also the window system's, so that the
    // numeric pad gives digits again.
    void SetKeyToggled(uint32_t virtualKey, bool on);
    // Keeps the key state right for key events that another loop took (a
    // modal dialog), so a Ctrl released inside a box is not held afterwards.
    void TrackKeyState(const SDL_Event& event);

    // The path of the file dropped as `drop` (a WM_DROPFILES wParam), taken
    // out of the window's keeping; "" when there is none. A drop the window
    // procedure did not take is forgotten once it was dispatched.
    std::string TakeDroppedFile(WPARAM drop);

    // Window coordinates to the logical client, through the same letterbox
    // that presentation uses; points in the bars are clamped to the edge.
    void WindowToClient(int windowX, int windowY, int& clientX, int& clientY) const;

    // Milliseconds for message times and timers (SDL's tick count unless a
    // test sets its own clock).
    void SetClock(Clock clock);
    uint32_t Now() const { return clock_(); }

    // Input for tests and scripts: an event given to the window system's
    // queue (seen by the next peek or by an open dialog), or translated at
    // once into the message queue.
    static bool PushSdlEvent(const SDL_Event& event);
    // Posts a message from any thread (the platform's audio threads): it
    // goes through the window system's queue and is queued for the window
    // procedure when the user-interface thread next takes its events.
    static bool PostFromAnyThread(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The window system's event type that carries such a message.
    static uint32_t PostedEventType();
    void InjectSdlEvent(const SDL_Event& event) { TranslateSdlEvent(event); }

  private:
    // The milliseconds until the next timer is due, at most `most`.
    uint32_t MsUntilTimer(uint32_t most) const;
    // Sleeps at most `milliseconds` or until an event comes (a post from
    // another thread after `postedBefore` posts included).
    void Sleep(uint32_t milliseconds, uint64_t postedBefore);

    struct CTimer {
        uintptr_t id;
        uint32_t interval;
        uint32_t due;
        uint64_t order;  // ties between timers go to the one set first
    };

    void PumpEvents();
    void TranslateSdlEvent(const SDL_Event& event);
    void TranslateKey(const SDL_Event& event);
    void TranslateMouseButton(const SDL_Event& event);
    void TranslateDrop(const SDL_Event& event);
    void Queue(uint32_t message, WPARAM wParam, LPARAM lParam);
    void SetKeyDown(uint32_t virtualKey, bool down);
    WPARAM MouseKeyFlags() const;
    CTimer* DueTimer();

    SDL_Window* window_ = nullptr;
    bool ownsVideo_ = false;
    std::string error_;
    int logicalWidth_ = 640;
    int logicalHeight_ = 480;
    WindowProc proc_;
    Clock clock_;
    std::deque<CMessage> queue_;
    bool quitPending_ = false;
    int quitCode_ = 0;
    bool paintPending_ = false;
    // The window manager's close asked already; the quit that follows it is the same request.
    bool closeAsked_ = false;
    std::vector<CTimer> timers_;
    uint64_t timerOrder_ = 0;
    uint8_t keyDown_[kVirtualKeyCount] = {};
    uint8_t keyToggled_[kVirtualKeyCount] = {};
    // Num Lock switched on by the program: the keypad gives digits whatever
    // the window system's Num Lock says.
    bool numLockHeldOn_ = false;
    uint32_t mouseButtons_ = 0;  // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON
    // The last pointer position the window system reported, in the client.
    int pointerX_ = 0, pointerY_ = 0;
    // Dropped files waiting for their message, by drop number.
    std::map<WPARAM, std::string> drops_;
    WPARAM nextDrop_ = 1;
};

}  // namespace korvan
