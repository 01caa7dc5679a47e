// A checked view of one picture's bitmap bytes from a graphics data file:
// dimensions, pixel format, colour table and rows, each validated against the
// bytes before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvan {

struct CPaletteColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const CPaletteColor&) const = default;
};

class CBitmapView {
  public:
    // False (and an empty view) unless `bytes` is a whole uncompressed
    // bottom-up bitmap of 8, 16 or 24 bits whose rows and colour table lie
    // inside it. The bytes must outlive the view.
    bool Parse(const std::vector<uint8_t>& bytes);

    int32_t width = 0;
    int32_t height = 0;
    int bitCount = 0;
    uint32_t bitsOffset = 0;
    size_t rowBytes = 0;
    // The colour table (8-bit pictures); its length is the colours-used
    // field, or 256 when that is 0.
    std::vector<CPaletteColor> colors;

    // Row y counted from the top of the picture.
    const uint8_t* Row(int32_t y) const {
        return data_ + bitsOffset + size_t(height - 1 - y) * rowBytes;
    }
    // Pixel (x, y) as red, green, blue, whatever the depth (5:5:5 widened).
    CPaletteColor Pixel(int32_t x, int32_t y) const;

  private:
    const uint8_t* data_ = nullptr;
};

}  // namespace korvan
