/*
 * Keeps a picture as a device-independent bitmap block in dib and derives its sizes, colours and
 * pixels from that. Decode reads the block's header and rebuilds those fields, with ddb holding
 * the RGB pixels top row first. SetBitmapFile and a loading Serialize replace the block and then
 * call Decode; BitmapFile goes the other way, and a storing Serialize writes its result after the
 * position. Code that changes dib must run Decode again, or the derived fields no longer match it.
 */
#include "ui/graphic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Engine/archive.h"
#include "platform/byte_order.h"
#include "ui/graphics_file_format.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CGraphic, CObject, 9)
KORVAN_IMPLEMENT_SERIAL(CGraphicRaw, CGraphic, 1)

namespace {

constexpr size_t kFileHeader = mdf::kBitmapFileHeaderSize;
constexpr uint32_t kInfoHeader = mdf::kBitmapInfoHeaderSize;
constexpr uint32_t kCoreHeader = mdf::kBitmapCoreHeaderSize;
constexpr uint32_t kRle8 = 1, kRle4 = 2;

// Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, which round up to 16
// bytes. The product is worked out in 64 bits and capped at UINT32_MAX rather than cut to its low
// half.
uint32_t ImageSizeOf(int32_t width, int32_t height, int32_t bits) {
    const uint64_t row = ((uint64_t(std::abs(width)) * uint64_t(bits) + 31) / 32) * 4;
    return uint32_t(std::min<uint64_t>(row * uint64_t(std::abs(height)), UINT32_MAX));
}

}  // namespace

// False means the header is unusable or a side is out of range. True promises only that the header
// was accepted: a run-length coded picture, an unknown depth or pixel data that is cut short also
// returns true, with ddb left empty.
bool CGraphic::Decode() {
    ddb.clear();
    palette.clear();
    width = height = planes = bitCount = colorCount = 0;
    imageSize = 0;
    if (dib.size() < 4) return false;
    const uint32_t headerSize = GetLe32(dib.data());
    uint32_t compression = 0, colorsUsed = 0;
    size_t entryBytes = 4;
    if (headerSize == kCoreHeader && dib.size() >= kCoreHeader) {
        width = GetLe16(&dib[4]);
        height = GetLe16(&dib[6]);
        planes = GetLe16(&dib[8]);
        bitCount = GetLe16(&dib[10]);
        entryBytes = 3;
    } else if (headerSize >= kInfoHeader && headerSize <= dib.size()) {
        width = int32_t(GetLe32(&dib[4]));
        height = int32_t(GetLe32(&dib[8]));
        planes = GetLe16(&dib[12]);
        bitCount = GetLe16(&dib[14]);
        compression = GetLe32(&dib[16]);
        colorsUsed = GetLe32(&dib[32]);
    } else {
        return false;
    }
    if (width < 0 || width > mdf::kMaxPictureSide || std::abs(height) > mdf::kMaxPictureSide)
        return false;
    // A count in the header wins and is capped at 256; zero means the full table for the depth,
    // such as 16 colours for 4 bits. Deeper pictures without a count have no table.
    colorCount = colorsUsed != 0 ? int32_t(std::min<uint32_t>(colorsUsed, 256))
                 : bitCount == 1 ? 2
                 : bitCount == 4 ? 16
                 : bitCount == 8 ? 256
                                 : 0;
    imageSize = ImageSizeOf(width, height, bitCount);
    rect = {x, y, x + width, y + std::abs(height)};

    const size_t table = headerSize;
    const size_t tableBytes = size_t(colorCount) * entryBytes;
    if (colorCount > 0) {
        if (table + tableBytes > dib.size()) {
            messageText += "Error creating palette from DIB.\n";
        } else {
            for (int32_t i = 0; i < colorCount; ++i) {
                const uint8_t* c = &dib[table + size_t(i) * entryBytes];
                palette.push_back({c[2], c[1], c[0], 0x04});  // no collapse
            }
        }
    }
    // The display's picture, for the uncompressed depths.
    const bool known = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
                       bitCount == 24 || bitCount == 32;
    if (compression == kRle8 || compression == kRle4 || compression > 3 || !known) return true;
    const size_t bits = table + tableBytes + (compression == 3 ? 12 : 0);
    const size_t rowBytes = ((size_t(width) * size_t(bitCount) + 31) / 32) * 4;
    const size_t rows = size_t(std::abs(height));
    // The offset is tested before the subtraction, which would wrap round for an offset past the
    // end.
    if (bits > dib.size() || rowBytes * rows > dib.size() - bits) return true;
    if (bitCount <= 8 && palette.empty()) return true;
    ddb.resize(size_t(width) * rows);
    for (size_t r = 0; r < rows; ++r) {
        const size_t stored = height > 0 ? rows - 1 - r : r;  // bottom-up unless negative
        const uint8_t* row = &dib[bits + stored * rowBytes];
        for (int32_t c = 0; c < width; ++c) {
            CRgb out;
            if (bitCount <= 8) {
                const int perByte = 8 / bitCount;
                const uint8_t byte = row[size_t(c / perByte)];
                // The leftmost pixel sits in the highest bits: at 4 bits, column 0 shifts by 4 and
                // column 1 by 0; at 1 bit, column 0 shifts by 7.
                const int shift = 8 - bitCount * (c % perByte + 1);
                const size_t index = size_t((byte >> shift) & ((1 << bitCount) - 1));
                if (index < palette.size())
                    out = {palette[index].red, palette[index].green, palette[index].blue};
            } else if (bitCount == 16) {
                out = UnpackPixel(CPixelFormat::rgb555, GetLe16(row + size_t(c) * 2));
            } else {
                const uint8_t* p = row + size_t(c) * size_t(bitCount / 8);
                out = {p[2], p[1], p[0]};
            }
            ddb[r * size_t(width) + size_t(c)] = out;
        }
    }
    return true;
}

bool CGraphic::SetBitmapFile(const std::vector<uint8_t>& file) {
    if (file.size() < kFileHeader + 4 || file[0] != 'B' || file[1] != 'M') return false;
    std::vector<uint8_t> block(file.begin() + kFileHeader, file.end());
    // After the swap, block holds the old bitmap, so a file that fails to decode can be swapped
    // back out and the old sizes, palette and pixels rebuilt by the second Decode.
    std::swap(dib, block);
    if (!Decode()) {
        std::swap(dib, block);
        Decode();
        return false;
    }
    return true;
}

// The pixel bytes come from dib, not from ddb, so a compressed picture that was never decoded is
// still written with its data.
std::vector<uint8_t> CGraphic::BitmapFile() const {
    // Always a 40-byte information header: a core header is widened, so that
    // what is stored can be read again.
    std::vector<uint8_t> info(kInfoHeader, 0);
    std::vector<uint8_t> colors;
    const uint8_t* bitsStart = nullptr;
    size_t bitsAvailable = 0;
    uint32_t compression = 0;
    uint32_t headerSize = kInfoHeader;
    const uint32_t storedHeader = dib.size() >= 4 ? GetLe32(dib.data()) : 0;
    if (storedHeader >= kInfoHeader && storedHeader <= dib.size()) {
        headerSize = storedHeader;
        info.assign(dib.begin(), dib.begin() + storedHeader);
        compression = GetLe32(&info[16]);
        const size_t tableBytes = size_t(colorCount) * 4;
        colors.assign(tableBytes, 0);
        // A table cut short in dib is filled up with zeros, since the pixel offset written below
        // counts the full table.
        const size_t have = std::min(tableBytes, dib.size() - storedHeader);
        if (have) std::memcpy(colors.data(), dib.data() + storedHeader, have);
        if (storedHeader + tableBytes < dib.size()) {
            bitsStart = dib.data() + storedHeader + tableBytes;
            bitsAvailable = dib.size() - storedHeader - tableBytes;
        }
    } else {
        PutLe32(&info[0], kInfoHeader);
        PutLe32(&info[4], uint32_t(width));
        PutLe32(&info[8], uint32_t(height));
        PutLe16(&info[12], uint16_t(planes ? planes : 1));
        PutLe16(&info[14], uint16_t(bitCount ? bitCount : 24));
        PutLe32(&info[32], uint32_t(colorCount));
        if (storedHeader == kCoreHeader) {
            for (int32_t i = 0; i < colorCount; ++i) {
                const size_t at = kCoreHeader + size_t(i) * 3;
                // Each three-byte colour gains a zero fourth byte, so 256 entries grow from 768 to
                // 1024 bytes; entries that run past the block's end become black.
                for (int k = 0; k < 3; ++k)
                    colors.push_back(at + 2 < dib.size() ? dib[at + size_t(k)] : 0);
                colors.push_back(0);
            }
            const size_t bitsAt = kCoreHeader + size_t(colorCount) * 3;
            if (bitsAt < dib.size()) {
                bitsStart = dib.data() + bitsAt;
                bitsAvailable = dib.size() - bitsAt;
            }
        }
    }
    uint32_t image = GetLe32(&info[20]);
    // The size of run-length data does not follow from width and height, so the header's own value
    // stands; for the rest it is computed afresh.
    if (compression != kRle8 && compression != kRle4) {
        image =
            ImageSizeOf(int32_t(GetLe32(&info[4])), int32_t(GetLe32(&info[8])), GetLe16(&info[14]));
        PutLe32(&info[20], image);
    }
    std::vector<uint8_t> out(kFileHeader, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(&out[2], uint32_t(kFileHeader + headerSize + colors.size() + image));
    PutLe32(&out[10], uint32_t(kFileHeader + headerSize + colors.size()));
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), colors.begin(), colors.end());
    // Missing pixel bytes become zeros and surplus ones are dropped, so the length equals the size
    // in the file header, which a loading Serialize relies on to find the end.
    const size_t copied = std::min<size_t>(image, bitsAvailable);
    if (copied) out.insert(out.end(), bitsStart, bitsStart + copied);
    out.resize(out.size() + (image - copied), 0);
    return out;
}

void CGraphic::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteShort(int16_t(x));
        ar.WriteShort(int16_t(y));
        const std::vector<uint8_t> file = BitmapFile();
        ar.WriteRaw(file.data(), file.size());
        return;
    }
    // Position and block stay in locals until the whole bitmap is read, so an exception on the way
    // leaves x, y and dib as they were.
    const int16_t newX = ar.ReadShort();
    const int16_t newY = ar.ReadShort();
    ar.RequireBytes(kFileHeader);
    uint8_t header[kFileHeader];
    ar.ReadRaw(header, kFileHeader);
    const uint32_t fileSize = GetLe32(header + 2);
    if (header[0] != 'B' || header[1] != 'M' || fileSize < kFileHeader + 4 ||
        fileSize > kMaxBitmapBytes) {
        messageText += "Error reading DIB file.\n";
        throw CArchiveException(CArchiveException::badSchema);
    }
    ar.RequireBytes(fileSize - kFileHeader);
    std::vector<uint8_t> block(fileSize - kFileHeader, 0);
    ar.ReadRaw(block.data(), block.size());
    // The position is set before Decode, because rect is computed from it.
    x = newX;
    y = newY;
    dib = std::move(block);
    // A block that does not decode is kept and only reported, without an exception, as its bytes
    // have already been taken from the archive.
    if (!Decode()) messageText += "Error reading DIB file.\n";
}

bool CGraphic::AssertValid() const {
    return width >= 0 && (ddb.empty() || ddb.size() == size_t(width) * size_t(std::abs(height)));
}

void CGraphic::Dump(std::ostream& out) const {
    out << "CGraphic at " << x << ", " << y << " size " << width << " x " << height << " bits "
        << bitCount << " colours " << colorCount << " image " << imageSize << "\n";
}

void CGraphicRaw::Serialize(CArchive& ar) {
    CGraphic::Serialize(ar);
}

void CGraphicRaw::Dump(std::ostream& out) const {
    out << "CGraphicRaw \"" << name << "\" ";
    CGraphic::Dump(out);
}

}  // namespace korvan
