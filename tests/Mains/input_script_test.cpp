// The studio's input scripts: what each line reads as, the faults a line can
// have, and the window system's events an input becomes, read back through
// the window layer's own key and coordinate translation.
#include "Mains/input_script.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/virtual_keys.h"
#include "platform/window_messages.h"

namespace korvan {
namespace {

using Kind = CInputScript::Kind;
using Input = CInputScript::CInput;

// Sets only what a key line gives. The other fields keep their defaults, which matters because the
// tests compare whole inputs.
Input Key(uint32_t at, uint32_t vk, bool down) {
    Input i;
    i.atMs = at;
    i.kind = Kind::key;
    i.virtualKey = vk;
    i.down = down;
    return i;
}

// Builds both moves and button changes. The click count is left at its default, which comes out as
// a single click; a double click sets clicks to 2 afterwards.
Input Mouse(uint32_t at, Kind kind, int x, int y, bool right, bool down) {
    Input i;
    i.atMs = at;
    i.kind = kind;
    i.x = x;
    i.y = y;
    i.rightButton = right;
    i.down = down;
    return i;
}

TEST(InputScript, ReadsEveryKindOfLineInTimeOrder) {
    CInputScript script;
    std::string error;
    // The lines are out of order on purpose: close is written first and comes last. Lines with the
    // same time keep their written order, so at 100 the key stays ahead of the dump. A # comment
    // after an input is dropped, and the drop path keeps its inner space but loses the two at its
    // end.
    ASSERT_TRUE(
        script.Parse("# a comment\n"
                     "at 900 close\n"
                     "\n"
                     "at 100 key 13 down   # Enter\n"
                     "at 150 key 13 up\n"
                     "at 200 mouse 320 240 left down\n"
                     "at 200 mouse 320 241 right up\n"
                     "at 250 mouse 10 20 move\n"
                     "at 260 mouse 10 20 left double\n"
                     "at 300 text new mix.mix\n"
                     "at 100 dump first\n"
                     "at 400 shot /tmp/box.png\n"
                     "at 500 drop 30 40 /tmp/my sounds/kick.wav  \n",
                     error))
        << error;
    Input drop;
    drop.atMs = 500;
    drop.kind = Kind::drop;
    drop.x = 30;
    drop.y = 40;
    drop.text = "/tmp/my sounds/kick.wav";
    Input text;
    text.atMs = 300;
    text.kind = Kind::text;
    text.text = "new mix.mix";
    Input dump;
    dump.atMs = 100;
    dump.kind = Kind::dump;
    dump.text = "first";
    Input shot;
    shot.atMs = 400;
    shot.kind = Kind::shot;
    shot.text = "/tmp/box.png";
    Input close;
    close.atMs = 900;
    close.kind = Kind::close;
    // The second press of a double click: a press that says two clicks.
    Input second = Mouse(260, Kind::mouseButton, 10, 20, false, true);
    second.clicks = 2;
    const std::vector<Input> expected = {
        Key(100, 13, true),
        dump,
        Key(150, 13, false),
        Mouse(200, Kind::mouseButton, 320, 240, false, true),
        Mouse(200, Kind::mouseButton, 320, 241, true, false),
        Mouse(250, Kind::mouseMove, 10, 20, false, false),
        second,
        text,
        shot,
        drop,
        close,
    };
    // Compares every field of every input, so a field set by mistake on an unrelated kind also
    // fails here.
    EXPECT_EQ(script.Inputs(), expected);
    EXPECT_FALSE(script.Done());
}

TEST(InputScript, RefusesABadLineAndKeepsWhatItHad) {
    // The error is the start of the expected message, not all of it. Several rows sit at a limit:
    // 300 is beyond the key codes, 7 is in range but has no key, and 99999999999 does not fit the
    // 32-bit time.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"at 10 key 13 sideways", "line 1: expected \"key VK down|up\""},
        {"at 10 key 300 down", "line 1: expected \"key VK down|up\""},
        {"at 10 key 7 down", "line 1: no key gives code 7"},
        {"at x key 13 down", "line 1: expected \"at MS\""},
        {"at -5 close", "line 1: expected \"at MS\""},
        {"key 13 down", "line 1: expected \"at MS\""},
        {"at 1 close\nat 2 mouse 5 left down", "line 2: expected \"mouse X Y"},
        {"at 1 mouse 5 6 middle down", "line 1: expected \"mouse X Y left|right down|up\""},
        {"at 1 jump", "line 1: unknown input \"jump\""},
        {"at 1 close now", "line 1: unknown input \"close\""},
        {"at 1 shot", "line 1: unknown input \"shot\""},
        {"at 1 text", "line 1: text of 1 to"},
        {"at 1 drop 5 6", "line 1: expected \"drop X Y PATH\""},
        {"at 1 drop 5 y /a.wav", "line 1: expected \"drop X Y PATH\""},
        {"at 99999999999 close", "line 1: expected \"at MS\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CInputScript script;
        std::string error;
        // A good line is read first, so the script holds something that the failing parse could
        // damage.
        ASSERT_TRUE(script.Parse("at 5 key 27 down\n", error));
        EXPECT_FALSE(script.Parse(c.text, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        ASSERT_EQ(script.Inputs().size(), 1u);
        EXPECT_EQ(script.Inputs()[0], Key(5, 27, true));
    }
}

// Every key the studio is played with comes back as its own code.
TEST(InputScript, KeysComeBackAsTheirVirtualKeys) {
    const uint32_t keys[] = {VK_RETURN,    VK_ESCAPE,     VK_SPACE,    VK_TAB,
                             VK_SUBTRACT,  VK_ADD,        VK_MULTIPLY, VK_NUMPAD0 + 8,
                             VK_F1,        VK_F1 + 7,     'I',         'E',
                             'W',          'U',           '0',         '5',
                             VK_OEM_COMMA, VK_OEM_PERIOD, VK_CONTROL,  VK_SHIFT,
                             VK_LEFT,      VK_BACK};
    for (uint32_t vk : keys) {
        SCOPED_TRACE(vk);
        // The arguments after the input are the window's id, the window's size, the size of the
        // studio's picture, and the modifier keys held.
        const std::vector<SDL_Event> down =
            CInputScript::EventsFor(Key(0, vk, true), 7, 640, 480, 640, 480, KMOD_LCTRL);
        const std::vector<SDL_Event> up =
            CInputScript::EventsFor(Key(0, vk, false), 7, 640, 480, 640, 480, 0);
        ASSERT_EQ(down.size(), 1u);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(down[0].type, uint32_t(SDL_KEYDOWN));
        EXPECT_EQ(up[0].type, uint32_t(SDL_KEYUP));
        EXPECT_EQ(down[0].key.windowID, 7u);
        // Num lock is added to the modifiers passed in.
        EXPECT_EQ(down[0].key.keysym.mod, KMOD_LCTRL | KMOD_NUM);
        const SDL_Keysym& sym = down[0].key.keysym;
        // Runs the event through the window layer's own translation, so the two key tables are
        // checked against each other rather than against a third list.
        EXPECT_EQ(VirtualKeyFromSdl(sym.scancode, sym.sym, true).key, vk);
    }
}

TEST(InputScript, MousePointsGoThroughTheWindowsLetterbox) {
    struct Case {
        // The first point is in the studio's 640 x 480 picture, the second is where it lies in the
        // window. At 1280 x 960 the scale is 2, so 100, 50 becomes 200, 100. At 1280 x 480 the
        // height keeps the scale at 1, and the spare 640 pixels make two bars of 320.
        int windowWidth, windowHeight, x, y, windowX, windowY;
    } cases[] = {
        {640, 480, 100, 50, 100, 50},
        {1280, 960, 100, 50, 200, 100},
        {1280, 480, 320, 240, 320 + 320, 240},  // bars left and right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        const std::vector<SDL_Event> events =
            CInputScript::EventsFor(Mouse(0, Kind::mouseButton, c.x, c.y, true, true), 3,
                                    c.windowWidth, c.windowHeight, 640, 480, 0);
        // A press is sent as a move to the point followed by the button, both with the same window
        // coordinates.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, uint32_t(SDL_MOUSEMOTION));
        EXPECT_EQ(events[0].motion.x, c.windowX);
        EXPECT_EQ(events[0].motion.y, c.windowY);
        EXPECT_EQ(events[1].type, uint32_t(SDL_MOUSEBUTTONDOWN));
        EXPECT_EQ(events[1].button.button, SDL_BUTTON_RIGHT);
        EXPECT_EQ(events[1].button.x, c.windowX);
        EXPECT_EQ(events[1].button.y, c.windowY);
        EXPECT_EQ(events[1].button.clicks, 1);
    }
    // The window reads a double click from the press's click count.
    Input second = Mouse(0, Kind::mouseButton, 10, 20, false, true);
    second.clicks = 2;
    const std::vector<SDL_Event> events = CInputScript::EventsFor(second, 3, 640, 480, 640, 480, 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].button.clicks, 2);
}

TEST(InputScript, TextAndCloseBecomeTheirEvents) {
    Input text;
    text.kind = Kind::text;
    text.text = "take 2.mix";
    const std::vector<SDL_Event> typed = CInputScript::EventsFor(text, 1, 640, 480, 640, 480, 0);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].type, uint32_t(SDL_TEXTINPUT));
    EXPECT_STREQ(typed[0].text.text, "take 2.mix");
    // A long path goes in pieces that join up again.
    text.text = "/tmp/a folder with a long name/\xc3\xa9t\xc3\xa9 take \xc3\xa9.mix";
    // The path is 48 bytes long, and an SDL text event holds 32 with its closing zero, so it takes
    // at least two events.
    std::string joined;
    for (const SDL_Event& e : CInputScript::EventsFor(text, 1, 640, 480, 640, 480, 0)) {
        EXPECT_EQ(e.type, uint32_t(SDL_TEXTINPUT));
        EXPECT_LT(std::strlen(e.text.text), sizeof e.text.text);
        // In UTF-8 the bytes after the first of a character have 10 as their top two bits. A piece
        // beginning with one would mean that a letter such as é had been cut in half.
        EXPECT_NE(uint8_t(e.text.text[0]) & 0xC0, 0x80);  // no piece starts inside a character
        joined += e.text.text;
    }
    EXPECT_EQ(joined, text.text);
    Input close;
    close.kind = Kind::close;
    const std::vector<SDL_Event> closing = CInputScript::EventsFor(close, 1, 640, 480, 640, 480, 0);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].type, uint32_t(SDL_QUIT));
}

}  // namespace
}  // namespace korvan
