/*
 * Encodes pictures as Windows bitmap files and packs such bitmaps into one graphics data file. The
 * encoders start from BitmapShell, which writes the headers and zeroes the rest, then place their
 * rows through RowStart. The dithered 16-bit encoder only prepares a picture and leaves the
 * packing to the plain one. CGraphicsFileWriter collects finished bitmaps through AddEntry, and
 * Bytes lays out header, directory and data in a single buffer.
 */
#include "ui/graphics_file_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/byte_order.h"
#include "ui/graphics_file_format.h"

namespace korvan {

namespace {

// File header, information header and room for the table and the rows.
std::vector<uint8_t> BitmapShell(int32_t width, int32_t height, int bitCount, uint32_t colors) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("empty picture");
    const size_t tableBytes = size_t(colors) * 4;
    const size_t bitsOffset = mdf::kBitmapFileHeaderSize + mdf::kBitmapInfoHeaderSize + tableBytes;
    // Rows count with their padding: a 3 x 2 picture of 16 bits has 6 pixel bytes per row padded
    // to 8, so 16 image bytes after 54 header bytes, 70 in all.
    const size_t imageBytes = mdf::RowBytes(width, bitCount) * size_t(height);
    // The zero fill supplies the row padding, the compression field (0 means uncompressed) and the
    // fourth byte of each colour table entry.
    std::vector<uint8_t> out(bitsOffset + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(&out[2], uint32_t(out.size()));
    PutLe32(&out[mdf::kBitmapBitsOffsetField], uint32_t(bitsOffset));
    const size_t info = mdf::kBitmapFileHeaderSize;
    PutLe32(&out[info], mdf::kBitmapInfoHeaderSize);
    PutLe32(&out[mdf::kBitmapWidthField], uint32_t(width));
    PutLe32(&out[mdf::kBitmapHeightField], uint32_t(height));
    PutLe16(&out[info + 12], 1);  // planes
    PutLe16(&out[mdf::kBitmapBitCountField], uint16_t(bitCount));
    PutLe32(&out[info + 20], uint32_t(imageBytes));
    PutLe32(&out[info + 24], mdf::kPelsPerMetre);
    PutLe32(&out[info + 28], mdf::kPelsPerMetre);
    PutLe32(&out[mdf::kBitmapColorsUsedField], colors);
    return out;
}

// The bottom row is stored first: with two rows, y = 0 starts one stride into the image and y = 1
// at its beginning. Taking the offset from the header makes this right with or without a colour
// table.
size_t RowStart(const std::vector<uint8_t>& bitmap, int32_t height, size_t stride, int32_t y) {
    const size_t bits = GetLe32(&bitmap[mdf::kBitmapBitsOffsetField]);
    return bits + size_t(height - 1 - y) * stride;
}

constexpr uint32_t kKey24 =
    uint32_t(mdf::kKeyRed) << 16 | uint32_t(mdf::kKeyGreen) << 8 | mdf::kKeyBlue;
// 0x7C1F. Red and blue of 248 or more with green below 8 pack to it as well, not just pure
// magenta.
constexpr uint16_t kKey555 = mdf::Pack555(mdf::kKeyRed, mdf::kKeyGreen, mdf::kKeyBlue);

// CPicture::At does not check its index, so a short pixel vector has to be refused before the rows
// are read.
void CheckSize(const CPicture& picture) {
    if (picture.rgb.size() != size_t(picture.width) * size_t(picture.height))
        throw std::invalid_argument("picture pixels do not match its size");
}

}  // namespace

std::vector<uint8_t> EncodeBitmap24(const CPicture& picture) {
    CheckSize(picture);
    std::vector<uint8_t> out = BitmapShell(picture.width, picture.height, 24, 0);
    const size_t stride = mdf::RowBytes(picture.width, 24);
    for (int32_t y = 0; y < picture.height; ++y) {
        size_t at = RowStart(out, picture.height, stride, y);
        for (int32_t x = 0; x < picture.width; ++x, at += 3) {
            uint32_t c = picture.At(x, y);
            out[at] = uint8_t(c);
            out[at + 1] = uint8_t(c >> 8);
            out[at + 2] = uint8_t(c >> 16);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeBitmap16(const CPicture& picture) {
    CheckSize(picture);
    std::vector<uint8_t> out = BitmapShell(picture.width, picture.height, 16, 0);
    const size_t stride = mdf::RowBytes(picture.width, 16);
    for (int32_t y = 0; y < picture.height; ++y) {
        size_t at = RowStart(out, picture.height, stride, y);
        for (int32_t x = 0; x < picture.width; ++x, at += 2) {
            uint32_t c = picture.At(x, y);
            // 0xF800F8 packs to 0x7C1F just as the key 0xFF00FF does; it is then stored as 0x7C1E,
            // one blue level lower.
            uint16_t v = mdf::Pack555(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
            // Only the key colour itself may become the key: a colour next to
            // it would turn transparent.
            if (v == kKey555 && c != kKey24) v = kKey555 - 1;
            PutLe16(&out[at], v);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeBitmap16Dithered(const CPicture& picture, int32_t originX,
                                            int32_t originY) {
    // Bayer order: thresholds 0 to 15 spread evenly over every 4 x 4 block.
    static constexpr uint8_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // What a 5-bit value shows as on the screen: its bits repeated down.
    auto shown = [](uint32_t q) { return (q << 3) | (q >> 2); };
    CPicture dithered = picture;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.At(x, y);
            // Stays as copied, so that EncodeBitmap16 still meets the exact key.
            if (c == kKey24) continue;
            // Adding 0.5 keeps t between 1/32 and 31/32. The unsigned mask also continues the
            // pattern over negative positions: -1 gives column 3.
            const double t =
                (kBayer[uint32_t(originY + y) & 3][uint32_t(originX + x) & 3] + 0.5) / 16.0;
            uint32_t out = 0;
            for (int shift : {16, 8, 0}) {
                const uint32_t v = (c >> shift) & 0xFF;
                uint32_t q = v >> 3;
                // A level the screen shows exactly stays; any other lies
                // between two and takes each as often as it is near it.
                if (shown(q) != v) {
                    // For v = 128 the plain shift gives 16, which shows as 132. The scaled level
                    // is 15.56, so the 9 of 16 cells with t of at least 0.44 round up to 16 and
                    // the other 7 give 15.
                    const double between = v * 31.0 / 255.0;
                    q = std::min<uint32_t>(31, uint32_t(between + t));
                }
                // Back in the top five bits, the level survives the shift in Pack555 unchanged.
                out |= (q << 3) << shift;
            }
            // A colour next to the key must not be dithered onto it.
            dithered.rgb[size_t(y) * size_t(picture.width) + size_t(x)] =
                mdf::Pack555(uint8_t(out >> 16), uint8_t(out >> 8), uint8_t(out)) == kKey555 ? c
                                                                                             : out;
        }
    return EncodeBitmap16(dithered);
}

std::vector<uint8_t> EncodeBitmap8(int32_t width, int32_t height,
                                   const std::vector<uint8_t>& indices,
                                   const std::vector<CPaletteColor>& palette) {
    if (indices.size() != size_t(width) * size_t(height) || palette.size() != 256)
        throw std::invalid_argument("8-bit picture needs its indices and 256 colours");
    std::vector<uint8_t> out = BitmapShell(width, height, 8, 256);
    const size_t table = mdf::kBitmapFileHeaderSize + mdf::kBitmapInfoHeaderSize;
    for (size_t i = 0; i < 256; ++i) {
        out[table + 4 * i] = palette[i].blue;
        out[table + 4 * i + 1] = palette[i].green;
        out[table + 4 * i + 2] = palette[i].red;
    }
    const size_t stride = mdf::RowBytes(width, 8);
    // The indices have no row padding but the stored rows do, so each row is copied by itself.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + RowStart(out, height, stride, y),
                    indices.data() + size_t(y) * size_t(width), size_t(width));
    return out;
}

uint32_t CGraphicsFileWriter::AddEntry(const std::string& name, int32_t x, int32_t y,
                                       std::vector<uint8_t> bitmap) {
    entries.push_back({name.substr(0, mdf::kNameSize - 1), x, y, std::move(bitmap)});
    return EntryCount();
}

std::vector<uint8_t> CGraphicsFileWriter::Bytes() const {
    const size_t directoryOffset = mdf::kHeaderSize;
    // Data follows the last directory record. Two entries of 70 and 100 bytes start at 40 + 2 * 40
    // = 120 and at 190, and the file has 290 bytes.
    size_t dataOffset = directoryOffset + entries.size() * mdf::kRecordSize;
    size_t total = dataOffset;
    for (const Entry& e : entries) total += e.bitmap.size();
    // Sizes and offsets are stored in 32 bits; once the total fits, so does each of them.
    if (total > UINT32_MAX) throw std::length_error("graphics data file over 4 GiB");

    std::vector<uint8_t> out(total, 0);
    std::memcpy(out.data() + mdf::kTagOffset, mdf::kTag, 4);
    PutLe32(&out[mdf::kDirectoryOffsetField], uint32_t(directoryOffset));
    PutLe32(&out[mdf::kEntryCountField], uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const size_t r = directoryOffset + i * mdf::kRecordSize;
        PutLe32(&out[r + mdf::kRecordDataSize], uint32_t(e.bitmap.size()));
        PutLe32(&out[r + mdf::kRecordDataOffset], uint32_t(dataOffset));
        PutLe32(&out[r + mdf::kRecordX], uint32_t(e.x));
        PutLe32(&out[r + mdf::kRecordY], uint32_t(e.y));
        // At most 15 bytes are copied, so the last byte of the 16-byte field keeps its zero.
        std::memcpy(out.data() + r + mdf::kRecordName, e.name.data(), e.name.size());
        // An empty vector may return a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (!e.bitmap.empty())
            std::memcpy(out.data() + dataOffset, e.bitmap.data(), e.bitmap.size());
        dataOffset += e.bitmap.size();
    }
    return out;
}

void CGraphicsFileWriter::Write(CFile& file) const {
    // The whole file is built first, so an exception from Bytes comes before anything is written.
    std::vector<uint8_t> bytes = Bytes();
    file.Write(bytes.data(), bytes.size());
}

}  // namespace korvan
