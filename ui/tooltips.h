// The tooltip of the screen: a text set by a hit test shows, after a short
// wait on the main window's timer 5, in a box of the tooltip pattern above
// its anchor control, and is taken away again leaving the page as it was.
// User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display_surface.h"

namespace korvan {

class CMainWindow;
class CTextFont;

class CTooltips {
  public:
    static constexpr uintptr_t kTimerId = 5;
    static constexpr uint32_t kDelayMs = 80;
    // The id of no tooltip: the "no command" code.
    static constexpr int kNoTooltip = 26;
    static constexpr int kWrapWidth = 500;
    static constexpr int kBorder = 4;
    static constexpr int kTextLeft = 4, kTextTop = 2;
    static constexpr CRgb kTextColor{0, 0, 0};

    CTooltips() = default;
    ~CTooltips();
    CTooltips(const CTooltips&) = delete;
    CTooltips& operator=(const CTooltips&) = delete;

    // What the tooltip draws with; none of it is owned. `pattern` may be null
    // (a plain light fill then).
    void Bind(CMainWindow* window, CDisplay* display, const CTextFont* font,
              const CSurface* pattern);

    // The text of control `id` anchored on `anchor` (screen rectangle; null
    // centres the box). Starts the timer when no tooltip is shown.
    void SetTooltip(int id, const std::string& text, const CRect* anchor);
    // The main window's WM_TIMER; true when the timer was the tooltip's.
    bool OnTimer(uintptr_t timerId);
    // What the timer does: the box with the text is drawn on the screen.
    void Show();
    // Puts back what the box covered and forgets the text.
    void Hide();

    int Id() const { return id_; }
    bool IsShown() const { return shown_; }
    bool IsPending() const { return pending_; }
    const std::string& Text() const { return text_; }
    const CRect& BoxRect() const { return box_; }

    // Lines of `text` broken at spaces so that each fits in `maxWidth`.
    std::vector<std::string> WrapLines(const std::string& text, int maxWidth) const;
    // The box of `width` x `height`: its left edge at the anchor's centre
    // (moved left to stay on the screen), its bottom at the anchor's top;
    // centred without an anchor.
    static CRect Place(int width, int height, const CRect* anchor, int screenWidth,
                       int screenHeight);

  private:
    CMainWindow* window_ = nullptr;
    CDisplay* display_ = nullptr;
    const CTextFont* font_ = nullptr;
    const CSurface* pattern_ = nullptr;
    int id_ = kNoTooltip;
    std::string text_;
    bool hasAnchor_ = false;
    CRect anchor_;
    bool pending_ = false;
    bool shown_ = false;
    CRect box_;
    std::unique_ptr<CSurface> under_;  // what the box covers
};

}  // namespace korvan
