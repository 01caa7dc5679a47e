/*
 * Turns a text script into a time-ordered list of inputs and plays them into the SDL event queue
 * as the clock reaches them. Load reads the file and passes its text to Parse, which replaces the
 * list only when the whole script is valid. Feed is then called again and again with the elapsed
 * time; it takes the inputs that are due, resolves box controls to points, and has EventsFor build
 * the SDL events. The position, the held modifiers and the accumulated delay carry over from one
 * Feed call to the next.
 */
#include "Mains/input_script.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/virtual_keys.h"
#include "platform/window_messages.h"

namespace korvan {

namespace {

constexpr size_t kMaxScriptBytes = 1 << 20;
// One byte of the event's text array is left for the terminating zero.
constexpr size_t kTextEventBytes = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
constexpr size_t kMaxTextBytes = 1024;
// Lateness the schedule absorbs before it moves the later inputs.
constexpr uint32_t kLateMs = 20;

// Accepts plain decimal digits with an optional minus, so "+5", "5x" and a lone "-" are refused.
// The ten-character limit counts the sign. A number outside the range still lands in `value`, so
// callers must look at the result first.
bool ParseNumber(const std::string& word, long min, long max, long& value) {
    if (word.empty() || word.size() > 10) return false;
    size_t i = word[0] == '-' ? 1 : 0;
    if (i == word.size()) return false;
    for (size_t k = i; k < word.size(); ++k)
        if (word[k] < '0' || word[k] > '9') return false;
    value = std::strtol(word.c_str(), nullptr, 10);
    return value >= min && value <= max;
}

// An unknown word leaves `down` untouched, which lets the mouse branch of Parse try this first and
// then test for "double".
bool ParsePhase(const std::string& word, bool& down) {
    if (word == "down") return down = true, true;
    if (word == "up") return down = false, true;
    return false;
}

// The modifier a virtual key holds, as the window system writes it.
uint16_t ModifierOf(uint32_t vk) {
    switch (vk) {
        // The code that names no side counts as the left key.
        case VK_CONTROL:
        case VK_LCONTROL:
            return KMOD_LCTRL;
        case VK_RCONTROL:
            return KMOD_RCTRL;
        case VK_SHIFT:
        case VK_LSHIFT:
            return KMOD_LSHIFT;
        case VK_RSHIFT:
            return KMOD_RSHIFT;
        case VK_MENU:
        case VK_LMENU:
            return KMOD_LALT;
        case VK_RMENU:
            return KMOD_RALT;
        default:
            // Zero leaves the held modifiers as they are when Feed sets or clears the bits.
            return 0;
    }
}

}  // namespace

bool CInputScript::SdlKeyFor(uint32_t virtualKey, int& scancode, int& keycode) {
    // The first key, in scancode order, that the window layer reads as this code.
    for (int sc = SDL_SCANCODE_A; sc < SDL_NUM_SCANCODES; ++sc) {
        SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(sc));
        // Before the video is up there is no layout yet: letters stand where
        // they do on a plain keyboard.
        if (key == SDLK_UNKNOWN && sc <= SDL_SCANCODE_Z) key = SDLK_a + (sc - SDL_SCANCODE_A);
        // The last argument stands for Num Lock being on, which matches the KMOD_NUM bit that
        // EventsFor puts on key events.
        const CVirtualKey vk = VirtualKeyFromSdl(sc, key, true);
        // Either the general or the sided code may match. The zero test keeps a key without a
        // sided code from matching through that field.
        if (vk.key == virtualKey || (vk.sidedKey == virtualKey && vk.sidedKey != 0)) {
            scancode = sc;
            keycode = key;
            return true;
        }
    }
    return false;
}

// Works line by line into a local list, so an early return through `fail` leaves the current
// script and its position alone.
bool CInputScript::Parse(const std::string& text, std::string& error) {
    std::vector<CInput> parsed;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // The cut comes before any other reading, so a "#" inside typed text or a dropped path
        // also starts a comment.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        if (w.empty()) continue;
        long ms = 0;
        // The upper limit is 24 hours in milliseconds, which fits the 32-bit time field.
        if (w.size() < 3 || w[0] != "at" || !ParseNumber(w[1], 0, 86400000, ms))
            return fail("expected \"at MS\" and an input");
        CInput input;
        input.atMs = uint32_t(ms);
        const std::string& what = w[2];
        if (what == "key") {
            long vk = 0;
            if (w.size() != 5 || !ParseNumber(w[3], 1, 254, vk) || !ParsePhase(w[4], input.down))
                return fail("expected \"key VK down|up\"");
            int sc = 0, kc = 0;
            // The key found is not kept. Looking it up here reports a code without a key while the
            // script is read; EventsFor looks it up again when the input is played.
            if (!SdlKeyFor(uint32_t(vk), sc, kc)) return fail("no key gives code " + w[3]);
            input.kind = Kind::key;
            input.virtualKey = uint32_t(vk);
        } else if (what == "mouse") {
            long x = 0, y = 0;
            if (w.size() < 6 || !ParseNumber(w[3], 0, 65535, x) || !ParseNumber(w[4], 0, 65535, y))
                return fail("expected \"mouse X Y ...\"");
            input.x = int(x);
            input.y = int(y);
            if (w.size() == 6 && w[5] == "move") {
                input.kind = Kind::mouseMove;
            } else if (w.size() == 7 && (w[5] == "left" || w[5] == "right") &&
                       (ParsePhase(w[6], input.down) || w[6] == "double")) {
                input.kind = Kind::mouseButton;
                input.rightButton = w[5] == "right";
                // The second press of a double click.
                if (w[6] == "double") input.down = true, input.clicks = 2;
            } else {
                return fail(
                    "expected \"mouse X Y left|right down|up\", \"mouse X Y left|right "
                    "double\" or \"mouse X Y move\"");
            }
        } else if (what == "drop") {
            long x = 0, y = 0;
            if (w.size() < 6 || !ParseNumber(w[3], 0, 65535, x) || !ParseNumber(w[4], 0, 65535, y))
                return fail("expected \"drop X Y PATH\"");
            // The path is the rest of the line, spaces and all.
            std::istringstream words(line);
            // Five words come before the path: "at", the time, "drop", X and Y.
            std::string skip;
            for (int i = 0; i < 5; ++i) words >> skip;
            std::string path;
            std::getline(words, path);
            // The check for at least six words guarantees something other than blanks here, so
            // neither search can fail. The carriage return in the second set drops the line ending
            // of a CRLF file.
            const size_t first = path.find_first_not_of(" \t");
            const size_t last = path.find_last_not_of(" \t\r");
            input.kind = Kind::drop;
            input.x = int(x);
            input.y = int(y);
            input.text = path.substr(first, last - first + 1);
        } else if (what == "text") {
            // Everything after the word "text", as written.
            const size_t start = line.find("text") + 4;
            // Skips exactly one separator, so further spaces belong to the text: "at 5 text  hi"
            // types " hi". When the line ends right after the keyword, `start` equals its length,
            // and the min keeps substr in range and gives an empty text, refused below.
            std::string typed = line.substr(std::min(line.size(), start + 1));
            if (typed.empty() || typed.size() > kMaxTextBytes)
                return fail("text of 1 to " + std::to_string(kMaxTextBytes) + " bytes expected");
            input.kind = Kind::text;
            input.text = typed;
        } else if (what == "item") {
            if (w.size() != 6 || (w[4] != "left" && w[4] != "right") ||
                !ParsePhase(w[5], input.down))
                return fail("expected \"item NAME left|right down|up\"");
            input.kind = Kind::item;
            input.text = w[3];
            input.rightButton = w[4] == "right";
        } else if (what == "dump" && w.size() == 4) {
            input.kind = Kind::dump;
            input.text = w[3];
        } else if (what == "shot" && w.size() == 4) {
            input.kind = Kind::shot;
            input.text = w[3];
        } else if (what == "close" && w.size() == 3) {
            input.kind = Kind::close;
        } else {
            return fail("unknown input \"" + what + "\"");
        }
        parsed.push_back(std::move(input));
    }
    // Equal times keep their written order.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const CInput& a, const CInput& b) { return a.atMs < b.atMs; });
    // Reached only when every line was valid. The new script begins at its first input, with no
    // modifier held and no delay.
    inputs_ = std::move(parsed);
    next_ = 0;
    held_ = 0;
    shift_ = 0;
    return true;
}

bool CInputScript::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string text;
    // Asking for one byte more than allowed shows whether the file is too long without reading the
    // rest of it. For a shorter file, gcount gives the real length.
    text.resize(kMaxScriptBytes + 1);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxScriptBytes) {
        error = path + " is longer than an input script may be";
        return false;
    }
    return Parse(text, error);
}

std::vector<SDL_Event> CInputScript::EventsFor(const CInput& input, uint32_t windowId,
                                               int windowWidth, int windowHeight, int logicalWidth,
                                               int logicalHeight, uint16_t heldModifiers) {
    std::vector<SDL_Event> events;
    const CLetterbox box = FitLetterbox(windowWidth, windowHeight, logicalWidth, logicalHeight);
    // Scales a client point into the letterbox and adds the box's offset. With a logical width of
    // 800 and a box 1600 wide starting at 100, x = 200 becomes 100 + 200 * 1600 / 800 = 500. A
    // control's point skips this, as it is in window coordinates already.
    auto toWindow = [&](int cx, int cy, int& wx, int& wy) {
        if (input.windowPoint) {
            wx = cx;
            wy = cy;
            return;
        }
        wx = box.x + (logicalWidth > 0 ? cx * box.width / logicalWidth : cx);
        wy = box.y + (logicalHeight > 0 ? cy * box.height / logicalHeight : cy);
    };
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    switch (input.kind) {
        case Kind::key: {
            int sc = 0, kc = 0;
            // A code that no longer has a key gives an empty list, and the input passes without an
            // event.
            if (!SdlKeyFor(input.virtualKey, sc, kc)) break;
            e.type = input.down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = windowId;
            e.key.state = input.down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = SDL_Scancode(sc);
            e.key.keysym.sym = kc;
            e.key.keysym.mod = uint16_t(heldModifiers | KMOD_NUM);
            events.push_back(e);
            break;
        }
        case Kind::mouseMove:
        case Kind::drop:
        case Kind::mouseButton: {
            int wx = 0, wy = 0;
            toWindow(input.x, input.y, wx, wy);
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = windowId;
            e.motion.x = wx;
            e.motion.y = wy;
            events.push_back(e);
            // A plain move and a drop end with the motion event; Feed adds the drop event itself.
            if (input.kind != Kind::mouseButton) break;
            // The event is a union, so leftovers of the motion would otherwise show through in the
            // button's fields.
            std::memset(&e, 0, sizeof e);
            e.type = input.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = windowId;
            e.button.button = input.rightButton ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
            e.button.state = input.down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = input.clicks;
            e.button.x = wx;
            e.button.y = wy;
            events.push_back(e);
            break;
        }
        case Kind::text:
            // In pieces the window system's text events hold, never inside a character.
            for (size_t at = 0; at < input.text.size();) {
                size_t n = std::min(kTextEventBytes, input.text.size() - at);
                // Bytes of the form 10xxxxxx continue a UTF-8 character. If the next piece would
                // begin with one, this piece shrinks until the cut falls before a whole character.
                // Stopping at one byte keeps the loop moving even on malformed text.
                while (n > 1 && at + n < input.text.size() &&
                       (uint8_t(input.text[at + n]) & 0xC0) == 0x80)
                    --n;
                // Clearing the event for each piece also supplies the zero that ends its text.
                std::memset(&e, 0, sizeof e);
                e.type = SDL_TEXTINPUT;
                e.text.windowID = windowId;
                std::memcpy(e.text.text, input.text.data() + at, n);
                events.push_back(e);
                at += n;
            }
            break;
        case Kind::close:
            e.type = SDL_QUIT;
            events.push_back(e);
            break;
        // These have no SDL event of their own: Feed answers dump and shot through its callbacks
        // and turns an item into a mouse button before calling here.
        case Kind::dump:
        case Kind::item:
        case Kind::shot:
            break;
    }
    return events;
}

void CInputScript::Feed(uint32_t elapsedMs, const CMainWindow& window,
                        const std::function<void(const std::string& label)>& onDump,
                        const ItemFinder& findItem,
                        const std::function<void(const std::string& path)>& onShot) {
    // The client size stands in for the window size when there is no SDL window.
    int width = window.ClientWidth(), height = window.ClientHeight();
    uint32_t windowId = 0;
    if (SDL_Window* w = window.SdlWindow()) {
        SDL_GetWindowSize(w, &width, &height);
        windowId = SDL_GetWindowID(w);
    }
    while (next_ < inputs_.size() && inputs_[next_].atMs + shift_ <= elapsedMs) {
        // An input the studio could not take in time (it was busy, or a box
        // was not up yet) moves the rest along with it, so the inputs keep
        // their spacing.
        const uint32_t late = elapsedMs - (inputs_[next_].atMs + shift_);
        // Works on a copy, because an item is rewritten below as a mouse button while the stored
        // script must keep the name.
        CInput input = inputs_[next_];
        if (input.kind == Kind::item) {
            int x = 0, y = 0;
            if (findItem && findItem(input.text, x, y)) {
                // Remembers the point for the matching release, which may come after the control
                // has gone.
                if (input.down) pressedAt_[input.text] = {x, y};
            } else {
                // A release goes where its press went, even when the press
                // took the control away (a double click that opens a folder).
                const auto pressed = pressedAt_.find(input.text);
                // Returning before `next_` moves is what holds back the later inputs. The wait
                // counts as lateness once the control appears.
                if (input.down || pressed == pressedAt_.end()) return;  // tried again next time
                x = pressed->second.first;
                y = pressed->second.second;
            }
            if (!input.down) pressedAt_.erase(input.text);
            input.kind = Kind::mouseButton;
            input.x = x;
            input.y = y;
            input.windowPoint = true;
        }
        // Moving on before the callbacks and pushes means that a Feed call made from inside one of
        // them starts at the following input.
        ++next_;
        // With inputs at 100 and 150, taking the first at 160 is 60 late, so the second becomes
        // due at 210. A first input only 15 late adds nothing, and the second stays due at 150.
        if (late > kLateMs) shift_ += late;
        if (input.kind == Kind::dump) {
            if (onDump) onDump(input.text);
            continue;
        }
        if (input.kind == Kind::shot) {
            if (onShot) onShot(input.text);
            continue;
        }
        if (input.kind == Kind::key) {
            const uint16_t mod = ModifierOf(input.virtualKey);
            // Updated before the events are built, so a modifier's own press already carries its
            // bit and its release no longer does.
            held_ = input.down ? uint16_t(held_ | mod) : uint16_t(held_ & ~mod);
        }
        for (const SDL_Event& e : EventsFor(input, windowId, width, height, window.ClientWidth(),
                                            window.ClientHeight(), held_)) {
            CMainWindow::PushSdlEvent(e);
            // Where a drop is asked of the X server, the pointer has to be there.
            const char* driver = SDL_GetCurrentVideoDriver();
            if (input.kind == Kind::drop && e.type == SDL_MOUSEMOTION && window.SdlWindow() &&
                driver && std::strcmp(driver, "x11") == 0)
                SDL_WarpMouseInWindow(window.SdlWindow(), e.motion.x, e.motion.y);
        }
        // Pushed after the motion event, so the pointer position is in the queue ahead of the
        // file.
        if (input.kind == Kind::drop) {
            SDL_Event drop;
            std::memset(&drop, 0, sizeof drop);
            drop.type = SDL_DROPFILE;
            drop.drop.windowID = windowId;
            drop.drop.file = SDL_strdup(input.text.c_str());
            // Once queued, the path copy belongs to the receiver. It is freed here only when the
            // push fails, and nothing is pushed when the copy could not be made.
            if (drop.drop.file && !CMainWindow::PushSdlEvent(drop)) SDL_free(drop.drop.file);
        }
    }
}

}  // namespace korvan
