/*
 * Draws one tooltip straight onto the display's primary surface and later puts back the pixels it
 * covered. SetTooltip stores the text and starts the wait, OnTimer leads to Show, and Show wraps,
 * places, saves the page and paints, in that order. Hide copies the saved pixels back. While
 * shown_ is set, under_ holds what lies beneath box_, so the two must change together.
 */
#include "ui/tooltips.h"

#include <algorithm>

#include "platform/text_font.h"
#include "platform/window_messages.h"

namespace korvan {

CTooltips::~CTooltips() {
    if (window_ && pending_) window_->KillTimer(kTimerId);
}

void CTooltips::Bind(CMainWindow* window, CDisplay* display, const CTextFont* font,
                     const CSurface* pattern) {
    window_ = window;
    display_ = display;
    font_ = font;
    pattern_ = pattern;
}

// While a wait runs or a box is shown, only the stored values change. A running wait is not
// restarted, and it ends by drawing whatever was set last.
void CTooltips::SetTooltip(int id, const std::string& text, const CRect* anchor) {
    id_ = id;
    text_ = text;
    hasAnchor_ = anchor != nullptr;
    if (anchor) anchor_ = *anchor;
    if (!text.empty() && !shown_ && !pending_) {
        pending_ = true;
        if (window_) window_->SetTimer(kTimerId, kDelayMs);
    }
}

bool CTooltips::OnTimer(uintptr_t timerId) {
    if (timerId != kTimerId) return false;
    Show();
    return true;
}

// Runs of spaces collapse, since an empty word is not flushed. A newline closes the line even when
// it is empty, so blank lines survive, but a trailing newline adds none. Empty text gives one
// empty line.
std::vector<std::string> CTooltips::WrapLines(const std::string& text, int maxWidth) const {
    std::vector<std::string> lines;
    std::string line, word;
    auto fits = [this, maxWidth](const std::string& s) {
        int w = 0, h = 0;
        return !font_ || !font_->Measure(s, w, h) || w <= maxWidth;
    };
    auto flushWord = [&]() {
        if (word.empty()) return;
        std::string joined = line.empty() ? word : line + " " + word;
        // The first word of a line is taken without measuring, so one wider than maxWidth stays
        // whole.
        if (line.empty() || fits(joined)) {
            line = joined;
        } else {
            lines.push_back(line);
            line = word;
        }
        word.clear();
    };
    for (char c : text) {
        if (c == '\n') {
            flushWord();
            lines.push_back(line);
            line.clear();
        } else if (c == ' ') {
            flushWord();
        } else {
            word += c;
        }
    }
    flushWord();
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

CRect CTooltips::Place(int width, int height, const CRect* anchor, int screenWidth,
                       int screenHeight) {
    int left, top;
    if (anchor) {
        left = (anchor->left + anchor->right) / 2;
        // For a box 60 wide on a screen 640 wide, an anchor from 600 to 640 gives 620, pulled back
        // to 580.
        left = std::min(left, screenWidth - width);
        top = anchor->top - height;
    } else {
        left = (screenWidth - width) / 2;
        top = (screenHeight - height) / 2;
    }
    // Clamping to 0 comes last, so a box larger than the screen keeps its top left corner visible.
    left = std::max(left, 0);
    top = std::max(top, 0);
    return {left, top, left + width, top + height};
}

void CTooltips::Show() {
    if (window_ && pending_) window_->KillTimer(kTimerId);
    pending_ = false;
    // Hide resets id_ and text_, so the request is held in locals across the call. The old box
    // must go first, or its pixels would be saved as part of the page.
    const int id = id_;
    const std::string text = text_;
    const bool hadAnchor = hasAnchor_;
    const CRect anchor = anchor_;
    if (shown_) Hide();
    id_ = id;
    text_ = text;
    hasAnchor_ = hadAnchor;
    anchor_ = anchor;
    if (text_.empty() || !display_ || !display_->Primary()) return;
    CSurface& primary = *display_->Primary();

    const std::vector<std::string> lines = WrapLines(text_, kWrapWidth);
    const int lineHeight = font_ && font_->IsCreated() ? font_->LineHeight() : 16;
    int textWidth = 0;
    for (const std::string& l : lines) {
        int w = 0, h = 0;
        if (font_ && font_->Measure(l, w, h)) textWidth = std::max(textWidth, w);
    }
    // An unbroken long word can measure wider than the wrap width; the cap keeps the box within
    // 500 + 2 * 4 = 508.
    textWidth = std::min(textWidth, kWrapWidth);
    const int width = textWidth + 2 * kBorder;
    const int height = int(lines.size()) * lineHeight + 2 * kBorder;
    box_ = Place(width, height, hasAnchor_ ? &anchor_ : nullptr, primary.Width(), primary.Height());

    under_ = display_->CreateSurface(box_.Width(), box_.Height());
    under_->Blt(0, 0, primary, &box_, false);

    if (pattern_ && pattern_->Width() > 0 && pattern_->Height() > 0) {
        for (int ty = box_.top; ty < box_.bottom; ty += pattern_->Height())
            for (int tx = box_.left; tx < box_.right; tx += pattern_->Width()) {
                // Tiles in the last column and row are cut to the box: with a box 100 wide and a
                // pattern 64 wide, the second tile is 36 wide.
                CRect part{0, 0, std::min(pattern_->Width(), box_.right - tx),
                           std::min(pattern_->Height(), box_.bottom - ty)};
                primary.Blt(tx, ty, *pattern_, &part, false);
            }
    } else {
        const CRgb paper{255, 245, 204};
        const uint32_t value = primary.Format() == CPixelFormat::indexed8 && primary.Palette()
                                   ? uint32_t(primary.Palette()->NearestIndex(paper))
                                   : PackPixel(primary.Format(), paper);
        primary.Fill(&box_, value);
    }
    if (font_) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const int top = box_.top + kTextTop + int(i) * lineHeight;
            CRect area{box_.left + kTextLeft, top, box_.right, top + lineHeight};
            font_->DrawText(primary, area, lines[i], kTextColor, CTextFont::alignLeft);
        }
    }
    primary.NoteChanged();
    shown_ = true;
}

void CTooltips::Hide() {
    if (window_ && pending_) window_->KillTimer(kTimerId);
    pending_ = false;
    if (shown_ && under_ && display_ && display_->Primary()) {
        display_->Primary()->Blt(box_.left, box_.top, *under_, nullptr, false);
        display_->Primary()->NoteChanged();
    }
    under_.reset();
    shown_ = false;
    id_ = kNoTooltip;
    text_.clear();
}

}  // namespace korvan
