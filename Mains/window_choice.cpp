/*
 * Keeps the window's size and full-screen flag in the registry, the sizes as decimal text. Read
 * takes a size only when both sides are within bounds, and Write leaves the stored size alone when
 * the window has no useful one to give.
 */
#include "Mains/window_choice.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "platform/window_messages.h"

namespace korvan {

namespace {
constexpr const char* kWindowSubkey = "Window";
// A stored size is taken only up to this many times the design.
constexpr int kLargestScale = 16;
}  // namespace

CWindowChoice CWindowChoice::Read(int logicalWidth, int logicalHeight) {
    CWindowChoice choice;
    const int w = std::atoi(ReadRegistryString(kWindowSubkey, "Width", "0").c_str());
    const int h = std::atoi(ReadRegistryString(kWindowSubkey, "Height", "0").c_str());
    // For a design of 800 by 600, sizes from 200 by 150 to 12800 by 9600 are taken. One side out
    // of bounds drops both.
    if (w >= logicalWidth / 4 && h >= logicalHeight / 4 && w <= logicalWidth * kLargestScale &&
        h <= logicalHeight * kLargestScale) {
        choice.width = w;
        choice.height = h;
    }
    choice.fullScreen = ReadRegistryFlag(kWindowSubkey, "FullScreen", false);
    return choice;
}

void CWindowChoice::Write(const CMainWindow& window) {
    SDL_Window* sdl = window.SdlWindow();
    if (!sdl) return;
    const bool full = window.IsFullScreen();
    WriteRegistryFlag(kWindowSubkey, "FullScreen", full);
    // Storing the size now would overwrite the one to return to.
    if (full || (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED)) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    if (w <= 0 || h <= 0) return;
    WriteRegistryString(kWindowSubkey, "Width", std::to_string(w));
    WriteRegistryString(kWindowSubkey, "Height", std::to_string(h));
}

}  // namespace korvan
