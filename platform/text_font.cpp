/*
 * Finds a font file for a face name through fontconfig, opens it with SDL_ttf at a size fitted to
 * a line height, and blends single lines of text into a CSurface. Create must succeed before
 * Measure or DrawText can; calling it again drops the former font first. Open fonts share one
 * count that starts SDL_ttf with the first and quits it with the last, so each successful
 * AcquireTtf needs exactly one ReleaseTtf.
 */
#include "platform/text_font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace korvan {

namespace {

// Keeps SDL_ttf open while any font lives.
int ttfUsers = 0;

// The count rises only after a successful start, so a failed TTF_Init leaves it at 0 and the next
// call tries again.
bool AcquireTtf() {
    if (ttfUsers == 0 && TTF_Init() != 0) return false;
    ++ttfUsers;
    return true;
}

void ReleaseTtf() {
    if (ttfUsers > 0 && --ttfUsers == 0) TTF_Quit();
}

}  // namespace

std::string ResolveFontFile(const std::string& face, bool bold) {
    // Faces are looked up once each; the answers stay for the process.
    static std::map<std::pair<std::string, bool>, std::string> resolved;
    auto found = resolved.find({face, bold});
    if (found != resolved.end()) return found->second;

    // A configuration of our own, released after the look-up, so the font
    // library keeps nothing behind.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return "";
    FcPattern* pattern = FcPatternCreate();
    std::string path;
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        // Only outline fonts can be drawn at any height.
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            // The returned pointer belongs to the match, so the path is copied before the match is
            // destroyed.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                path = reinterpret_cast<const char*>(file);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    // Only a found path is stored; a face without one goes through the whole look-up again next
    // time.
    if (!path.empty()) resolved[{face, bold}] = path;
    return path;
}

CTextFont::~CTextFont() {
    Release();
}

// The font is closed before the count drops, because ReleaseTtf may shut SDL_ttf down. The null
// test keeps a second call from lowering the count twice.
void CTextFont::Release() {
    if (font_) {
        TTF_CloseFont(font_);
        font_ = nullptr;
        ReleaseTtf();
    }
    filePath_.clear();
}

bool CTextFont::Create(const std::string& face, int heightPixels, bool bold) {
    Release();
    if (heightPixels <= 0) return false;
    std::string path = ResolveFontFile(face, bold);
    if (path.empty() || !AcquireTtf()) return false;
    font_ = TTF_OpenFont(path.c_str(), heightPixels);
    if (!font_) {
        ReleaseTtf();
        return false;
    }
    // The size names the em; choose the one whose full line is the height.
    int lineHeight = TTF_FontHeight(font_);
    if (lineHeight > 0 && lineHeight != heightPixels) {
        // Scales the size by wanted over measured height: for 20 pixels, a font opened at 20 with
        // a line of 23 gets 20 * 20 / 23 = 17.4, so 17. Rounding can leave the line slightly off,
        // and LineHeight reports the real value.
        int size = std::max(1, int(std::lround(double(heightPixels) * heightPixels / lineHeight)));
        TTF_SetFontSize(font_, size);
    }
    // The same file for bold and regular means no separate bold file was found, so SDL_ttf
    // thickens the strokes itself.
    if (bold && ResolveFontFile(face, false) == path) TTF_SetFontStyle(font_, TTF_STYLE_BOLD);
    filePath_ = path;
    height_ = heightPixels;
    return true;
}

int CTextFont::LineHeight() const {
    return font_ ? TTF_FontHeight(font_) : 0;
}

bool CTextFont::Measure(const std::string& text, int& width, int& height) const {
    width = height = 0;
    if (!font_) return false;
    if (text.empty()) {
        height = TTF_FontHeight(font_);
        return true;
    }
    return TTF_SizeUTF8(font_, text.c_str(), &width, &height) == 0;
}

bool CTextFont::DrawText(CSurface& surface, const CRect& area, const std::string& text, CRgb color,
                         Align align) const {
    if (!font_ || surface.IsLost() || surface.IsLocked()) return false;
    if (text.empty()) return true;
    SDL_Color ink{color.red, color.green, color.blue, 255};
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font_, text.c_str(), ink);
    if (!rendered) return false;
    // This format puts alpha in the top byte of each 32-bit pixel, where the loop below reads it.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!argb) return false;

    int x = area.left;
    if (align == alignCentre) x = area.left + (area.Width() - argb->w) / 2;
    if (align == alignRight) x = area.right - argb->w;
    int y = area.top + (area.Height() - argb->h) / 2;
    // Clip to the area and the surface.
    int left = std::max({area.left, 0, x});
    int top = std::max({area.top, 0, y});
    // Right and bottom are exclusive; when nothing overlaps, the loops simply do not run.
    int right = std::min({area.right, surface.Width(), x + argb->w});
    int bottom = std::min({area.bottom, surface.Height(), y + argb->h});

    const CPixelFormat format = surface.Format();
    const bool indexed = format == CPixelFormat::indexed8;
    uint32_t inkIndex = 0;
    if (indexed) {
        inkIndex = surface.Palette() ? uint32_t(surface.Palette()->NearestIndex(color)) : 255u;
    }
    SDL_LockSurface(argb);
    for (int py = top; py < bottom; ++py) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(argb->pixels) + size_t(py - y) * argb->pitch);
        for (int px = left; px < right; ++px) {
            uint32_t alpha = row[px - x] >> 24;
            if (alpha == 0) continue;
            if (indexed) {
                // Palette pixels cannot be blended: half cover or more is ink.
                if (alpha >= 128) surface.SetPixel(px, py, inkIndex);
                continue;
            }
            CRgb under = UnpackPixel(format, surface.GetPixel(px, py));
            // Weights ink by alpha and rounds to nearest through the 127: ink 200 over 100 at
            // alpha 64 gives 32027 / 255 = 125. At alpha 255 the ink comes out exactly.
            auto mix = [alpha](uint8_t a, uint8_t b) {
                return uint8_t((uint32_t(a) * alpha + uint32_t(b) * (255 - alpha) + 127) / 255);
            };
            CRgb out{mix(color.red, under.red), mix(color.green, under.green),
                     mix(color.blue, under.blue)};
            surface.SetPixel(px, py, PackPixel(format, out));
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return true;
}

}  // namespace korvan
