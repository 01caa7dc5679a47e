/*
 * Turns numbered entries of a graphics data file into display surfaces and blits them to the
 * primary surface. Load gets the entry's cached bytes from CGraphicsFile, parses them as a bitmap,
 * makes or reuses the surface and copies the rows in. Draw and DrawPart then go through Blit,
 * which first reloads a surface that was lost. A picture read from an archive brings its own
 * pixels and gets its surface when SetDisplay can make one. The data file and the display are held
 * as plain pointers, so both must outlive their use here, which for the data file includes the
 * destructor.
 */
#include "ui/graphic_dd.h"

#include <cstdio>
#include <cstring>

#include "Engine/archive.h"
#include "platform/byte_order.h"
#include "platform/process_settings.h"
#include "ui/graphics_file.h"
#include "ui/graphics_file_bitmap.h"
#include "ui/graphics_file_format.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CGraphicDD, CObject, 0)

namespace {

// One hook shared by all pictures. Being a local static, it is built on first use, so it can be
// set whatever the order in which other statics are initialized.
std::function<void()>& FillBeforeBlit() {
    static std::function<void()> fill;
    return fill;
}

void Trace(const char* text) {
    std::fputs(text, stderr);
}

// The order matters: ApplyPaletteToDisplay puts the first ten at entries 0 to 9 and the last ten
// at 246 to 255.
const CPalette::CEntry kSystemColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// The largest picture the stored form may describe: the design at 24 bits,
// with room for row padding.
constexpr int64_t kMaxStoredPixelBytes = int64_t(mdf::kMaxPictureSide) * mdf::kMaxPictureSide * 4;

}  // namespace

const CPalette::CEntry* SystemPaletteColors() {
    return kSystemColors;
}

void CGraphicDD::SetFillBeforeBlit(std::function<void()> fill) {
    FillBeforeBlit() = std::move(fill);
}

CGraphicDD::CGraphicDD(CGraphicsFile* file, CDisplay* d, uint32_t n, int video, int lock)
    : entry(int32_t(n)), wantVideoMemory(video), pageLock(lock), dataFile(file), display(d) {
    // The directory must have been read by now. Without a record x and y stay 0, though the entry
    // number is kept.
    if (const CGraphicsFile::Record* r = file ? file->Entry(n) : nullptr) {
        x = r->x;
        y = r->y;
    }
}

CGraphicDD::~CGraphicDD() {
    // Drops the bytes cached in the data file, not the directory record, so a later LoadEntry of
    // the same number reads them from the file again.
    if (dataFile && entry > 0) dataFile->FreeEntry(uint32_t(entry));
}

void CGraphicDD::SetDisplay(CDisplay* d) {
    display = d;
    // A picture read before it had a display gets its surface now.
    if (!surface && !pixels.empty() && CreateSurface()) {
        uint8_t* bits = nullptr;
        int surfacePitch = 0;
        if (surface->Lock(&bits, &surfacePitch) == surfaceOk) {
            // The stored rows and the new surface may have different pitches, so each row is
            // copied on its own and only as far as the shorter pitch reaches.
            const size_t rowBytes = size_t(std::min(pitch, surfacePitch));
            for (int32_t row = 0; row < height; ++row)
                std::memcpy(bits + size_t(row) * size_t(surfacePitch),
                            pixels.data() + size_t(row) * size_t(pitch), rowBytes);
            surface->Unlock();
        }
        pixels.clear();
    }
}

// Returns true at once when a surface exists; a caller that needs another size or depth must reset
// it first, as Load and Serialize do.
bool CGraphicDD::CreateSurface() {
    if (surface) return true;
    if (!display || !display->Primary() || width <= 0 || height <= 0) return false;
    // CopyPixels moves pixel values without changing their depth, so a picture is refused unless
    // its depth equals that of the primary surface.
    if (BitsPerPixel(display->Primary()->Format()) != bitCount) return false;
    // Every surface of this display is in system memory, so the video-memory
    // wish never fails over; the flag is kept for the stored form.
    surface = display->CreateSurface(width, height);
    if (!surface) {
        char text[64];
        std::snprintf(text, sizeof text, "Couldn't create surface # %d in Video Ram...\n", entry);
        Trace(text);
        return false;
    }
    // A key set while there was no surface is only remembered by SetColorKey; it reaches the
    // surface here, also after a surface was replaced.
    if (colorKeyed) surface->SetColorKey(uint32_t(colorKey));
    return true;
}

CSurface* CGraphicDD::Load(int offsetX, int offsetY, int makePalette) {
    if (entry == 0 || !dataFile) return nullptr;
    const std::vector<uint8_t>* bytes = dataFile->LoadEntry(uint32_t(entry));
    if (!bytes) return nullptr;
    CBitmapView view;
    if (!view.Parse(*bytes)) return nullptr;
    // A surface of the same size and depth is reused, so loading again only refreshes its pixels.
    // Otherwise it is dropped here, because CreateSurface would keep the old one.
    if (surface && (view.width != width || view.height != height || view.bitCount != bitCount))
        surface.reset();
    width = view.width;
    height = view.height;
    bitCount = view.bitCount;
    if (!CreateSurface()) return nullptr;
    srcRect = {0, 0, width, height};
    // HitTest and the reload in Blit rely on this rectangle, so it is set again on each load from
    // the offsets and the picture's own place.
    dstRect = {offsetX + x, offsetY + y, offsetX + x + width, offsetY + y + height};
    if (!CopyPixels(*bytes)) return nullptr;
    if (makePalette == 1) MakePalette(*bytes);
    return surface.get();
}

bool CGraphicDD::CopyPixels(const std::vector<uint8_t>& bytes) {
    CBitmapView view;
    if (!view.Parse(bytes)) return false;
    uint8_t* bits = nullptr;
    int surfacePitch = 0;
    // From here to Unlock the surface memory is reachable through bits. lockBits and surfaceLocked
    // mirror that state and are cleared again once the rows are copied.
    const SurfaceResult locked = surface->Lock(&bits, &surfacePitch);
    if (locked != surfaceOk) {
        Trace(SurfaceResultName(locked));
        Trace("\n");
        return false;
    }
    surfaceLocked = 1;
    lockBits = bits;
    pitch = surfacePitch;
    size_t copyBytes = 0;
    if (bitCount == 16)
        copyBytes = size_t(width) * 2 + ((width & 1) ? 2 : 0);  // with the padding pixel
    else if (bitCount == 24)
        copyBytes = mdf::RowBytes(width, 24);
    else
        copyBytes = size_t(width);
    // The row length is limited to the surface pitch so that a copy cannot run into the next row.
    // At 16 bits a width of 5 asks for 5 * 2 + 2 = 12 bytes; a pitch of 10 would cut that to 10.
    copyBytes = std::min(copyBytes, size_t(surfacePitch));
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* out = bits + size_t(row) * size_t(surfacePitch);
        const uint8_t* in = view.Row(row);
        if (bitCount == 16 && convert565 == 1) {
            // Only the surface gets 5:6:5: the cached entry stays 5:5:5, so a
            // reload after a lost surface gives the same colours.
            for (size_t i = 0; i + 1 < copyBytes; i += 2)
                PutLe16(out + i, mdf::Convert555To565(GetLe16(in + i)));
        } else {
            std::memcpy(out, in, copyBytes);
        }
    }
    surface->Unlock();
    surfaceLocked = 0;
    lockBits = nullptr;
    pixelBytes = pitch * height;
    return true;
}

// Keeps the colour table twice, as raw bytes in paletteEntries and as a CPalette, then shows it.
// Entries beyond a short table stay zero. Pictures deeper than 8 bits have no table and leave the
// current palette untouched.
bool CGraphicDD::MakePalette(const std::vector<uint8_t>& bytes) {
    CBitmapView view;
    if (!view.Parse(bytes) || view.bitCount > 8 || view.colors.empty()) return false;
    std::memset(paletteEntries, 0, sizeof paletteEntries);
    std::vector<CPalette::CEntry> entries(CPalette::kSize);
    for (size_t i = 0; i < view.colors.size() && i < size_t(CPalette::kSize); ++i) {
        paletteEntries[i][0] = view.colors[i].red;
        paletteEntries[i][1] = view.colors[i].green;
        paletteEntries[i][2] = view.colors[i].blue;
        entries[i] = {view.colors[i].red, view.colors[i].green, view.colors[i].blue, 0};
    }
    palette = std::make_unique<CPalette>();
    palette->SetEntries(0, CPalette::kSize, entries.data());
    ApplyPaletteToDisplay();
    return true;
}

void CGraphicDD::ApplyPaletteToDisplay() {
    if (!palette || !display) return;
    const CSurface* primary = display->Primary();
    // Only an 8-bit primary surface looks its colours up in a palette; at other depths there is
    // nothing to set.
    if (!primary || primary->Format() != CPixelFormat::indexed8) return;
    // The system keeps its twenty colours at the ends; the picture's own
    // colours fill the entries between them.
    CPalette::CEntry all[CPalette::kSize];
    // With i = 0 this fills entries 0 and 246, with i = 9 entries 9 and 255.
    for (int i = 0; i < 10; ++i) {
        all[i] = kSystemColors[i];
        all[246 + i] = kSystemColors[10 + i];
    }
    for (int i = mdf::kFirstPictureColor; i <= mdf::kLastPictureColor; ++i) {
        all[i] = palette->Entry(i);
        all[i].flags = 0x04;  // no collapse
    }
    display->Palette().SetEntries(0, CPalette::kSize, all);
}

void CGraphicDD::ReapplyPalette() {
    ApplyPaletteToDisplay();
}

void CGraphicDD::SetColorKey(uint32_t key) {
    colorKeyed = 1;
    colorKey = int32_t(key);
    if (surface) surface->SetColorKey(key);
}

// The form of the key depends on the depth: a packed pixel at 16 and 24 bits, a colour table index
// at 8 bits. At 16 bits it must go through the same 5:6:5 conversion as the pixels in CopyPixels,
// or it would not match them.
uint32_t CGraphicDD::MagentaKey() const {
    const CRgb magenta{mdf::kKeyRed, mdf::kKeyGreen, mdf::kKeyBlue};
    if (bitCount == 16) {
        const uint16_t v = mdf::Pack555(magenta.red, magenta.green, magenta.blue);
        return convert565 ? mdf::Convert555To565(v) : v;
    }
    if (bitCount == 24) return PackPixel(CPixelFormat::bgr24, magenta);
    if (bitCount == 8 && dataFile && entry > 0) {
        // The 8-bit case needs the colour table, so this may read the entry from the file again if
        // its bytes were freed. The first matching index is returned.
        if (const std::vector<uint8_t>* bytes = dataFile->LoadEntry(uint32_t(entry))) {
            CBitmapView view;
            if (view.Parse(*bytes))
                for (size_t i = 0; i < view.colors.size(); ++i)
                    if (view.colors[i] == CPaletteColor{magenta.red, magenta.green, magenta.blue})
                        return uint32_t(i);
        }
    }
    return 0;
}

int CGraphicDD::Blit(const CRect& part, int dstX, int dstY) {
    if (!display || !display->Primary() || !surface) return 0;
    // The offsets of the last placement are recovered from dstRect: with x = 30 and a left edge of
    // 40 the offset is 10. Load then computes the same rectangle again.
    if (surface->IsLost() && !RestoreIfLost(dstRect.left - x, dstRect.top - y)) return 0;
    // The hook runs right before the blit, and only when the setting is on and a hook has been
    // set; calling an empty std::function would throw.
    if (GetProcessSettings().mixOnGraphics && FillBeforeBlit()) FillBeforeBlit()();
    const SurfaceResult r = display->Primary()->Blt(dstX, dstY, *surface, &part, colorKeyed == 1);
    return r == surfaceOk ? 1 : 0;
}

int CGraphicDD::Draw(int offsetX, int offsetY) {
    dstRect = {offsetX + x, offsetY + y, offsetX + x + width, offsetY + y + height};
    return Blit(srcRect, dstRect.left, dstRect.top);
}

// Clips the part to the picture and moves the destination along with the clipped corner. For a
// picture at x = 20 with offset 0, a part from -5 to 30 becomes 0 to 30 and lands at 20. dstRect
// is not set from the part, so HitTest still covers the whole picture.
int CGraphicDD::DrawPart(const CRect& part, int offsetX, int offsetY) {
    CRect clipped{std::max(part.left, 0), std::max(part.top, 0), std::min(part.right, width),
                  std::min(part.bottom, height)};
    if (clipped.Width() <= 0 || clipped.Height() <= 0) return 0;
    return Blit(clipped, offsetX + x + clipped.left, offsetY + y + clipped.top);
}

// Restoring is followed by a full Load to fill the surface with the picture again. The palette
// argument is 0, so a reload in the middle of drawing does not change the screen colours.
int CGraphicDD::RestoreIfLost(int offsetX, int offsetY) {
    if (!surface || !surface->IsLost()) return 1;
    if (surface->Restore() != surfaceOk) return 0;
    return Load(offsetX, offsetY, 0) ? 1 : 0;
}

void CGraphicDD::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The block is sized by pitch times height and zeroed first, so bytes no surface row
        // covers are written as zeros. pixels is only a buffer here and is cleared after writing.
        pixels.assign(size_t(pitch) * size_t(std::max(height, 0)), 0);
        uint8_t* bits = nullptr;
        int surfacePitch = 0;
        if (surface && surface->Lock(&bits, &surfacePitch) == surfaceOk) {
            const size_t rowBytes = size_t(std::min(pitch, surfacePitch));
            for (int32_t row = 0; row < height; ++row)
                std::memcpy(pixels.data() + size_t(row) * size_t(pitch),
                            bits + size_t(row) * size_t(surfacePitch), rowBytes);
            surface->Unlock();
        }
        pixelBytes = int32_t(pixels.size());
        // The order of these fields is the stored format. The reading side takes the thirteen
        // longs after the version into f[0] to f[12] in the same order, so both sides must change
        // together, along with currentVersion.
        ar.WriteShort(currentVersion);
        ar.WriteLong(pitch);
        ar.WriteLong(bitCount);
        ar.WriteLong(wantVideoMemory);
        ar.WriteLong(pageLock);
        ar.WriteLong(colorKeyed);
        ar.WriteLong(colorKey);
        ar.WriteLong(x);
        ar.WriteLong(y);
        ar.WriteLong(width);
        ar.WriteLong(height);
        ar.WriteLong(convert565);
        ar.WriteLong(spareFlag);
        ar.WriteLong(pixelBytes);
        ar.WriteCount(uint32_t(pixels.size()));
        ar.WriteRaw(pixels.data(), pixels.size());
        pixels.clear();
        return;
    }
    const int16_t storedVersion = ar.ReadShort();
    if (storedVersion != currentVersion) throw CArchiveException(CArchiveException::badSchema);
    int32_t f[13];
    for (int32_t& v : f) v = ar.ReadLong();
    const uint32_t count = ar.ReadCount();
    // Every size is checked before anything is allocated or replaced.
    const int32_t newPitch = f[0], newBits = f[1], newWidth = f[8], newHeight = f[9];
    // Multiplied in 64 bits so that large stored values cannot overflow. A picture 100 wide and 50
    // high at 16 bits with pitch 200 gives 10000, and both f[12] and count must equal that.
    const int64_t expected = int64_t(newPitch) * newHeight;
    if ((newBits != 8 && newBits != 16 && newBits != 24) || newWidth <= 0 || newHeight <= 0 ||
        newWidth > mdf::kMaxPictureSide || newHeight > mdf::kMaxPictureSide ||
        newPitch < newWidth * (newBits / 8) || expected > kMaxStoredPixelBytes ||
        f[12] != expected || int64_t(count) != expected)
        throw CArchiveException(CArchiveException::badSchema);
    ar.RequireBytes(count);
    std::vector<uint8_t> bytes(count);
    ar.ReadRaw(bytes.data(), count);
    // Members change only after all bytes have been read, so an exception before this point leaves
    // the picture as it was.
    version = storedVersion;
    pitch = newPitch;
    bitCount = newBits;
    wantVideoMemory = f[2];
    pageLock = f[3];
    colorKeyed = f[4];
    colorKey = f[5];
    x = f[6];
    y = f[7];
    width = newWidth;
    height = newHeight;
    convert565 = f[10];
    spareFlag = f[11];
    pixelBytes = f[12];
    srcRect = {0, 0, width, height};
    dstRect = {x, y, x + width, y + height};
    // The old surface may have another size, and SetDisplay makes a new one only when there is
    // none. If no display is known yet, the pixels wait for a later SetDisplay.
    surface.reset();
    pixels = std::move(bytes);
    SetDisplay(display);
}

// A surface, when there is one, must have exactly the picture's size, since the row loops run over
// height.
bool CGraphicDD::AssertValid() const {
    return width >= 0 && height >= 0 &&
           (!surface || (surface->Width() == width && surface->Height() == height));
}

void CGraphicDD::Dump(std::ostream& out) const {
    out << "CGraphicDD entry " << entry << " at " << x << ", " << y << " size " << width << " x "
        << height << " bits " << bitCount << (colorKeyed ? " keyed" : "") << "\n";
}

}  // namespace korvan
