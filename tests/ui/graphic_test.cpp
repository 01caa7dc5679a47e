/*
 * Sends pictures through the archive and back and compares bytes, header fields and pixels. The
 * plain picture class is fed an encoded bitmap file and goes through Stored and LoadFrom. The
 * display-bound class takes its pictures by number from a small data file that the fixture builds
 * in memory, and each loading test creates the display's primary surface first. Damaged input is
 * made by cutting or changing good stored bytes.
 */
#include "ui/graphic.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/archive.h"
#include "platform/file.h"
#include "support/fixture_bytes.h"
#include "ui/graphic_dd.h"
#include "ui/graphics_file.h"
#include "ui/graphics_file_entries.h"
#include "ui/graphics_file_format.h"
#include "ui/graphics_file_writer.h"

namespace korvan {
namespace {

// A 3 x 2 picture whose every pixel differs.
CPicture Ramp(int w, int h) {
    // Red follows the column, green the row and blue both: column 2, row 1 gives red 90, green 80,
    // blue 67. Nothing masks the parts, so a picture wider than 7 or taller than 4 would push one
    // past its eight bits.
    CPicture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.rgb.push_back(uint32_t((40 * x + 10) << 16 | (60 * y + 20) << 8 | (x * 30 + y * 7)));
    return p;
}

std::vector<uint8_t> Stored(CObject& obj) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        obj.Serialize(ar);
        // Close writes out what the archive still buffers, so it has to come before the bytes are
        // taken from the file.
        ar.Close();
    }
    return file.Bytes();
}

// Uses the same Serialize as Stored; the archive's mode alone decides between writing and reading.
// An error in the stream leaves here as an exception.
void LoadFrom(CObject& obj, const std::vector<uint8_t>& bytes) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    obj.Serialize(ar);
}

TEST(Graphic, StoresPlaceAndBitmapFileByteForByte) {
    std::vector<CPaletteColor> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    const std::vector<uint8_t> bitmap = EncodeBitmap8(3, 2, {1, 2, 3, 4, 5, 6}, colours);
    CGraphic g;
    ASSERT_TRUE(g.SetBitmapFile(bitmap));
    g.x = 17;
    g.y = -3;
    const std::vector<uint8_t> bytes = Stored(g);
    // The place comes first as two 16-bit values, low byte first, so -3 becomes FD FF. The bitmap
    // file follows unchanged, with no length in front of it.
    std::vector<uint8_t> expected = {17, 0, 0xFD, 0xFF};
    expected.insert(expected.end(), bitmap.begin(), bitmap.end());
    EXPECT_EQ(bytes, expected);

    CGraphic back;
    LoadFrom(back, bytes);
    EXPECT_EQ(back.x, 17);
    EXPECT_EQ(back.y, -3);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.bitCount, 8);
    EXPECT_EQ(back.colorCount, 256);
    EXPECT_EQ(back.imageSize, 8u);  // two rows of 4 bytes
    // Right and bottom lie one past the picture: 17 + 3 = 20 and -3 + 2 = -1.
    EXPECT_EQ(back.rect, (CRect{17, -3, 20, -1}));
    ASSERT_EQ(back.ddb.size(), 6u);
    EXPECT_EQ(back.ddb[0], (CRgb{1, 254, 0}));  // top-left is index 1
    // Bottom-right is index 6: red 6, green 255 - 6 = 249, blue 6 / 2 = 3.
    EXPECT_EQ(back.ddb[5], (CRgb{6, 249, 3}));
    EXPECT_EQ(Stored(back), bytes);
}

TEST(Graphic, CoreHeaderIsReadAndStoredWithAnInformationHeader) {
    // 2 x 1 at 8 bits, two 3-byte colours.
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> core = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 8, 0};
    file.insert(file.end(), core.begin(), core.end());
    // The 12-byte header has no field for a colour count, so an 8-bit picture needs all 256
    // entries even though two are used.
    std::vector<uint8_t> table(256 * 3, 0);
    table[0] = 9, table[1] = 8, table[2] = 7;  // blue, green, red of colour 0
    table[3] = 3, table[4] = 2, table[5] = 1;
    file.insert(file.end(), table.begin(), table.end());
    // One row with the indices 1 and 0, padded to four bytes. Colour 1 is stored as 3, 2, 1 and so
    // reads as red 1, green 2, blue 3.
    file.insert(file.end(), {1, 0, 0, 0});
    // The size field at offset 2 can be filled only once all parts are in: 14 + 12 + 768 + 4 =
    // 798.
    const uint32_t size = uint32_t(file.size());
    for (int i = 0; i < 4; ++i) file[size_t(2 + i)] = uint8_t(size >> (8 * i));
    CGraphic g;
    ASSERT_TRUE(g.SetBitmapFile(file));
    EXPECT_EQ(g.width, 2);
    EXPECT_EQ(g.colorCount, 256);
    ASSERT_EQ(g.ddb.size(), 2u);
    EXPECT_EQ(g.ddb[0], (CRgb{1, 2, 3}));
    EXPECT_EQ(g.ddb[1], (CRgb{7, 8, 9}));
    CGraphic back;
    LoadFrom(back, Stored(g));
    EXPECT_EQ(back.ddb, g.ddb);
    // The first byte is the low byte of the header's own size, so 40 shows that the longer header
    // took the place of the 12-byte one.
    EXPECT_EQ(back.dib.size() >= 4 ? back.dib[0] : 0, 40);
}

TEST(Graphic, RunLengthImageSizeIsKeptAndOthersRecomputed) {
    CGraphic g;
    ASSERT_TRUE(g.SetBitmapFile(EncodeBitmap24(Ramp(5, 3))));
    g.dib[20] = 99;  // a wrong image size in the header is rewritten
    std::vector<uint8_t> out = g.BitmapFile();
    // `dib` begins at the information header, while the file form has a 14-byte header in front,
    // hence 20 there and 14 + 20 here.
    EXPECT_EQ(out[14 + 20], 48);  // 16 bytes a row, 3 rows
    g.dib[16] = 1;                // run-length: the header's size stands
    g.dib[20] = 12;
    out = g.BitmapFile();
    EXPECT_EQ(out[14 + 20], 12);
    // The kept size also sets how many pixel bytes are written: 66 in all, not the 102 of the
    // uncompressed picture.
    EXPECT_EQ(out.size(), 14u + 40u + 12u);
}

TEST(Graphic, DamagedStoredBitmapsRaiseArchiveErrors) {
    CGraphic g;
    ASSERT_TRUE(g.SetBitmapFile(EncodeBitmap24(Ramp(3, 2))));
    const std::vector<uint8_t> good = Stored(g);
    // Runs from an empty stream to one that lacks a single byte. A load that throws must not leave
    // a partly read bitmap behind.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CGraphic back;
        const std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        EXPECT_THROW(LoadFrom(back, part), CArchiveException) << cut;
        EXPECT_TRUE(back.dib.empty());
    }
    std::vector<uint8_t> notBm = good;
    // Offset 4 is the 'B' of the bitmap file, after the two 16-bit coordinates.
    notBm[4] = 'X';
    CGraphic back;
    EXPECT_THROW(LoadFrom(back, notBm), CArchiveException);
    // The text is put into the object before the exception leaves, so a caller can still read it
    // after catching.
    EXPECT_NE(back.messageText.find("Error reading DIB file."), std::string::npos);
    std::vector<uint8_t> huge = good;
    // Byte 5 of the bitmap file is the top byte of the size field that starts at offset 2.
    huge[4 + 5] = 0x7F;  // file size far beyond what follows
    EXPECT_THROW(LoadFrom(back, huge), CArchiveException);
}

// Pictures over a data file held in memory.
class PictureFile : public ::testing::Test {
  protected:
    void SetUp() override {
        CGraphicsFileWriter w;
        // Pictures are numbered from 1 in the order they are added: 1 is the 16-bit one at 5, 7
        // and 2 the 24-bit one at 1, 2.
        w.AddEntry("odd", 5, 7, EncodeBitmap16(Ramp(3, 2)));
        w.AddEntry("wide", 1, 2, EncodeBitmap24(Ramp(4, 3)));
        file.Attach(std::make_unique<CMemFile>(w.Bytes()));
        ASSERT_TRUE(file.ReadHeaderAndDirectory());
    }
    CGraphicsFile file;
};

TEST_F(PictureFile, OddWidth565PictureKeepsItsColoursAfterALostSurface) {
    CDisplay display;
    display.CreatePrimary(CPixelFormat::rgb565);
    CGraphicDD pic(&file, &display, 1, 1, 1);
    // The file holds 5:5:5 pixels and this display is 5:6:5, so the picture has to be converted
    // when it is loaded.
    pic.convert565 = 1;
    EXPECT_EQ(pic.x, 5);
    ASSERT_NE(pic.Load(0, 0, 0), nullptr);
    EXPECT_EQ(pic.Draw(10, 20), 1);
    const CPicture ramp = Ramp(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint32_t c = ramp.At(x, y);
            // Takes the stored picture's own two steps, first to 5:5:5 and then to 5:6:5, so the
            // bits lost in packing are missing from the expected value too.
            const uint16_t expected =
                mdf::Convert555To565(mdf::Pack555(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
            // The arguments of Draw are added to the picture's own place: 10 + 5 = 15 and 20 + 7 =
            // 27.
            EXPECT_EQ(display.Primary()->GetPixel(15 + x, 27 + y), expected);
        }
    const std::vector<uint8_t> before = display.Primary()->ToRgba();
    pic.Surface()->MarkLost();
    // Restoring has to repeat the 5:6:5 conversion as well as the load, or the second Draw would
    // change the colours on the primary.
    EXPECT_EQ(pic.RestoreIfLost(10, 20), 1);
    EXPECT_EQ(pic.Draw(10, 20), 1);
    EXPECT_EQ(display.Primary()->ToRgba(), before);
    EXPECT_TRUE(pic.HitTest(15, 27));
    // The picture was drawn over columns 15 to 17, so 18 is the first one outside.
    EXPECT_FALSE(pic.HitTest(18, 27));
}

TEST_F(PictureFile, MissingEntryOrWrongDepthFailsToLoad) {
    CDisplay display;
    display.CreatePrimary(CPixelFormat::bgr24);
    // The directory has two entries, so 3 is past its end; 0, tried next, comes before the first.
    CGraphicDD beyond(&file, &display, 3, 0, 0);
    EXPECT_EQ(beyond.Load(0, 0, 0), nullptr);
    CGraphicDD none(&file, &display, 0, 0, 0);
    EXPECT_EQ(none.Load(0, 0, 0), nullptr);
    CGraphicDD wrongDepth(&file, &display, 1, 0, 0);  // 16-bit picture, 24-bit display
    EXPECT_EQ(wrongDepth.Load(0, 0, 0), nullptr);
}

TEST_F(PictureFile, StoredPictureComesBackOnAnotherDisplay) {
    CDisplay display;
    display.CreatePrimary(CPixelFormat::bgr24);
    CGraphicDD pic(&file, &display, 2, 1, 0);
    ASSERT_NE(pic.Load(0, 0, 0), nullptr);
    pic.SetColorKey(0x123456);
    const std::vector<uint8_t> bytes = Stored(pic);
    // version, pitch 12 (4 x 3 rounded), 24 bits, video, lock, keyed, key, x, y, w, h, 565, spare
    test::Bytes expected;
    // The last two values are both the number of pixel bytes, 12 x 3 = 36, once in 32 bits and
    // once in 16, directly ahead of the pixels.
    expected.u16(1)
        .u32(12)
        .u32(24)
        .u32(1)
        .u32(0)
        .u32(1)
        .u32(0x123456)
        .u32(1)
        .u32(2)
        .u32(4)
        .u32(3)
        .u32(0)
        .u32(0)
        .u32(36)
        .u16(36);
    ASSERT_GE(bytes.size(), expected.data.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(expected.data.size())),
              expected.data);
    EXPECT_EQ(bytes.size(), expected.data.size() + 36);

    CDisplay other;
    other.CreatePrimary(CPixelFormat::bgr24);
    // This picture gets a display but no data file, so its surface can be filled only from the
    // archived pixels.
    CGraphicDD back;
    back.SetDisplay(&other);
    LoadFrom(back, bytes);
    ASSERT_NE(back.Surface(), nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(back.Surface()->GetPixel(x, y), pic.Surface()->GetPixel(x, y));
    EXPECT_EQ(back.colorKeyed, 1);
    // A count that does not match the picture's size is refused.
    std::vector<uint8_t> bad = bytes;
    // Offset 2 is the low byte of the pitch, after the 16-bit version. 200 x 3 = 600 no longer
    // agrees with the stored count of 36.
    bad[2] = 200;  // pitch
    CGraphicDD refused;
    EXPECT_THROW(LoadFrom(refused, bad), CArchiveException);
    EXPECT_EQ(refused.width, 0);
}

}  // namespace
}  // namespace korvan
