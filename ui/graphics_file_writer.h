// Writer of graphics data files and of the bitmaps they hold; the build-time
// picture generator uses it, and tests build their fixtures with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "ui/graphics_file_bitmap.h"

namespace korvan {

// A picture in 8-bit red, green, blue: pixel (x, y) is 0xRRGGBB at y * width + x.
struct CPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int32_t x, int32_t y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Bitmap files, bottom-up, rows padded to 4 bytes.
std::vector<uint8_t> EncodeBitmap24(const CPicture& picture);
// 5:5:5 pixels; an odd width gets one padding pixel per row. Only exact
// magenta packs to the key value; colours beside it are moved off it.
std::vector<uint8_t> EncodeBitmap16(const CPicture& picture);
// The same with an ordered dither: each channel gets a threshold of a 4 x 4
// pattern laid on the screen from (originX, originY) before its low bits go,
// so gradients keep their level on average and pictures placed side by side
// continue the pattern. Colours the 5 bits hold exactly, and the key, stay.
std::vector<uint8_t> EncodeBitmap16Dithered(const CPicture& picture, int32_t originX,
                                            int32_t originY);
// `indices` (width x height, top row first) into a 256-entry colour table.
std::vector<uint8_t> EncodeBitmap8(int32_t width, int32_t height,
                                   const std::vector<uint8_t>& indices,
                                   const std::vector<CPaletteColor>& palette);

class CGraphicsFileWriter {
  public:
    // Entries are numbered from 1 in the order they are added; the name is
    // cut to 15 characters so that it stays terminated.
    uint32_t AddEntry(const std::string& name, int32_t x, int32_t y, std::vector<uint8_t> bitmap);
    uint32_t EntryCount() const { return static_cast<uint32_t>(entries.size()); }
    // Header, then the directory, then the entries' data in order.
    std::vector<uint8_t> Bytes() const;
    void Write(CFile& file) const;

  private:
    struct Entry {
        std::string name;
        int32_t x, y;
        std::vector<uint8_t> bitmap;
    };
    std::vector<Entry> entries;
};

}  // namespace korvan
