/*
 * Drives CMainWindow with made-up SDL events and checks the Windows-style messages, key states,
 * timers and window sizes that come out. Most tests take the same path: build an SDL_Event, inject
 * it, take the resulting messages off the queue with PeekMessage and compare their fields. Taking
 * a message does not run the window procedure; dispatching, sending or the message loop does, so
 * `received` fills only then. Time is a number the fixture holds and the tests move by hand, so
 * timers come due without sleeping. The virtual key and letterbox functions are tested on their
 * own, without a window.
 */
#include "platform/window_messages.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

namespace korvan {
namespace {

// `mod` is the modifier state the event carries, in SDL's KMOD_ bits. It does not follow from the
// key, so a test that holds Alt or Shift must pass the matching bits with each event.
SDL_Event KeyEvent(bool down, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod = 0,
                   bool repeat = false) {
    // Zeroed so that the fields not set below, such as the timestamp and the window id, are 0 and
    // not leftovers.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = keycode;
    e.key.keysym.mod = mod;
    return e;
}

// `clicks` is SDL's count of clicks in a row, which the window turns into double-click messages.
// `x` and `y` are window pixels, before any mapping to the design's own coordinates.
SDL_Event ButtonEvent(bool down, uint8_t button, int x, int y, uint8_t clicks = 1) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// A window on the offscreen video driver, its messages recorded by the window
// procedure, on a clock the test moves.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before Create, since SDL picks its driver when video starts. The final 1
        // overrides a driver set in the environment; the two settings below pass 0, so a value
        // already set there wins.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The software renderer, drawing straight into the window's pixels:
        // the same picture on every machine, and no GL stack loaded.
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        window.SetWindowProc([this](uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
            received.push_back({m, w, l, 0});
            return 0;
        });
        // The lambda reads `now` at each call, so a test that adds to `now` moves the window's
        // time at once.
        window.SetClock([this] { return now; });
        CMainWindow::CCreateParams params;
        // Both are 0 unless a derived fixture has filled them in its constructor, which gtest runs
        // before SetUp.
        params.windowWidth = windowWidth;
        params.windowHeight = windowHeight;
        // A fatal failure here makes gtest skip the test body, so no test runs on a window that
        // was not created.
        ASSERT_TRUE(window.Create(params)) << window.Error();
        // Creating the window may queue messages and may also call the procedure directly.
        // Emptying the queue and then the record lets each test count from nothing.
        Drain();
        received.clear();
    }
    // Takes every waiting message except paints and activation, which the
    // window system sends when it likes.
    std::vector<CMessage> Drain() {
        std::vector<CMessage> taken;
        CMessage m;
        while (window.PeekMessage(m, true)) {
            // Characters are dropped here too, so a key press counts as one message even if text
            // comes with it. Tests about paints, activation or characters must read the queue
            // themselves.
            if (m.message == WM_PAINT || m.message == WM_ACTIVATE || m.message == WM_ACTIVATEAPP ||
                m.message == WM_CHAR)
                continue;
            taken.push_back(m);
        }
        return taken;
    }
    // Needs an empty queue beforehand, as a message left over would be counted with the new one.
    // The check is an EXPECT because gtest's ASSERT cannot be used in a function that returns a
    // value; with nothing taken the caller gets a default message instead of a read past the end.
    CMessage One(const SDL_Event& e) {
        window.InjectSdlEvent(e);
        std::vector<CMessage> taken = Drain();
        EXPECT_EQ(taken.size(), 1u);
        return taken.empty() ? CMessage{} : taken[0];
    }
    // Press and release, returning the key-down's virtual key.
    uint32_t KeyDownCode(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod = 0) {
        CMessage down = One(KeyEvent(true, scancode, keycode, mod));
        One(KeyEvent(false, scancode, keycode, mod));
        return uint32_t(down.wParam);
    }

    int windowWidth = 0, windowHeight = 0;
    // In the same unit as timer intervals: a timer of 30 set at 1000 is due at 1030.
    uint32_t now = 1000;
    std::vector<CMessage> received;  // outlives the window, which sends WM_DESTROY
    // Members are destroyed in reverse order, so the window goes first, while `now` and
    // `received`, which its lambdas use, still exist. Keep it last.
    CMainWindow window;
};

TEST(VirtualKeys, TableOfKeys) {
    // `extended` tells apart two keys that share a code: the arrow block's Up and the keypad's 8
    // without Num Lock both give VK_UP, but only the arrow is extended.
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        bool numLock;
        uint32_t key;
        bool extended;
    };
    // The plain numbers are Windows virtual key codes. Keypad digits are 96 plus the digit with
    // Num Lock on, so 5 gives 101, and navigation keys with it off. Function keys count up from
    // 112, so F8 is 112 + 7 = 119.
    const Case cases[] = {
        {SDL_SCANCODE_A, SDLK_a, false, 65, false},
        {SDL_SCANCODE_Z, SDLK_z, false, 90, false},
        {SDL_SCANCODE_I, SDLK_i, true, 'I', false},
        // A layout that puts another letter on a key gives that letter.
        {SDL_SCANCODE_Q, SDLK_a, false, 'A', false},
        {SDL_SCANCODE_1, SDLK_1, false, 49, false},
        {SDL_SCANCODE_9, SDLK_9, false, 57, false},
        {SDL_SCANCODE_0, SDLK_0, false, 48, false},
        // Digits keep their place on layouts whose top row gives symbols.
        {SDL_SCANCODE_1, SDLK_AMPERSAND, false, 49, false},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, true, 96, false},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, true, 101, false},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, true, 105, false},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, true, VK_DECIMAL, false},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, false, VK_UP, false},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, false, VK_LEFT, false},
        {SDL_SCANCODE_KP_6, SDLK_KP_6, false, VK_RIGHT, false},
        {SDL_SCANCODE_KP_2, SDLK_KP_2, false, VK_DOWN, false},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, false, VK_CLEAR, false},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, false, VK_INSERT, false},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, VK_DELETE, false},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, false, 106, false},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, true, 107, false},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, true, 109, false},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, true, 111, true},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true, VK_RETURN, true},
        {SDL_SCANCODE_F1, SDLK_F1, false, 112, false},
        {SDL_SCANCODE_F8, SDLK_F8, false, 119, false},
        {SDL_SCANCODE_F12, SDLK_F12, false, 123, false},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, false, 186, false},
        {SDL_SCANCODE_EQUALS, SDLK_EQUALS, false, 187, false},
        {SDL_SCANCODE_COMMA, SDLK_COMMA, false, 188, false},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, false, 189, false},
        {SDL_SCANCODE_PERIOD, SDLK_PERIOD, false, 190, false},
        {SDL_SCANCODE_SLASH, SDLK_SLASH, false, 191, false},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false, 192, false},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, false, 219, false},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, false, 220, false},
        {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, false, 221, false},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, false, 222, false},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, false, 13, false},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 27, false},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false, 8, false},
        {SDL_SCANCODE_TAB, SDLK_TAB, false, 9, false},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, false, 32, false},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, false, 33, true},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, 34, true},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, false, 37, true},
        {SDL_SCANCODE_UP, SDLK_UP, false, 38, true},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, false, 39, true},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, false, 40, true},
        {SDL_SCANCODE_INSERT, SDLK_INSERT, false, 45, true},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, false, 46, true},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, false, 144, true},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, VK_SHIFT, false},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, false, VK_CONTROL, true},
        {SDL_SCANCODE_LALT, SDLK_LALT, false, VK_MENU, false},
    };
    for (const Case& c : cases) {
        CVirtualKey vk = VirtualKeyFromSdl(c.scancode, c.keycode, c.numLock);
        // The name tells which row failed, and the Num Lock state is added because some keypad
        // keys stand in the table twice.
        EXPECT_EQ(vk.key, c.key) << SDL_GetScancodeName(c.scancode) << " numLock " << c.numLock;
        EXPECT_EQ(vk.extended, c.extended) << SDL_GetScancodeName(c.scancode);
    }
    // `key` is the plain Shift or Control for either side, as in the table; `sidedKey` keeps which
    // of the two it was.
    EXPECT_EQ(VirtualKeyFromSdl(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false).sidedKey, VK_RSHIFT);
    EXPECT_EQ(VirtualKeyFromSdl(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false).sidedKey, VK_LCONTROL);
}

TEST_F(WindowTest, KeyMessagesCarryCodeAndKeyData) {
    // The same key is pressed twice, differing only in the Num Lock bit each event carries: first
    // 96 + 8 = 104, then VK_UP. All four events wait in the queue together, so each message must
    // keep the code that belonged to its own event.
    window.InjectSdlEvent(KeyEvent(true, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM));
    window.InjectSdlEvent(KeyEvent(false, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM));
    window.InjectSdlEvent(KeyEvent(true, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE));
    window.InjectSdlEvent(KeyEvent(false, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE));
    std::vector<CMessage> m = Drain();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].message, WM_KEYDOWN);
    EXPECT_EQ(m[0].wParam, 104u);
    EXPECT_EQ(m[0].lParam, 1);  // one press, not a repeat, not extended
    EXPECT_EQ(m[1].message, WM_KEYUP);
    EXPECT_EQ(m[1].wParam, 104u);
    // A key that goes up was down before, so a release carries the repeat bit as well as the
    // released bit, with a count of 1.
    EXPECT_EQ(m[1].lParam, 1 | kKeyRepeatBit | kKeyReleasedBit);
    EXPECT_EQ(m[2].wParam, WPARAM(VK_UP));
    EXPECT_EQ(m[3].wParam, WPARAM(VK_UP));

    CMessage right = One(KeyEvent(true, SDL_SCANCODE_RIGHT, SDLK_RIGHT));
    EXPECT_TRUE(right.lParam & kKeyExtendedBit);

    // Num Lock switched on by the program: the keypad gives its digits by
    // their places, whatever the window system's own Num Lock says.
    window.SetKeyToggled(VK_NUMLOCK, true);
    // The keycodes are those of the navigation keys and the events carry no Num Lock bit, so only
    // the scancode can lead to the digit: KP_8 sent as SDLK_UP must still give 96 + 8 = 104.
    for (auto [scancode, keycode, vk] : {std::tuple{SDL_SCANCODE_KP_8, SDLK_UP, 104u},
                                         std::tuple{SDL_SCANCODE_KP_1, SDLK_END, 97u},
                                         std::tuple{SDL_SCANCODE_KP_0, SDLK_INSERT, 96u}}) {
        EXPECT_EQ(One(KeyEvent(true, scancode, keycode, KMOD_NONE)).wParam, vk);
        One(KeyEvent(false, scancode, keycode, KMOD_NONE));
    }
    // The switch also changes SDL's modifier state, which belongs to the whole process, so it is
    // put back for the tests that follow.
    window.SetKeyToggled(VK_NUMLOCK, false);
}

TEST_F(WindowTest, AutoRepeatSetsBit30AndAddsToUnreadRepeats) {
    // One press and three repeats, all unread, become two messages: the press stays on its own and
    // the repeats merge into one.
    window.InjectSdlEvent(KeyEvent(true, SDL_SCANCODE_U, SDLK_u));
    window.InjectSdlEvent(KeyEvent(true, SDL_SCANCODE_U, SDLK_u, 0, true));
    window.InjectSdlEvent(KeyEvent(true, SDL_SCANCODE_U, SDLK_u, 0, true));
    window.InjectSdlEvent(KeyEvent(true, SDL_SCANCODE_U, SDLK_u, 0, true));
    std::vector<CMessage> m = Drain();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_FALSE(KeyIsRepeat(m[0].lParam));
    EXPECT_EQ(KeyRepeatCount(m[0].lParam), 1);
    EXPECT_TRUE(KeyIsRepeat(m[1].lParam));
    // Only the three repeats are counted; the first press is not added in.
    EXPECT_EQ(KeyRepeatCount(m[1].lParam), 3);
    // A repeat read before the next one comes stays on its own.
    CMessage next = One(KeyEvent(true, SDL_SCANCODE_U, SDLK_u, 0, true));
    EXPECT_TRUE(KeyIsRepeat(next.lParam));
    EXPECT_EQ(KeyRepeatCount(next.lParam), 1);
    CMessage up = One(KeyEvent(false, SDL_SCANCODE_U, SDLK_u));
    EXPECT_EQ(up.message, WM_KEYUP);
    // The next press is a first press again.
    CMessage again = One(KeyEvent(true, SDL_SCANCODE_U, SDLK_u));
    EXPECT_FALSE(KeyIsRepeat(again.lParam));
}

TEST_F(WindowTest, AltMakesSystemKeysAndKeyStateFollowsModifiers) {
    // Alt's own press is already a system key, with its modifier bit set in its own event.
    CMessage alt = One(KeyEvent(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT));
    EXPECT_EQ(alt.message, WM_SYSKEYDOWN);
    EXPECT_EQ(alt.wParam, WPARAM(VK_MENU));
    // A key state is negative while the key is held. Left Alt must show both under its own code
    // and under the plain VK_MENU.
    EXPECT_LT(window.GetKeyState(VK_MENU), 0);
    EXPECT_LT(window.GetKeyState(VK_LMENU), 0);
    CMessage t = One(KeyEvent(true, SDL_SCANCODE_T, SDLK_t, KMOD_LALT));
    EXPECT_EQ(t.message, WM_SYSKEYDOWN);
    EXPECT_EQ(t.wParam, WPARAM('T'));
    EXPECT_TRUE(t.lParam & kKeyAltBit);
    EXPECT_EQ(One(KeyEvent(false, SDL_SCANCODE_T, SDLK_t, KMOD_LALT)).message, WM_SYSKEYUP);
    // This event carries no Alt bit any more, yet the release of Alt itself must still be a system
    // key message.
    EXPECT_EQ(One(KeyEvent(false, SDL_SCANCODE_LALT, SDLK_LALT)).message, WM_SYSKEYUP);
    EXPECT_GE(window.GetKeyState(VK_MENU), 0);  // up (its low bit toggles with each press)
    EXPECT_EQ(One(KeyEvent(true, SDL_SCANCODE_T, SDLK_t)).message, WM_KEYDOWN);

    // Ctrl with Alt is not a system key.
    One(KeyEvent(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL));
    One(KeyEvent(true, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_LCTRL | KMOD_RALT));
    // Many keyboard layouts type characters with the right Alt, which Windows reports as Ctrl with
    // Alt, so such a press has to stay an ordinary key.
    EXPECT_EQ(One(KeyEvent(true, SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_RALT)).message,
              WM_KEYDOWN);

    // Either Shift holds the plain Shift until both are up.
    One(KeyEvent(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    // The modifier bits follow the keys: both Shifts now, then only the right one after the left
    // goes up, then none.
    One(KeyEvent(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_SHIFT));
    One(KeyEvent(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_RSHIFT));
    EXPECT_LT(window.GetKeyState(VK_SHIFT), 0);
    One(KeyEvent(false, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT));
    EXPECT_GE(window.GetKeyState(VK_SHIFT), 0);
}

TEST_F(WindowTest, NumLockToggleComesFromTheKeyEventsAndCanBeSwitchedOn) {
    // A key event without KMOD_NUM makes the window's Num Lock state off, whatever it was before.
    // The toggle is the low bit of the key state, hence the `& 1` below.
    One(KeyEvent(true, SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NONE));
    EXPECT_EQ(window.GetKeyState(VK_NUMLOCK) & 1, 0);
    window.SetKeyToggled(VK_NUMLOCK, true);
    EXPECT_EQ(window.GetKeyState(VK_NUMLOCK) & 1, 1);
    EXPECT_TRUE(SDL_GetModState() & KMOD_NUM);
    window.SetKeyToggled(VK_NUMLOCK, false);
    EXPECT_FALSE(SDL_GetModState() & KMOD_NUM);
}

TEST_F(WindowTest, PushedEventsReachTheQueueThroughTheWindowSystem) {
    // Goes by the static PushSdlEvent instead of injecting into this window, so the event has to
    // be picked up from SDL's own queue when Drain peeks.
    ASSERT_TRUE(CMainWindow::PushSdlEvent(KeyEvent(true, SDL_SCANCODE_E, SDLK_e)));
    std::vector<CMessage> m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, WPARAM('E'));
    // The message is stamped from the test's clock; the event's own timestamp is 0.
    EXPECT_EQ(m[0].time, now);
}

TEST_F(WindowTest, MessagesPostedFromOtherThreadsArriveInOrderWithTheirParameters) {
    // The parameters differ for each post and lParam is negative, so a swapped message or a lost
    // sign would show: i = 3 travels as lParam -4.
    std::thread poster([] {
        for (WPARAM i = 0; i < 20; ++i)
            EXPECT_TRUE(CMainWindow::PostFromAnyThread(WM_USER + 7, i, LPARAM(-1) - LPARAM(i)));
    });
    // Joined before draining, so all 20 posts have been made when the queue is read.
    poster.join();
    std::vector<CMessage> m = Drain();
    ASSERT_EQ(m.size(), 20u);
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].message, WM_USER + 7);
        EXPECT_EQ(m[i].wParam, WPARAM(i));
        EXPECT_EQ(m[i].lParam, LPARAM(-1) - LPARAM(i));
    }
}

TEST_F(WindowTest, DoubleClicksFollowTheClickCount) {
    struct Case {
        bool down;
        uint8_t button;
        uint8_t clicks;
        uint32_t message;
        WPARAM flags;
    };
    // The rows run in order on one window and build on each other. The flags are the buttons held
    // after the event: the fifth row leaves the left button down, so the right button's rows carry
    // MK_LBUTTON, even on release. A third click counts as a first one again.
    const Case cases[] = {
        {true, SDL_BUTTON_LEFT, 1, WM_LBUTTONDOWN, MK_LBUTTON},
        {false, SDL_BUTTON_LEFT, 1, WM_LBUTTONUP, 0},
        {true, SDL_BUTTON_LEFT, 2, WM_LBUTTONDBLCLK, MK_LBUTTON},
        {false, SDL_BUTTON_LEFT, 2, WM_LBUTTONUP, 0},
        {true, SDL_BUTTON_LEFT, 3, WM_LBUTTONDOWN, MK_LBUTTON},
        {true, SDL_BUTTON_RIGHT, 1, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON},
        {false, SDL_BUTTON_RIGHT, 1, WM_RBUTTONUP, MK_LBUTTON},
        {true, SDL_BUTTON_RIGHT, 2, WM_RBUTTONDBLCLK, MK_LBUTTON | MK_RBUTTON},
    };
    for (const Case& c : cases) {
        CMessage m = One(ButtonEvent(c.down, c.button, 100, 50, c.clicks));
        EXPECT_EQ(m.message, c.message) << int(c.clicks);
        EXPECT_EQ(m.wParam, c.flags) << int(c.clicks);
        // The point comes through unscaled here; ScaledWindowTest covers the mapping.
        EXPECT_EQ(PointParamX(m.lParam), 100);
        EXPECT_EQ(PointParamY(m.lParam), 50);
    }
}

TEST_F(WindowTest, ADroppedFileComesWithThePointerPointAndIsKeptUntilItIsDispatched) {
    // SDL's drop event carries no position, so the drop messages must take theirs from the last
    // pointer move, which is made here first.
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 120;
    move.motion.y = 340;
    window.InjectSdlEvent(move);
    for (const char* path : {"/home/u/My Sounds/kick drum.wav", "/tmp/b.mix"}) {
        SDL_Event drop{};
        drop.type = SDL_DROPFILE;
        // SDL hands the receiver of a drop event a string it must free, so the path has to be an
        // SDL allocation and not a literal.
        drop.drop.file = SDL_strdup(path);
        window.InjectSdlEvent(drop);
    }
    // Text dragged in is no file; the window frees it and queues nothing.
    SDL_Event text{};
    text.type = SDL_DROPTEXT;
    text.drop.file = SDL_strdup("some words");
    window.InjectSdlEvent(text);
    std::vector<CMessage> m = Drain();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].message, WM_MOUSEMOVE);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(m[i].message, WM_DROPFILES);
        EXPECT_EQ(PointParamX(m[i].lParam), 120);
        EXPECT_EQ(PointParamY(m[i].lParam), 340);
    }
    // wParam is the key TakeDroppedFile looks the path up by, so two drops waiting together need
    // different values.
    EXPECT_NE(m[1].wParam, m[2].wParam);
    EXPECT_EQ(window.TakeDroppedFile(m[1].wParam), "/home/u/My Sounds/kick drum.wav");
    // Taken once; a drop the procedure left alone goes with its dispatch.
    EXPECT_EQ(window.TakeDroppedFile(m[1].wParam), "");
    window.DispatchMessage(m[2]);
    EXPECT_EQ(window.TakeDroppedFile(m[2].wParam), "");
}

// A window of another shape than the 640 x 480 design, so that points are both scaled and shifted
// by bars. The size is set in the constructor because SetUp already uses it to create the window.
class ScaledWindowTest : public WindowTest {
  protected:
    ScaledWindowTest() {
        windowWidth = 1280;
        windowHeight = 720;
    }
};

TEST_F(ScaledWindowTest, MousePointsMapThroughTheLetterbox) {
    int w, h;
    // The points in the table hold only for exactly this size, so the test stops if the window
    // came out different.
    SDL_GetWindowSize(window.SdlWindow(), &w, &h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    // 720 high gives 960 wide, with bars of 160 on each side.
    CLetterbox box = FitLetterbox(1280, 720, 640, 480);
    EXPECT_EQ(box.x, 160);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, 960);
    EXPECT_EQ(box.height, 720);
    struct Case {
        int wx, wy, cx, cy;
    };
    // A point maps to ((wx - 160) * 2 / 3, wy * 2 / 3), rounded down and held inside the design.
    // 1119 gives 959 * 2 / 3 = 639, the last column; 1121 would give 640 and is held at 639; 10
    // lies in the left bar and becomes 0, while its y gives 6.
    const Case cases[] = {
        {160, 0, 0, 0},        {640, 360, 320, 240}, {1119, 719, 639, 479},
        {1121, 700, 639, 466}, {10, 10, 0, 6},       {161, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = c.wx;
        e.motion.y = c.wy;
        // Each move is taken before the next is injected, so none of them merge here.
        CMessage m = One(e);
        EXPECT_EQ(m.message, WM_MOUSEMOVE);
        EXPECT_EQ(PointParamX(m.lParam), c.cx) << c.wx << "," << c.wy;
        EXPECT_EQ(PointParamY(m.lParam), c.cy) << c.wx << "," << c.wy;
    }
    // Unread moves collapse into the latest one.
    for (int x = 200; x < 260; x += 20) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = 100;
        window.InjectSdlEvent(e);
    }
    std::vector<CMessage> m = Drain();
    ASSERT_EQ(m.size(), 1u);
    // The loop's last x is 240, which gives 80 * 2 / 3 = 53.
    EXPECT_EQ(PointParamX(m[0].lParam), (240 - 160) * 2 / 3);
}

TEST(Letterbox, TallAndWideWindows) {
    // Here the width is the limit: the scale is 1, the picture 480 high, and (960 - 480) / 2 = 240
    // is left above it.
    CLetterbox tall = FitLetterbox(640, 960, 640, 480);
    EXPECT_EQ(tall.x, 0);
    EXPECT_EQ(tall.y, 240);
    EXPECT_EQ(tall.width, 640);
    EXPECT_EQ(tall.height, 480);
    // The same 4:3 shape, scaled by 1.25, fills the window without bars.
    CLetterbox same = FitLetterbox(800, 600, 640, 480);
    EXPECT_EQ(same.x, 0);
    EXPECT_EQ(same.width, 800);
    EXPECT_EQ(same.height, 600);
}

TEST_F(WindowTest, TimersFireInDueOrderAndRestartFromDelivery) {
    // Set at 1000, these are due at 1080, 1030 and 1080.
    window.SetTimer(5, 80);
    window.SetTimer(7, 30);
    window.SetTimer(9, 80);  // due with timer 5: set later, delivered later
    CMessage m;
    std::vector<WPARAM> fired;
    auto take = [&] {
        while (window.PeekMessage(m, true)) {
            if (m.message == WM_TIMER) fired.push_back(m.wParam);
        }
    };
    // At 1029 the earliest timer is still one short; the next step reaches 1030 and a timer is due
    // on that very tick.
    now += 29;
    take();
    EXPECT_TRUE(fired.empty());
    now += 1;
    take();
    EXPECT_EQ(fired, (std::vector<WPARAM>{7}));
    now += 50;  // 1080: 5 and 9 due; 7 due again at 1060
    take();
    // Timer 7 was due at 1060 and so comes before the two due at 1080. Delivered at 1080, it
    // counts its next 30 from there, to 1110, not from 1060.
    EXPECT_EQ(fired, (std::vector<WPARAM>{7, 7, 5, 9}));
    // A timer that fell far behind comes once, not once per interval.
    fired.clear();
    EXPECT_TRUE(window.KillTimer(5));
    EXPECT_FALSE(window.KillTimer(5));
    // At 2080 timer 7 has been due since 1110 and timer 9 since 1160. Each comes once, and as both
    // restart from 2080 the loop in `take` ends.
    now += 1000;
    take();
    EXPECT_EQ(fired, (std::vector<WPARAM>{7, 9}));
}

TEST_F(WindowTest, PostedAndRegisteredMessagesComeInOrderBeforePaintAndTimers) {
    uint32_t init = RegisterWindowMessage("InitKorvan");
    EXPECT_GE(init, kFirstRegisteredMessage);
    EXPECT_LE(init, kLastRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessage("InitKorvan"), init);
    uint32_t other = RegisterWindowMessage("Other");
    EXPECT_NE(other, init);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    // The timer and the paint are made ready before anything is posted, so their coming last shows
    // their rank and not the order of these calls.
    window.SetTimer(1, 10);
    now += 10;
    window.InvalidateRect();
    window.PostMessage(init, 3, 4);
    window.PostMessage(WM_USER + 1, 5, 6);
    window.PostMessage(WM_COMMAND, 7, 8);
    std::vector<uint32_t> order;
    CMessage m;
    // A peek without removing leaves the message in place.
    ASSERT_TRUE(window.PeekMessage(m, false));
    EXPECT_EQ(m.message, init);
    while (window.PeekMessage(m, true)) {
        order.push_back(m.message);
        window.DispatchMessage(m);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{init, WM_USER + 1, WM_COMMAND, WM_PAINT, WM_TIMER}));
    // The message first peeked without removal is dispatched once only, so the record holds five
    // and not six.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].wParam, 3u);
    EXPECT_EQ(received[0].lParam, 4);
    EXPECT_EQ(received[2].message, WM_COMMAND);

    // Sent messages reach the procedure at once, and its result comes back.
    window.SetWindowProc([](uint32_t message, WPARAM w, LPARAM) -> LRESULT {
        return message == WM_USER ? LRESULT(w * 2) : 0;
    });
    EXPECT_EQ(window.SendMessage(WM_USER, 21), 42);
}

TEST_F(WindowTest, QuitEndsTheLoopAfterPostedMessagesWithItsCode) {
    int idleCalls = 0;
    window.PostMessage(WM_USER, 1);
    // Each message brings on the next: WM_USER posts WM_USER + 1, which posts the quit with code
    // 3. Every step queues its successor before the loop looks again.
    window.SetWindowProc([&](uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER) window.PostMessage(WM_USER + 1);
        if (message == WM_USER + 1) window.PostQuitMessage(3);
        return 0;
    });
    int code = window.RunMessageLoop([&] {
        ++idleCalls;
        return true;
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(idleCalls, 0);  // the queue never ran empty before the quit
}

TEST_F(WindowTest, IdleStepRunsWhileTheQueueIsEmptyAndTheWaitReturns) {
    int idleCalls = 0;
    int code = window.RunMessageLoop([&] {
        // Many idle calls on an empty queue; each wait returns on its own.
        if (++idleCalls == 50) window.PostQuitMessage(0);
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(idleCalls, 50);
    // An empty queue: the wait gives up and says nothing waits.
    Drain();
    // A false return means the wait ran out with nothing queued; with a message waiting it is
    // true.
    EXPECT_FALSE(window.WaitMessage(1));
    window.PostMessage(WM_USER);
    EXPECT_TRUE(window.WaitMessage(1));
}

// With nothing due the loop sleeps without end: only a message (here one
// posted from another thread) or a due timer may wake it.
TEST_F(WindowTest, ALoopWithNothingDueWakesForAPostFromAnotherThreadAndForATimer) {
    std::vector<uint32_t> seen;
    // The chain under test: the thread's post sets timer 9, and the timer ends the loop with code
    // 4. This procedure stays in place after the test body and still gets WM_DESTROY when the
    // fixture's window goes, so it must touch the local `seen` only for the messages it looks for.
    window.SetWindowProc([&](uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_USER + 5 || message == WM_TIMER) seen.push_back(message);
        if (message == WM_USER + 5) window.SetTimer(9, 2);
        if (message == WM_TIMER && wParam == 9) {
            window.KillTimer(9);
            window.PostQuitMessage(4);
        }
        return 0;
    });
    int idleCalls = 0;
    std::thread poster;
    const int code = window.RunMessageLoop(
        [&] {
            // Nothing else moves the clock, so timer 9, set 2 ahead, comes due only because the
            // idle step runs again after it is set.
            ++now;  // the test's clock runs on with the idle steps
            if (++idleCalls == 1)
                poster = std::thread([] {
                    // Gives the loop time to fall asleep first, so that the post has to wake it
                    // and is not simply found in the queue.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    CMainWindow::PostFromAnyThread(WM_USER + 5);
                });
            return true;
        },
        [] { return UINT32_MAX; });
    poster.join();
    EXPECT_EQ(code, 4);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 5, WM_TIMER}));
}

TEST_F(WindowTest, CloseAndActivationFromTheWindowSystem) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    window.InjectSdlEvent(quit);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    window.InjectSdlEvent(focus);
    // Read one by one, since Drain would throw the activation messages away. Losing the focus
    // gives two of them, and they must follow the close that was injected first.
    CMessage m;
    ASSERT_TRUE(window.PeekMessage(m, true));
    EXPECT_EQ(m.message, WM_CLOSE);
    ASSERT_TRUE(window.PeekMessage(m, true));
    EXPECT_EQ(m.message, WM_ACTIVATE);
    EXPECT_EQ(m.wParam, WA_INACTIVE);
    ASSERT_TRUE(window.PeekMessage(m, true));
    EXPECT_EQ(m.message, WM_ACTIVATEAPP);
    EXPECT_EQ(m.wParam, 0u);
}

// The window manager's close button is a close the user asked for, once,
// with the quit that follows it; a quit alone (a signal) is a plain close.
TEST_F(WindowTest, TheCloseButtonIsTheUsersCloseAndAQuitAlonePlain) {
    SDL_Event button{};
    button.type = SDL_WINDOWEVENT;
    button.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    window.InjectSdlEvent(button);
    window.InjectSdlEvent(quit);
    std::vector<CMessage> taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_CLOSE);
    EXPECT_EQ(taken[0].wParam, kCloseByUser);
    // The same quit with no button before it: wParam 0 shows that the earlier click was used up
    // and does not mark later closes.
    window.InjectSdlEvent(quit);
    taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_CLOSE);
    EXPECT_EQ(taken[0].wParam, 0u);
}

// A window that fits the desktop: the largest whole multiple of the design
// inside the display's usable area (the offscreen display is 1024 x 768),
// with room for a title bar; a size given is kept.
TEST(WindowSize, FitsTheDesktopByWholeMultiples) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // With 1024 x 768 to fit, 320 x 240 goes three times (960 x 720), as four would be 1280 wide.
    // 200 x 150 at five is 1000 x 750, which leaves only 18 for the title bar, so four is taken.
    // In the last row only the width is given: it stays 500 and the height is the design's 240,
    // unscaled.
    struct Case {
        int logicalWidth, logicalHeight, windowWidth;
        int width, height;
    } cases[] = {
        {640, 480, 0, 640, 480},
        {320, 240, 0, 960, 720},
        {200, 150, 0, 800, 600},  // five across, but four with the title bar
        {320, 240, 500, 500, 240},
    };
    for (const Case& c : cases) {
        CMainWindow window;
        CMainWindow::CCreateParams params;
        params.logicalWidth = c.logicalWidth;
        params.logicalHeight = c.logicalHeight;
        params.windowWidth = c.windowWidth;
        params.fitDesktop = true;
        ASSERT_TRUE(window.Create(params)) << window.Error();
        int w = 0, h = 0;
        SDL_GetWindowSize(window.SdlWindow(), &w, &h);
        EXPECT_EQ(w, c.width) << c.logicalWidth << " " << c.windowWidth;
        EXPECT_EQ(h, c.height) << c.logicalWidth << " " << c.windowWidth;
        window.Destroy();
    }
}

TEST_F(WindowTest, TextInputBecomesCharacters) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The bytes C3 A9 are one character in UTF-8: 3 * 64 + 41 = 233, or 0xE9. Three bytes must
    // therefore give two messages.
    std::strcpy(text.text.text, "a\xC3\xA9");
    window.InjectSdlEvent(text);
    std::vector<WPARAM> chars;
    CMessage m;
    // Its own loop, because Drain leaves out WM_CHAR.
    while (window.PeekMessage(m, true)) {
        if (m.message == WM_CHAR) chars.push_back(m.wParam);
    }
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xE9}));
}

}  // namespace
}  // namespace korvan
