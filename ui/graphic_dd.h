// One picture of the interface: a numbered entry of the graphics data file
// copied once into a surface at the display's depth and blitted to the
// primary surface at its place in the design. Pictures live in the pool that
// was current when they were made. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "Engine/serial_object.h"
#include "platform/display_surface.h"
#include "platform/v_global.h"

namespace korvan {

class CArchive;
class CGraphicsFile;

class CGraphicDD : public CObject, public CPoolPlaced {
    KORVAN_DECLARE_SERIAL(CGraphicDD)

  public:
    static constexpr int16_t currentVersion = 1;

    CGraphicDD() = default;
    // Takes x and y from the directory record of `entry`.
    CGraphicDD(CGraphicsFile* dataFile, CDisplay* display, uint32_t entry, int wantVideoMemory,
               int pageLock);
    ~CGraphicDD() override;
    CGraphicDD(const CGraphicDD&) = delete;
    CGraphicDD& operator=(const CGraphicDD&) = delete;

    // Copies the entry's pixels into the surface (made on first use) and sets
    // the destination to (offsetX + x, offsetY + y). With `makePalette` the
    // picture's colour table becomes the screen palette. The surface, or null
    // when the entry or a surface operation failed.
    CSurface* Load(int offsetX, int offsetY, int makePalette);
    // The whole picture at (offsetX + x, offsetY + y) of the primary surface;
    // 1 when it was blitted.
    int Draw(int offsetX, int offsetY);
    // `part` (in picture coordinates) at its own place on the screen: text
    // areas are repainted this way from a page background.
    int DrawPart(const CRect& part, int offsetX, int offsetY);
    // The point (screen coordinates) lies in the destination rectangle.
    bool HitTest(int x, int y) const { return dstRect.Contains(x, y); }
    // 1 when the surface was not lost, or was restored and loaded again.
    int RestoreIfLost(int offsetX, int offsetY);
    bool HasPalette() const { return palette != nullptr; }
    // Makes this picture's colours the screen palette again.
    void ReapplyPalette();
    // Blits leave pixels of `key` alone from now on.
    void SetColorKey(uint32_t key);
    // The value the transparent magenta has at this picture's depth (after
    // Load); 0 when the picture has no such colour.
    uint32_t MagentaKey() const;

    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // The display a picture read from an archive is shown on.
    void SetDisplay(CDisplay* d);
    CSurface* Surface() const { return surface.get(); }
    const CPalette* PictureColors() const { return palette.get(); }

    // Called before every blit while "Mix on Graphic display" is on, so
    // drawing does not starve the audio output.
    static void SetFillBeforeBlit(std::function<void()> fill);

    int16_t version = currentVersion;
    std::vector<uint8_t> pixels;  // copy used only while serialising
    int32_t surfaceLocked = 0;
    uint8_t* lockBits = nullptr;
    int32_t pitch = 0;
    int32_t bitCount = 0;
    int32_t pixelBytes = 0;
    int32_t entry = 0;
    int32_t wantVideoMemory = 0;
    int32_t pageLock = 0;
    int32_t colorKeyed = 0;
    int32_t colorKey = 0;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t convert565 = 0;
    int32_t spareFlag = 0;  // stored, not used
    CRect srcRect, dstRect;
    CGraphicsFile* dataFile = nullptr;
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CPalette> palette;
    uint8_t paletteEntries[256][4] = {};

  private:
    bool CreateSurface();
    bool CopyPixels(const std::vector<uint8_t>& bytes);
    bool MakePalette(const std::vector<uint8_t>& bytes);
    void ApplyPaletteToDisplay();
    int Blit(const CRect& part, int dstX, int dstY);

    CDisplay* display = nullptr;
};

// The twenty colours an 8-bit display keeps for the system at both ends of
// its palette (entries 0 to 9 and 246 to 255).
const CPalette::CEntry* SystemPaletteColors();

}  // namespace korvan
