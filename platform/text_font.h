// The screen's text font: a face name found through the system's font
// configuration ("Arial" gives a face with Arial's metrics), a height in
// pixels (the line's full height, ascent plus descent), bold or regular, and
// one-line text drawn onto a surface with a transparent background, clipped
// to its area. User-interface thread.
#pragma once

#include <string>

#include "platform/display_surface.h"

typedef struct _TTF_Font TTF_Font;

namespace korvan {

// The font file the font configuration gives for `face`; "" when none.
std::string ResolveFontFile(const std::string& face, bool bold);

class CTextFont {
  public:
    enum Align { alignLeft, alignCentre, alignRight };

    CTextFont() = default;
    ~CTextFont();
    CTextFont(const CTextFont&) = delete;
    CTextFont& operator=(const CTextFont&) = delete;

    // false when no font file could be found or opened.
    bool Create(const std::string& face, int heightPixels, bool bold = false);
    void Release();
    bool IsCreated() const { return font_ != nullptr; }
    const std::string& FilePath() const { return filePath_; }
    // The line height the font was made with, in pixels.
    int LineHeight() const;

    // Width and height of one line of `text` (UTF-8); false without a font.
    bool Measure(const std::string& text, int& width, int& height) const;

    // One line, vertically centred in `area` and placed by `align`; pixels
    // outside `area` and the surface stay as they were. An 8-bit surface takes
    // the palette index nearest to `color`. false when nothing could be drawn
    // (no font, a lost or locked surface).
    bool DrawText(CSurface& surface, const CRect& area, const std::string& text, CRgb color,
                  Align align = alignCentre) const;

  private:
    TTF_Font* font_ = nullptr;
    std::string filePath_;
    int height_ = 0;
};

}  // namespace korvan
