// Display surfaces: the pictures and the primary surface they are blitted to,
// at the picture depth (8-bit palette indices, 16-bit 5:5:5 or 5:6:5, 24-bit
// blue-green-red), and the display that shows the primary surface scaled to
// fit the window. A surface can be "lost" as video memory is after a mode
// change; it then refuses blits and locks until it is restored, and a restored
// surface holds no picture until it is loaded again. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace korvan {

enum class CPixelFormat : uint8_t { indexed8, rgb555, rgb565, bgr24 };

int BytesPerPixel(CPixelFormat format);
int BitsPerPixel(CPixelFormat format);

struct CRgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const CRgb&) const = default;
};

// A pixel value of a 16- or 24-bit format from a colour and back; 24-bit
// values hold blue in the low byte, as the bytes lie in memory. Unpacking
// widens each field so that full scale stays 255.
uint32_t PackPixel(CPixelFormat format, CRgb color);
CRgb UnpackPixel(CPixelFormat format, uint32_t value);

// Rectangle with exclusive right and bottom edges.
struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const CRect&) const = default;
};

// Results of the surface operations; each has the trace text of its name.
enum SurfaceResult : int {
    surfaceOk = 0,
    surfaceOutOfMemory,
    surfaceInvalidParams,
    surfaceInvalidObject,
    surfaceBusy,
    surfaceLost,
    surfaceStillDrawing,
};
// "OutOfMemory", "InvalidParams", "InvalidObject", "SurfaceBusy",
// "SurfaceLost", "WasStillDrawing" ("" for surfaceOk).
const char* SurfaceResultName(SurfaceResult result);

// 256 colours of an 8-bit display.
class CPalette {
  public:
    struct CEntry {
        uint8_t red = 0, green = 0, blue = 0, flags = 0;
    };
    static constexpr int kSize = 256;

    CPalette();
    // Entries `first` .. first + count - 1; entries past 255 are ignored.
    void SetEntries(int first, int count, const CEntry* entries);
    const CEntry& Entry(int index) const { return entries_[uint8_t(index)]; }
    CRgb Color(int index) const;
    // The index whose colour is nearest (squared distance), lowest first.
    int NearestIndex(CRgb color) const;
    // Changes with every SetEntries, so the display knows to present again.
    uint64_t Version() const { return version_; }

  private:
    std::array<CEntry, kSize> entries_;
    uint64_t version_ = 0;
};

class CSurface {
  public:
    // A zero-filled surface; rows are padded to a multiple of 4 bytes.
    CSurface(int width, int height, CPixelFormat format);
    ~CSurface();
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    CPixelFormat Format() const { return format_; }

    // Direct access to the pixels between Lock and Unlock.
    SurfaceResult Lock(uint8_t** bits, int* pitch);
    SurfaceResult Unlock();
    bool IsLocked() const { return locked_; }

    bool IsLost() const { return lost_; }
    void MarkLost() { lost_ = true; }
    // Gives the surface its memory back, cleared: the picture must be loaded
    // again.
    SurfaceResult Restore();

    // Source colour key: pixels of this value are not copied by keyed blits.
    void SetColorKey(uint32_t key);
    void ClearColorKey() { hasColorKey_ = false; }
    bool HasColorKey() const { return hasColorKey_; }
    uint32_t ColorKey() const { return colorKey_; }

    // Copies `sourceRect` of `source` (the whole of it when null) to
    // (x, y) here, clipped to both surfaces; with `useColorKey` the source's
    // key pixels leave the destination as it was. Both must have one format.
    SurfaceResult Blt(int x, int y, const CSurface& source, const CRect* sourceRect,
                      bool useColorKey);
    // Sets every pixel of `rect` (the whole surface when null), clipped.
    SurfaceResult Fill(const CRect* rect, uint32_t value);

    // The bytes of row y (0 <= y < Height()), for reading.
    const uint8_t* RowBits(int y) const { return Row(y); }

    // One pixel's value (0 outside); for checks and small drawing.
    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t value);

    // The palette 8-bit pixels are shown through (not owned).
    void AttachPalette(const CPalette* palette) { palette_ = palette; }
    const CPalette* Palette() const { return palette_; }
    CRgb PixelColor(int x, int y) const;
    // Red, green, blue, alpha bytes of the whole picture, top row first.
    std::vector<uint8_t> ToRgba() const;

    // Changes with every write, so presentation knows when to show again.
    uint64_t ChangeCount() const { return changes_; }
    // A write the surface did not see (the whole picture counts as changed).
    void NoteChanged() { MarkDirty(CRect{0, 0, width_, height_}); }

    // What the writes changed since the last ClearDirty, row by row: the
    // columns [left, right) of row y, empty (left >= right) when none did.
    // Presentation converts only these.
    void DirtySpan(int y, int& left, int& right) const;
    // The rows that hold a changed span, [top, bottom); empty when none.
    int DirtyTop() const { return dirtyTop_; }
    int DirtyBottom() const { return dirtyBottom_; }
    void ClearDirty();

  private:
    // Counts a write and widens the changed spans of its rows.
    void MarkDirty(const CRect& rect);
    uint8_t* Row(int y) { return pixels_.data() + size_t(y) * size_t(pitch_); }
    const uint8_t* Row(int y) const { return pixels_.data() + size_t(y) * size_t(pitch_); }

    int width_, height_, pitch_;
    CPixelFormat format_;
    std::vector<uint8_t> pixels_;
    bool locked_ = false;
    bool lost_ = false;
    bool hasColorKey_ = false;
    uint32_t colorKey_ = 0;
    const CPalette* palette_ = nullptr;
    uint64_t changes_ = 0;
    // Per row the changed columns; a new surface is changed all over.
    std::vector<int> dirtyLeft_, dirtyRight_;
    int dirtyTop_ = 0, dirtyBottom_ = 0;
};

// Makes every surface that exists report lost, as a display mode change does.
void LoseAllSurfaces();

// What the display reports of itself. The depth comes from a setting, not
// from the screen: 24 unless changed; 16 reports the green mask of 5:6:5
// (0x7E0) or 5:5:5 (0x3E0).
struct CDisplayMode {
    int width = 640;
    int height = 480;
    int bitsPerPixel = 24;
    uint32_t greenMask = 0xFF00;
    int refreshRate = 60;
};

class CDisplay {
  public:
    CDisplay();
    ~CDisplay();
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    // Reported depth: 8, 16, 24 or 32 (a depth the studio refuses, so that its
    // message can be seen); `green565` chooses the 16-bit layout. The
    // KORVAN_DISPLAY_DEPTH setting ("8", "16", "16:555", "24", "32") is read
    // at construction.
    void SetReportedDepth(int bitsPerPixel, bool green565 = true);
    CDisplayMode Mode() const;

    // Binds the display to the window: a renderer without waiting for the
    // display refresh and the texture the primary surface is shown through,
    // in the window's own 32-bit format where it has one. The renderer is
    // SDL's software one, drawing into the window's pixels, unless
    // SDL_RENDER_DRIVER names another (or the software one fails): the
    // picture is small and changes in small parts, and a GL stack costs more
    // than it saves (a whole thread pool with a software GL). false when none
    // works.
    bool Open(SDL_Window* window, int logicalWidth, int logicalHeight);
    void Close();
    bool IsOpen() const { return renderer_ != nullptr; }
    SDL_Renderer* Renderer() const { return renderer_; }
    const std::string& Error() const { return error_; }

    // The primary surface at the logical size and the picture format; 8-bit
    // primaries show through the display palette.
    bool CreatePrimary(CPixelFormat format);
    CSurface* Primary() const { return primary_.get(); }
    // An off-screen surface at the primary's format.
    std::unique_ptr<CSurface> CreateSurface(int width, int height) const;
    CPalette& Palette() { return palette_; }

    // Shows the primary surface when it or the palette changed or the window
    // was resized, at most once per display refresh; never waits. true when
    // it showed.
    bool PresentIfDue();
    // Milliseconds until PresentIfDue would show a change (0: now);
    // kNothingToShow when nothing changed.
    static constexpr uint32_t kNothingToShow = 0xFFFFFFFFu;
    uint32_t MsUntilPresent() const;
    // Shows it now.
    bool Present();
    // Draws the primary surface letterboxed into the renderer, leaving the
    // frame open for more drawing (the dialogs' backdrop); no present.
    bool RenderFrame();
    // What the window shows, as red, green, blue, alpha bytes, in the
    // renderer's output size: the frame is drawn, read back and presented.
    bool ReadPresented(std::vector<uint8_t>& rgba, int& width, int& height);
    // A debug screenshot: the presented picture as a PNG file.
    bool SaveScreenshot(const std::string& path);

  private:
    bool UploadPrimary();
    // Converts the columns [left, right) of row y of the primary into the frame.
    void ConvertRow(const CSurface& primary, int y, int left, int right);
    void PrepareLookup(CPixelFormat format);

    int reportedDepth_ = 24;
    bool green565_ = true;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int logicalWidth_ = 640, logicalHeight_ = 480;
    std::unique_ptr<CSurface> primary_;
    CPalette palette_;
    std::string error_;
    uint64_t shownChanges_ = ~uint64_t(0);
    uint64_t shownPalette_ = ~uint64_t(0);
    int shownWidth_ = 0, shownHeight_ = 0;
    uint64_t lastPresentTicks_ = 0;
    // The picture as the texture holds it, in the texture's 32-bit format
    // (red at `redShift`, blue at `blueShift`), kept so that only the rows
    // the primary changed are converted and uploaded again.
    std::vector<uint32_t> frame_;
    int redShift_ = 16, blueShift_ = 0;
    // What the frame shows: this primary (as it was then lost or not) and,
    // at 8 bits, this palette version; anything else converts it whole.
    const CSurface* framed_ = nullptr;
    bool framedLost_ = false;
    uint64_t framedPalette_ = ~uint64_t(0);
    // Pixel value to texture value, for 8- and 16-bit primaries.
    std::vector<uint32_t> lookup_;
    CPixelFormat lookupFormat_ = CPixelFormat::bgr24;
    uint64_t lookupPalette_ = ~uint64_t(0);
};

// A PNG file of `rgba` (width x height, 4 bytes a pixel, top row first), with
// stored (uncompressed) deflate blocks.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace korvan
