// Byte layout of the graphics data file (.mdf) and of the Windows bitmaps it
// holds. The reader and the build-time writer both take their numbers from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvan::mdf {

// File header: reserved, tag "DOZO", reserved, directory offset, entry count,
// 20 reserved bytes; all integers little-endian.
inline constexpr size_t kHeaderSize = 40;
inline constexpr size_t kTagOffset = 4;
inline constexpr size_t kDirectoryOffsetField = 12;
inline constexpr size_t kEntryCountField = 16;
inline constexpr char kTag[4] = {'D', 'O', 'Z', 'O'};

// Directory record: data size, 8 reserved, data offset, x, y, 16-byte name.
inline constexpr size_t kRecordSize = 40;
inline constexpr size_t kRecordDataSize = 0;
inline constexpr size_t kRecordDataOffset = 12;
inline constexpr size_t kRecordX = 16;
inline constexpr size_t kRecordY = 20;
inline constexpr size_t kRecordName = 24;
inline constexpr size_t kNameSize = 16;

// The design every position refers to.
inline constexpr int kDesignWidth = 640;
inline constexpr int kDesignHeight = 480;

// Windows bitmap file: 14-byte file header, then the information header.
inline constexpr size_t kBitmapFileHeaderSize = 14;
inline constexpr size_t kBitmapInfoHeaderSize = 40;
inline constexpr size_t kBitmapCoreHeaderSize = 12;
inline constexpr size_t kBitmapBitsOffsetField = 10;
inline constexpr size_t kBitmapWidthField = 18;
inline constexpr size_t kBitmapHeightField = 22;
inline constexpr size_t kBitmapBitCountField = 28;
inline constexpr size_t kBitmapColorsUsedField = 46;
inline constexpr uint32_t kPelsPerMetre = 2835;  // 72 dots per inch

// Largest picture side a reader accepts; the design itself is 640 x 480.
inline constexpr int32_t kMaxPictureSide = 4096;

// Bytes of one stored pixel row: rows are padded to a multiple of 4.
constexpr size_t RowBytes(int32_t width, int bitCount) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(bitCount) + 31) / 32) * 4;
}

// 5:5:5 pixel with the top bit clear.
constexpr uint16_t Pack555(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// The 5:5:5 to 5:6:5 move used for displays with a green mask of 0x7E0: red
// and green move up one bit and the top blue bit becomes the lowest green bit.
constexpr uint16_t Convert555To565(uint16_t v) {
    return static_cast<uint16_t>(((v & 0xFFF0u) << 1) | (v & 31u));
}

// The transparent colour of colour-keyed pictures.
inline constexpr uint8_t kKeyRed = 255, kKeyGreen = 0, kKeyBlue = 255;

// Palette indices an 8-bit display keeps for the system's own colours; the
// pictures' own colours live between them.
inline constexpr int kFirstPictureColor = 10;
inline constexpr int kLastPictureColor = 245;

}  // namespace korvan::mdf
