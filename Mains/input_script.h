// A script of timed inputs that drives the studio without a person: each
// line is one input at a time in milliseconds after the main loop started,
//
//   at MS key VK down|up          a key by its virtual-key code
//   at MS mouse X Y left|right down|up
//   at MS mouse X Y left|right double   the second press of a double click
//   at MS mouse X Y move
//   at MS drop X Y PATH           the file PATH dropped on the window at X Y
//                                 (the pointer moves there first)
//   at MS text CHARACTERS         typed text (for the boxes' edit fields)
//   at MS close                   the window's close button
//   at MS dump LABEL              a snapshot of the song's state (debug runs)
//   at MS shot PNG                a screenshot of what is shown, an open box
//                                 included
//   at MS item NAME left down|up  a click on the control NAME of the open box
//                                 (waits, and holds back what follows, until
//                                 a box has drawn that control)
//
// with "#" comments and blank lines. The inputs go into the window system's
// queue as its own events, so the page and an open box see them alike.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

union SDL_Event;

namespace korvan {

class CMainWindow;

class CInputScript {
  public:
    enum class Kind : uint8_t { key, mouseButton, mouseMove, text, close, dump, item, shot, drop };
    struct CInput {
        uint32_t atMs = 0;
        Kind kind = Kind::close;
        bool down = false;
        uint32_t virtualKey = 0;
        int x = 0, y = 0;
        bool rightButton = false;
        uint8_t clicks = 1;  // 2 for the second press of a double click
        std::string text;    // typed text, dump label, item name, screenshot or dropped path
        // x and y are window coordinates already (a box's control).
        bool windowPoint = false;
        bool operator==(const CInput&) const = default;
    };

    // Reads a script; false with the line and its fault in `error`, leaving
    // the script as it was.
    bool Parse(const std::string& text, std::string& error);
    bool Load(const std::string& path, std::string& error);

    // Where the open box drew control `name`, in window coordinates; false
    // while no box shows it.
    using ItemFinder = std::function<bool(const std::string& name, int& x, int& y)>;

    // Pushes every input due at `elapsedMs` (in the order of the lines, which
    // need not be sorted by time) for `window`; a dump line calls `onDump`
    // with its label, a shot line `onShot` with its path. An input taken late
    // (the studio was busy, or its box was not up) delays all that follow by
    // as much.
    void Feed(uint32_t elapsedMs, const CMainWindow& window,
              const std::function<void(const std::string& label)>& onDump = nullptr,
              const ItemFinder& findItem = nullptr,
              const std::function<void(const std::string& path)>& onShot = nullptr);
    bool Done() const { return next_ >= inputs_.size(); }
    const std::vector<CInput>& Inputs() const { return inputs_; }

    // The window system's events for one input (a mouse button also moves the
    // pointer there first; a drop gives only that move, its own event carries
    // a copy of the path that the receiver frees). Client coordinates become window coordinates
    // through the window's letterbox of `windowWidth` x `windowHeight`.
    static std::vector<SDL_Event> EventsFor(const CInput& input, uint32_t windowId, int windowWidth,
                                            int windowHeight, int logicalWidth, int logicalHeight,
                                            uint16_t heldModifiers);
    // The key of the window system that gives `virtualKey` with Num Lock on;
    // false for a code no key gives.
    static bool SdlKeyFor(uint32_t virtualKey, int& scancode, int& keycode);

  private:
    std::vector<CInput> inputs_;
    size_t next_ = 0;
    uint16_t held_ = 0;   // modifier keys the script holds down
    uint32_t shift_ = 0;  // how far late inputs have moved the schedule
    // Where each item's button went down, for its release.
    std::map<std::string, std::pair<int, int>> pressedAt_;
};

}  // namespace korvan
