/*
 * Checks a bitmap file held in memory and reads colours from it. Parse accepts uncompressed
 * pictures of 8, 16 or 24 bits and must succeed before Pixel is called. The view points into the
 * caller's bytes instead of copying them, so that vector must stay alive and unchanged in size
 * while the view is used.
 */
#include "ui/graphics_file_bitmap.h"

#include "platform/byte_order.h"
#include "ui/graphics_file_format.h"

namespace korvan {

bool CBitmapView::Parse(const std::vector<uint8_t>& bytes) {
    *this = CBitmapView{};
    const size_t size = bytes.size();
    const uint8_t* p = bytes.data();
    // The extra 4 bytes make sure the header size field read next is there.
    if (size < mdf::kBitmapFileHeaderSize + 4 || p[0] != 'B' || p[1] != 'M') return false;
    const uint32_t infoSize = GetLe32(p + mdf::kBitmapFileHeaderSize);
    const size_t info = mdf::kBitmapFileHeaderSize;
    int32_t w = 0, h = 0;
    int bits = 0;
    uint32_t colorsUsed = 0;
    size_t colorEntryBytes = 4;
    if (infoSize == mdf::kBitmapCoreHeaderSize) {
        if (size < info + mdf::kBitmapCoreHeaderSize) return false;
        w = GetLe16(p + info + 4);
        h = GetLe16(p + info + 6);
        if (GetLe16(p + info + 8) != 1) return false;
        bits = GetLe16(p + info + 10);
        colorEntryBytes = 3;
    } else if (infoSize >= mdf::kBitmapInfoHeaderSize && infoSize <= size - info) {
        // Read as signed, so a negative height, which marks a top-down bitmap, is refused by the
        // range check below.
        w = static_cast<int32_t>(GetLe32(p + mdf::kBitmapWidthField));
        h = static_cast<int32_t>(GetLe32(p + mdf::kBitmapHeightField));
        if (GetLe16(p + info + 12) != 1) return false;
        bits = GetLe16(p + mdf::kBitmapBitCountField);
        if (GetLe32(p + info + 16) != 0) return false;  // only uncompressed pictures
        colorsUsed = GetLe32(p + mdf::kBitmapColorsUsedField);
    } else {
        return false;
    }
    if (w <= 0 || h <= 0 || w > mdf::kMaxPictureSide || h > mdf::kMaxPictureSide) return false;
    if (bits != 8 && bits != 16 && bits != 24) return false;

    const uint32_t offset = GetLe32(p + mdf::kBitmapBitsOffsetField);
    const size_t stride = mdf::RowBytes(w, bits);
    if (offset > size || stride * size_t(h) > size - offset) return false;
    if (bits == 8) {
        // Zero stands for a full table of 256 colours. Core headers have no such field and come
        // here with zero too.
        if (colorsUsed == 0) colorsUsed = 256;
        if (colorsUsed > 256) return false;
        const size_t table = info + infoSize;
        // The table must end before the bits begin. With a core header it starts at 14 + 12 = 26,
        // and 256 colours of 3 bytes end at 794.
        if (table > offset || size_t(colorsUsed) * colorEntryBytes > offset - table) return false;
        colors.resize(colorsUsed);
        for (uint32_t i = 0; i < colorsUsed; ++i) {
            const uint8_t* c = p + table + i * colorEntryBytes;
            colors[i] = {c[2], c[1], c[0]};
        }
    }
    // Set only after all checks, so a failed Parse leaves an empty view.
    width = w;
    height = h;
    bitCount = bits;
    bitsOffset = offset;
    rowBytes = stride;
    data_ = p;
    return true;
}

// x and y must lie inside the picture; they are not checked here.
CPaletteColor CBitmapView::Pixel(int32_t x, int32_t y) const {
    const uint8_t* row = Row(y);
    switch (bitCount) {
        case 8: {
            uint8_t i = row[x];
            // A pixel may name an index beyond a short colour table.
            return i < colors.size() ? colors[i] : CPaletteColor{};
        }
        case 16: {
            uint16_t v = GetLe16(row + 2 * size_t(x));
            // Repeats the top bits at the bottom so that the full range is reached: 31 becomes 248
            // | 7 = 255, and 16 becomes 128 | 4 = 132.
            auto widen = [](unsigned c) { return uint8_t((c << 3) | (c >> 2)); };
            return {widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
        }
        default: {
            const uint8_t* c = row + 3 * size_t(x);
            return {c[2], c[1], c[0]};
        }
    }
}

}  // namespace korvan
