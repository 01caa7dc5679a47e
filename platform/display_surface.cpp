/*
 * Keeps pictures in memory in one of four pixel formats and shows the primary one in a window
 * through an SDL texture. Drawing into a surface widens a changed span per row and raises a change
 * count. The display compares that count with the one last shown to decide whether a frame is due,
 * converts the changed spans to 32-bit pixels, uploads the rectangle around them and draws the
 * texture letterboxed. Open comes before CreatePrimary, which takes its size from the logical size
 * Open stores. A lost surface refuses locks, blits and fills until Restore. The shown frame can
 * also be read back and written as a PNG.
 */
#include "platform/display_surface.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_order.h"
#include "platform/window_messages.h"

namespace korvan {

namespace {

// Every live surface, so that a mode change can lose them all.
std::vector<CSurface*>& LiveSurfaces() {
    // Built on first use, so a surface made during static initialisation can register too. The
    // pointers are not owned: the constructor adds one and the destructor removes it.
    static std::vector<CSurface*> surfaces;
    return surfaces;
}

// The top bits are repeated below, so the full range is reached: 31 gives 248 | 7 = 255, and 0
// stays 0. A plain shift would stop at 248.
uint8_t Widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}
// As Widen5 with six bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
uint8_t Widen6(uint32_t v) {
    return uint8_t((v << 2) | (v >> 4));
}

// Pixels are put together byte by byte, lowest first, so the layout is the same on any host and p
// needs no alignment.
uint32_t ReadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2:
            return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
        default:
            return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
}

void WritePixel(uint8_t* p, int bytes, uint32_t v) {
    p[0] = uint8_t(v);
    if (bytes > 1) p[1] = uint8_t(v >> 8);
    if (bytes > 2) p[2] = uint8_t(v >> 16);
}

// Clips a destination point and source rectangle against both surfaces.
bool ClipBlit(int& x, int& y, CRect& src, int srcW, int srcH, int dstW, int dstH) {
    // The destination moves by what is cut off the source, so the remaining pixels land where they
    // would have: left -3 with x 10 becomes left 0 with x 13.
    if (src.left < 0) {
        x -= src.left;
        src.left = 0;
    }
    if (src.top < 0) {
        y -= src.top;
        src.top = 0;
    }
    src.right = std::min(src.right, srcW);
    src.bottom = std::min(src.bottom, srcH);
    // The other way round: x -4 skips the first four source columns and starts at 0.
    if (x < 0) {
        src.left -= x;
        x = 0;
    }
    if (y < 0) {
        src.top -= y;
        y = 0;
    }
    // What is left may not run past the destination: with dstW 640 and x 600, at most 40 columns
    // stay. This must come after x and src.left are final.
    src.right = std::min(src.right, src.left + (dstW - x));
    src.bottom = std::min(src.bottom, src.top + (dstH - y));
    return src.right > src.left && src.bottom > src.top;
}

// The CRC-32 that PNG chunks use, a byte at a time from a table built on the first call. Because
// the value is inverted on entry and on return, passing an earlier result as `crc` continues it; 0
// starts afresh.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    AppendBe32(out, uint32_t(body.size()));
    // The length counts the body alone, while the checksum covers type and body. Hence the start
    // is taken after the length has been appended.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    AppendBe32(out, Crc32(out.data() + start, out.size() - start, 0));
}

}  // namespace

int BytesPerPixel(CPixelFormat format) {
    switch (format) {
        case CPixelFormat::indexed8:
            return 1;
        case CPixelFormat::rgb555:
        case CPixelFormat::rgb565:
            return 2;
        case CPixelFormat::bgr24:
            return 3;
    }
    return 1;
}

int BitsPerPixel(CPixelFormat format) {
    return BytesPerPixel(format) * 8;
}

// Drops the low bits of each channel to fit the format. Red 255, green 128, blue 0 in rgb565 is 31
// << 11 | 32 << 5 = 0xFC00. For bgr24 blue is the lowest byte, so WritePixel stores it first.
uint32_t PackPixel(CPixelFormat format, CRgb c) {
    switch (format) {
        case CPixelFormat::rgb555:
            return (uint32_t(c.red >> 3) << 10) | (uint32_t(c.green >> 3) << 5) | (c.blue >> 3);
        case CPixelFormat::rgb565:
            return (uint32_t(c.red >> 3) << 11) | (uint32_t(c.green >> 2) << 5) | (c.blue >> 3);
        case CPixelFormat::bgr24:
            return uint32_t(c.blue) | (uint32_t(c.green) << 8) | (uint32_t(c.red) << 16);
        // An index cannot be worked out from a colour without a palette; CPalette::NearestIndex
        // does that search.
        case CPixelFormat::indexed8:
            return 0;
    }
    return 0;
}

// Not an exact inverse of PackPixel: 0xFC00 in rgb565 comes back as red 255, green 130, blue 0,
// though green went in as 128.
CRgb UnpackPixel(CPixelFormat format, uint32_t v) {
    switch (format) {
        case CPixelFormat::rgb555:
            return {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31)};
        case CPixelFormat::rgb565:
            return {Widen5((v >> 11) & 31), Widen6((v >> 5) & 63), Widen5(v & 31)};
        case CPixelFormat::bgr24:
            return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        case CPixelFormat::indexed8:
            return {};
    }
    return {};
}

const char* SurfaceResultName(SurfaceResult result) {
    switch (result) {
        case surfaceOk:
            return "";
        case surfaceOutOfMemory:
            return "OutOfMemory";
        case surfaceInvalidParams:
            return "InvalidParams";
        case surfaceInvalidObject:
            return "InvalidObject";
        case surfaceBusy:
            return "SurfaceBusy";
        case surfaceLost:
            return "SurfaceLost";
        case surfaceStillDrawing:
            return "WasStillDrawing";
    }
    return "";
}

CPalette::CPalette() {
    // A grey ramp until the pictures bring their colours.
    for (int i = 0; i < kSize; ++i) entries_[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
}

void CPalette::SetEntries(int first, int count, const CEntry* entries) {
    if (!entries || first < 0) return;
    // Entries that would fall past the end of the palette are dropped.
    for (int i = 0; i < count && first + i < kSize; ++i) entries_[first + i] = entries[i];
    // The display compares this number to learn that its colour table and the whole converted
    // frame are out of date. It goes up even if the colours are the same as before.
    ++version_;
}

CRgb CPalette::Color(int index) const {
    const CEntry& e = Entry(index);
    return {e.red, e.green, e.blue};
}

// Searches by squared distance over the three channels. The largest possible distance is 3 * 255 *
// 255 = 195075, well under the starting value, and the strict comparison gives a tie to the lowest
// index.
int CPalette::NearestIndex(CRgb c) const {
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < kSize; ++i) {
        int dr = entries_[i].red - c.red, dg = entries_[i].green - c.green,
            db = entries_[i].blue - c.blue;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

CSurface::CSurface(int width, int height, CPixelFormat format)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), format_(format) {
    // Rows are padded to a multiple of four bytes: five 24-bit pixels take 15 bytes and get a
    // pitch of 16. Walk rows by the pitch, not by width times pixel size.
    pitch_ = (width_ * BytesPerPixel(format_) + 3) & ~3;
    pixels_.assign(size_t(pitch_) * size_t(height_), 0);
    // Every row starts dirty over its full width.
    dirtyLeft_.assign(size_t(height_), 0);
    dirtyRight_.assign(size_t(height_), width_);
    dirtyBottom_ = height_;
    LiveSurfaces().push_back(this);
}

// Each row keeps one span, the union of what was marked: 10 to 20 and then 50 to 60 becomes 10 to
// 60. The change count rises before clipping, so even a rectangle outside the surface counts as a
// change.
void CSurface::MarkDirty(const CRect& rect) {
    ++changes_;
    const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height_);
    const int left = std::max(rect.left, 0), right = std::min(rect.right, width_);
    if (top >= bottom || left >= right) return;
    for (int y = top; y < bottom; ++y) {
        int& l = dirtyLeft_[size_t(y)];
        int& r = dirtyRight_[size_t(y)];
        // An empty span means a clean row. It has to be replaced, not merged, or its stored zeros
        // would pull the left edge to 0.
        if (l >= r) {
            l = left;
            r = right;
        } else {
            l = std::min(l, left);
            r = std::max(r, right);
        }
    }
    // The same rule for the band of rows. Rows between two separate marks lie inside the band but
    // keep empty spans.
    if (dirtyTop_ >= dirtyBottom_) {
        dirtyTop_ = top;
        dirtyBottom_ = bottom;
    } else {
        dirtyTop_ = std::min(dirtyTop_, top);
        dirtyBottom_ = std::max(dirtyBottom_, bottom);
    }
}

// May be asked for any y: rows outside the dirty band, and with them rows outside the surface,
// give an empty span.
void CSurface::DirtySpan(int y, int& left, int& right) const {
    left = right = 0;
    if (y < dirtyTop_ || y >= dirtyBottom_) return;
    left = dirtyLeft_[size_t(y)];
    right = dirtyRight_[size_t(y)];
}

// Spans exist just inside the band, so clearing those rows is enough. The change count is left
// alone, as the display compares it separately.
void CSurface::ClearDirty() {
    for (int y = dirtyTop_; y < dirtyBottom_; ++y)
        dirtyLeft_[size_t(y)] = dirtyRight_[size_t(y)] = 0;
    dirtyTop_ = dirtyBottom_ = 0;
}

CSurface::~CSurface() {
    auto& live = LiveSurfaces();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Gives direct access to the pixels, with the pitch as the distance in bytes between rows. On
// failure neither output is written. Until Unlock, a second Lock, Blt, Fill and Restore all answer
// surfaceBusy.
SurfaceResult CSurface::Lock(uint8_t** bits, int* pitch) {
    if (!bits || !pitch) return surfaceInvalidParams;
    if (lost_) return surfaceLost;
    if (locked_) return surfaceBusy;
    locked_ = true;
    *bits = pixels_.data();
    *pitch = pitch_;
    return surfaceOk;
}

SurfaceResult CSurface::Unlock() {
    if (!locked_) return surfaceInvalidParams;
    locked_ = false;
    // Whatever went through the pointer may have changed any pixel.
    MarkDirty(CRect{0, 0, width_, height_});
    return surfaceOk;
}

// A lost surface comes back filled with zeros, not with its old picture, so the caller has to draw
// it again. On a surface that is not lost the pixels stay untouched.
SurfaceResult CSurface::Restore() {
    if (locked_) return surfaceBusy;
    if (lost_) {
        std::fill(pixels_.begin(), pixels_.end(), 0);
        lost_ = false;
        MarkDirty(CRect{0, 0, width_, height_});
    }
    return surfaceOk;
}

// The key is a raw pixel value in this surface's format (an index for indexed8) and is used when
// this surface is the source of a Blt.
void CSurface::SetColorKey(uint32_t key) {
    hasColorKey_ = true;
    colorKey_ = key;
}

// Copies without scaling or format conversion, so both surfaces must share a format. A rectangle
// that is clipped away entirely is a success and leaves the change count as it was.
SurfaceResult CSurface::Blt(int x, int y, const CSurface& source, const CRect* sourceRect,
                            bool useColorKey) {
    if (source.format_ != format_) return surfaceInvalidParams;
    if (lost_ || source.lost_) return surfaceLost;
    if (locked_ || source.locked_) return surfaceBusy;
    CRect src = sourceRect ? *sourceRect : CRect{0, 0, source.width_, source.height_};
    if (!ClipBlit(x, y, src, source.width_, source.height_, width_, height_)) return surfaceOk;
    const int bytes = BytesPerPixel(format_);
    const int rowBytes = src.Width() * bytes;
    // A request for the key has no effect when the source has none set; the rows are then copied
    // plainly.
    const bool keyed = useColorKey && source.hasColorKey_;

    // A blit within one surface reads from a copy of the source rows.
    std::vector<uint8_t> copy;
    const uint8_t* from;
    size_t fromPitch;
    // Without the copy, overlapping rows would be read after being overwritten: moving a picture
    // down by one row would repeat its top row all the way. The copy has no padding, so its pitch
    // is the row's byte count.
    if (&source == this) {
        copy.resize(size_t(rowBytes) * size_t(src.Height()));
        for (int r = 0; r < src.Height(); ++r) {
            std::memcpy(copy.data() + size_t(r) * rowBytes,
                        source.Row(src.top + r) + size_t(src.left) * bytes, size_t(rowBytes));
        }
        from = copy.data();
        fromPitch = size_t(rowBytes);
    } else {
        from = source.Row(src.top) + size_t(src.left) * bytes;
        fromPitch = size_t(source.pitch_);
    }
    for (int r = 0; r < src.Height(); ++r) {
        const uint8_t* s = from + size_t(r) * fromPitch;
        uint8_t* d = Row(y + r) + size_t(x) * bytes;
        if (!keyed) {
            std::memcpy(d, s, size_t(rowBytes));
            continue;
        }
        for (int c = 0; c < src.Width(); ++c, s += bytes, d += bytes) {
            uint32_t v = ReadPixel(s, bytes);
            if (v != source.colorKey_) WritePixel(d, bytes, v);
        }
    }
    // The whole rectangle is marked, including pixels the key left alone; that costs some extra
    // conversion but misses nothing.
    MarkDirty(CRect{x, y, x + src.Width(), y + src.Height()});
    return surfaceOk;
}

// `value` is a packed pixel as PackPixel makes it, or an index. The rectangle is clipped first,
// and an empty one succeeds without marking anything.
SurfaceResult CSurface::Fill(const CRect* rect, uint32_t value) {
    if (lost_) return surfaceLost;
    if (locked_) return surfaceBusy;
    CRect r = rect ? *rect : CRect{0, 0, width_, height_};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width_);
    r.bottom = std::min(r.bottom, height_);
    if (r.right <= r.left || r.bottom <= r.top) return surfaceOk;
    const int bytes = BytesPerPixel(format_);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* d = Row(y) + size_t(r.left) * bytes;
        for (int x = r.left; x < r.right; ++x, d += bytes) WritePixel(d, bytes, value);
    }
    MarkDirty(r);
    return surfaceOk;
}

// Reads whatever the lost or locked state; a point outside the surface gives 0, which cannot be
// told from a real pixel of value 0.
uint32_t CSurface::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const int bytes = BytesPerPixel(format_);
    return ReadPixel(Row(y) + size_t(x) * bytes, bytes);
}

void CSurface::SetPixel(int x, int y, uint32_t value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const int bytes = BytesPerPixel(format_);
    WritePixel(Row(y) + size_t(x) * bytes, bytes, value);
    // Marks on each call, so large areas are cheaper through Fill or Lock.
    MarkDirty(CRect{x, y, x + 1, y + 1});
}

// An indexed surface without a palette shows its index as a grey level, the same ramp a new
// CPalette starts with.
CRgb CSurface::PixelColor(int x, int y) const {
    uint32_t v = GetPixel(x, y);
    if (format_ == CPixelFormat::indexed8) {
        return palette_ ? palette_->Color(int(v)) : CRgb{uint8_t(v), uint8_t(v), uint8_t(v)};
    }
    return UnpackPixel(format_, v);
}

// The result is packed, four bytes per pixel with opaque alpha and no row padding, whatever the
// surface's pitch.
std::vector<uint8_t> CSurface::ToRgba() const {
    std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
    uint8_t* out = rgba.data();
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            CRgb c = PixelColor(x, y);
            *out++ = c.red;
            *out++ = c.green;
            *out++ = c.blue;
            *out++ = 255;
        }
    }
    return rgba;
}

void LoseAllSurfaces() {
    for (CSurface* surface : LiveSurfaces()) surface->MarkLost();
}

CDisplay::CDisplay() {
    if (const char* setting = std::getenv("KORVAN_DISPLAY_DEPTH")) {
        // The leading number is the depth and "555" anywhere selects five-bit green: "16-555"
        // gives 16 bits with green565 off. "555" alone reads as depth 555 and is ignored.
        int depth = std::atoi(setting);
        if (depth == 8 || depth == 16 || depth == 24 || depth == 32) {
            SetReportedDepth(depth, std::strstr(setting, "555") == nullptr);
        }
    }
}

CDisplay::~CDisplay() {
    Close();
}

void CDisplay::SetReportedDepth(int bitsPerPixel, bool green565) {
    reportedDepth_ = bitsPerPixel;
    green565_ = green565;
}

CDisplayMode CDisplay::Mode() const {
    CDisplayMode mode;
    mode.width = logicalWidth_;
    mode.height = logicalHeight_;
    mode.bitsPerPixel = reportedDepth_;
    // 0x7E0 is the six green bits of 565 and 0x3E0 the five of 555. The depth is the reported one,
    // not one asked of SDL.
    mode.greenMask = reportedDepth_ == 16  ? (green565_ ? 0x7E0u : 0x3E0u)
                     : reportedDepth_ == 8 ? 0u
                                           : 0xFF00u;
    if (window_) {
        SDL_DisplayMode current;
        int index = SDL_GetWindowDisplayIndex(window_);
        if (index >= 0 && SDL_GetCurrentDisplayMode(index, &current) == 0) {
            // SDL gives 0 for an unknown rate; the default in CDisplayMode then stays.
            if (current.refresh_rate > 0) mode.refreshRate = current.refresh_rate;
        }
    }
    return mode;
}

bool CDisplay::Open(SDL_Window* window, int logicalWidth, int logicalHeight) {
    Close();
    if (!window) {
        error_ = "no window";
        return false;
    }
    window_ = window;
    logicalWidth_ = logicalWidth;
    logicalHeight_ = logicalHeight;
    // No present-vsync flag: presenting must never hold up the idle step.
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    // A driver named through the hint is respected by skipping this branch: the plain creation
    // below follows the hint. Software is tried once more if that fails.
    if (!named || !*named) {
        // The window's pixels themselves, not a GL texture standing in for
        // them (unless the user's setting asks for one).
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error_ = SDL_GetError();
        window_ = nullptr;
        return false;
    }
    // The window's own layout needs no conversion when the frame is drawn.
    const uint32_t native = SDL_GetWindowPixelFormat(window);
    // The shifts must match the texture: BGR888 has red in bits 0 to 7 and blue in 16 to 23,
    // RGB888 the reverse. Green is at bit 8 in both.
    const bool bgrFirst = native == SDL_PIXELFORMAT_BGR888 || native == SDL_PIXELFORMAT_ABGR8888;
    const uint32_t format = bgrFirst ? SDL_PIXELFORMAT_BGR888 : SDL_PIXELFORMAT_RGB888;
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, logicalWidth,
                                 logicalHeight);
    redShift_ = bgrFirst ? 0 : 16;
    blueShift_ = bgrFirst ? 16 : 0;
    if (!texture_) {
        // Second choice if the native layout is refused. Its alpha byte is the 0xFF that the
        // conversion puts in the top bits.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, logicalWidth, logicalHeight);
        redShift_ = 16;
        blueShift_ = 0;
    }
    if (!texture_) {
        error_ = SDL_GetError();
        Close();
        return false;
    }
    // Opaque pixels: copied, never blended.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    frame_.assign(size_t(logicalWidth) * size_t(logicalHeight), 0);
    // No surface counts as converted yet, so the next upload takes the whole picture, and the
    // impossible change count makes a frame due.
    framed_ = nullptr;
    shownChanges_ = ~uint64_t(0);
    return true;
}

void CDisplay::Close() {
    // The texture goes first, since destroying an SDL renderer frees its textures too. Pointers
    // are cleared so that Close can run again; the primary surface is kept.
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    window_ = nullptr;
}

bool CDisplay::CreatePrimary(CPixelFormat format) {
    primary_ = std::make_unique<CSurface>(logicalWidth_, logicalHeight_, format);
    // A new primary may take the old one's address: it is converted whole.
    framed_ = nullptr;
    if (format == CPixelFormat::indexed8) primary_->AttachPalette(&palette_);
    shownChanges_ = ~uint64_t(0);
    return true;
}

// Takes the primary's format because Blt refuses to mix formats. Create the primary first: before
// that, surfaces are bgr24.
std::unique_ptr<CSurface> CDisplay::CreateSurface(int width, int height) const {
    CPixelFormat format = primary_ ? primary_->Format() : CPixelFormat::bgr24;
    auto surface = std::make_unique<CSurface>(width, height, format);
    if (format == CPixelFormat::indexed8) surface->AttachPalette(&palette_);
    return surface;
}

// Builds a table from raw pixel value to texture pixel, and reuses it while the format and, for
// indexed8, the palette version stay the same. With red at bit 16, the rgb565 value 0xF800 maps to
// 0xFFFF0000. bgr24 is converted directly, as a table would need 16 million entries.
void CDisplay::PrepareLookup(CPixelFormat format) {
    const bool indexed = format == CPixelFormat::indexed8;
    if (format == CPixelFormat::bgr24) return;
    if (lookupFormat_ == format && !lookup_.empty() &&
        (!indexed || lookupPalette_ == palette_.Version()))
        return;
    const uint32_t count = indexed ? 256u : 65536u;
    lookup_.resize(count);
    for (uint32_t v = 0; v < count; ++v) {
        const CRgb c = indexed ? palette_.Color(int(v)) : UnpackPixel(format, v);
        lookup_[v] = 0xFF000000u | (uint32_t(c.red) << redShift_) | (uint32_t(c.green) << 8) |
                     (uint32_t(c.blue) << blueShift_);
    }
    lookupFormat_ = format;
    lookupPalette_ = palette_.Version();
}

// Converts the columns from left up to but not including right. The caller clips them to both the
// surface and the frame, and calls PrepareLookup first.
void CDisplay::ConvertRow(const CSurface& p, int y, int left, int right) {
    const uint8_t* src = p.RowBits(y);
    uint32_t* out = frame_.data() + size_t(y) * size_t(logicalWidth_);
    switch (p.Format()) {
        case CPixelFormat::indexed8:
            for (int x = left; x < right; ++x) out[x] = lookup_[src[x]];
            break;
        case CPixelFormat::rgb555:
        case CPixelFormat::rgb565:
            for (int x = left; x < right; ++x)
                out[x] = lookup_[uint32_t(src[2 * x]) | (uint32_t(src[2 * x + 1]) << 8)];
            break;
        case CPixelFormat::bgr24:
            for (int x = left; x < right; ++x) {
                const uint8_t* q = src + 3 * x;
                out[x] = 0xFF000000u | (uint32_t(q[2]) << redShift_) | (uint32_t(q[1]) << 8) |
                         (uint32_t(q[0]) << blueShift_);
            }
            break;
    }
}

// Brings the texture up to date with the primary and returns true also when there was nothing to
// do. The whole frame is redone for another primary, a change of the lost state or, with indexed8,
// a new palette version, since that can recolour any pixel without marking it.
bool CDisplay::UploadPrimary() {
    if (!texture_) return false;
    CSurface* p = primary_.get();
    const bool lost = !p || p->IsLost();
    const int width = p ? std::min(p->Width(), logicalWidth_) : 0;
    const int height = p ? std::min(p->Height(), logicalHeight_) : 0;
    bool whole = p != framed_ || lost != framedLost_;
    if (p && p->Format() == CPixelFormat::indexed8 && palette_.Version() != framedPalette_)
        whole = true;
    framed_ = p;
    framedLost_ = lost;
    framedPalette_ = palette_.Version();
    CRect changed{0, 0, 0, 0};
    if (lost) {
        // A lost or missing primary shows black.
        if (!whole) return true;
        std::fill(frame_.begin(), frame_.end(), 0xFF000000u);
        changed = CRect{0, 0, logicalWidth_, logicalHeight_};
    } else {
        PrepareLookup(p->Format());
        if (whole) {
            // Parts the primary does not cover stay black.
            if (width < logicalWidth_ || height < logicalHeight_)
                std::fill(frame_.begin(), frame_.end(), 0xFF000000u);
            for (int y = 0; y < height; ++y) ConvertRow(*p, y, 0, width);
            changed = CRect{0, 0, logicalWidth_, logicalHeight_};
        } else {
            // Left starts at its largest and right at 0, so the first span sets both. Columns 40
            // to 60 on row 3 and 10 to 20 on row 9 give the rectangle 10 to 60, rows 3 to 9.
            changed = CRect{width, 0, 0, 0};
            for (int y = p->DirtyTop(); y < std::min(p->DirtyBottom(), height); ++y) {
                int left = 0, right = 0;
                p->DirtySpan(y, left, right);
                right = std::min(right, width);
                if (left >= right) continue;
                ConvertRow(*p, y, left, right);
                if (changed.top >= changed.bottom) changed.top = y;
                changed.bottom = y + 1;
                changed.left = std::min(changed.left, left);
                changed.right = std::max(changed.right, right);
            }
        }
        // The spans are now in frame_, which keeps its pixels between calls; that is why unchanged
        // pixels inside the rectangle can be uploaded with the rest.
        p->ClearDirty();
    }
    if (changed.Width() <= 0 || changed.Height() <= 0) return true;
    const SDL_Rect rect{changed.left, changed.top, changed.Width(), changed.Height()};
    const uint32_t* first =
        frame_.data() + size_t(changed.top) * size_t(logicalWidth_) + size_t(changed.left);
    // The pitch is that of a full frame row, as the rectangle is read in place out of frame_.
    return SDL_UpdateTexture(texture_, &rect, first, logicalWidth_ * 4) == 0;
}

bool CDisplay::RenderFrame() {
    if (!renderer_) return false;
    if (!UploadPrimary()) return false;
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    CLetterbox box = FitLetterbox(outW, outH, logicalWidth_, logicalHeight_);
    // Whole-number scales stay sharp; others are smoothed.
    bool whole = box.width % logicalWidth_ == 0 && box.height % logicalHeight_ == 0;
    // A 640 x 480 picture in a 1280 x 960 box uses nearest; in 1000 x 750 it uses linear.
    SDL_SetTextureScaleMode(texture_, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Clearing paints the bars around the picture and is needed each frame, as SDL does not
    // promise to keep the back buffer after a present.
    SDL_RenderClear(renderer_);
    SDL_Rect dst{box.x, box.y, box.width, box.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    // Noted here and not in Present, so a frame drawn by a caller that presents it itself also
    // counts as shown.
    shownWidth_ = outW;
    shownHeight_ = outH;
    shownChanges_ = primary_ ? primary_->ChangeCount() : 0;
    shownPalette_ = palette_.Version();
    return true;
}

bool CDisplay::Present() {
    if (!RenderFrame()) return false;
    SDL_RenderPresent(renderer_);
    lastPresentTicks_ = SDL_GetTicks64();
    return true;
}

uint32_t CDisplay::MsUntilPresent() const {
    if (!renderer_) return kNothingToShow;
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    const uint64_t changes = primary_ ? primary_->ChangeCount() : 0;
    const bool changed = changes != shownChanges_ || palette_.Version() != shownPalette_ ||
                         outW != shownWidth_ || outH != shownHeight_;
    if (!changed) return kNothingToShow;
    // At 60 Hz the period is 1000 / 60 = 16 ms; 5 ms after the last present the answer is 11. The
    // lower bound of 1 keeps a zero rate from dividing by zero.
    const uint64_t period = uint64_t(1000 / std::max(Mode().refreshRate, 1));
    const uint64_t since = SDL_GetTicks64() - lastPresentTicks_;
    return since >= period ? 0 : uint32_t(period - since);
}

bool CDisplay::PresentIfDue() {
    if (MsUntilPresent() != 0) return false;
    return Present();
}

// Draws the frame anew and reads it before presenting, because the back buffer's contents are not
// defined afterwards. The frame is then presented even if the read failed.
bool CDisplay::ReadPresented(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!RenderFrame()) return false;
    width = shownWidth_;
    height = shownHeight_;
    rgba.assign(size_t(width) * size_t(height) * 4, 0);
    // ABGR8888 lies in memory as red, green, blue, alpha.
    int result =
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), width * 4);
    SDL_RenderPresent(renderer_);
    lastPresentTicks_ = SDL_GetTicks64();
    return result == 0;
}

bool CDisplay::SaveScreenshot(const std::string& path) {
    std::vector<uint8_t> rgba;
    int width, height;
    if (!ReadPresented(rgba, width, height)) return false;
    return WritePng(path, width, height, rgba);
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    // Guards the row copies below, which read width * height * 4 bytes from `rgba`.
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return false;
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    AppendBe32(header, uint32_t(width));
    AppendBe32(header, uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    PutChunk(out, "IHDR", header);

    // Each row: filter byte 0 then the pixels.
    std::vector<uint8_t> raw;
    raw.reserve((size_t(width) * 4 + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t* row = rgba.data() + size_t(y) * size_t(width) * 4;
        raw.insert(raw.end(), row, row + size_t(width) * 4);
    }
    // The zlib header: deflate with a 32 KB window. Read as one number, 0x7801 is divisible by 31,
    // which decoders check.
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t pos = 0;
    // The data goes out in stored blocks, uncompressed, of at most 65535 bytes because the length
    // field has 16 bits. A 200 x 100 picture has 801 * 100 = 80100 bytes and makes blocks of 65535
    // and 14565. Each block starts with its last-block flag, then the length and its complement,
    // low byte first.
    do {
        size_t block = std::min<size_t>(raw.size() - pos, 65535);
        bool last = pos + block == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(uint8_t(block));
        zlib.push_back(uint8_t(block >> 8));
        zlib.push_back(uint8_t(~block));
        zlib.push_back(uint8_t(~block >> 8));
        zlib.insert(zlib.end(), raw.begin() + long(pos), raw.begin() + long(pos + block));
        pos += block;
    } while (pos < raw.size());
    // Adler-32 over the uncompressed bytes, which ends a zlib stream, high byte first. Reducing at
    // each step keeps both sums below 65521.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendBe32(zlib, (b << 16) | a);
    PutChunk(out, "IDAT", zlib);
    PutChunk(out, "IEND", {});

    CSaveFile save;
    if (save.Begin(path) != 0) return false;
    std::FILE* file = std::fopen(save.Temp().c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // The close comes first in the condition so that it runs even after a failed write. Buffered
    // data may fail to reach the disk just there, so its result counts before Commit.
    ok = (std::fclose(file) == 0) && ok;
    return ok && save.Commit() == 0;
}

}  // namespace korvan
