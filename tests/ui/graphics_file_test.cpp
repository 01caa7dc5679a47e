/*
 * Tests the picture file from both sides: bytes built by the writer and the bitmap encoders are
 * compared with hand-written layouts, and the reader is run over fixture files whole, cut short
 * and with patched fields. The helpers make pictures from formulas, so a test can work out each
 * expected pixel again instead of storing it. A reader is used in a fixed order: Attach or Open,
 * then ReadHeaderAndDirectory, then LoadEntry by number from 1, then Parse on the loaded bytes.
 * The last tests use real files in a temporary directory, some written by the generator.
 */
#include "ui/graphics_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>
#include <cmath>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file.h"
#include "support/fixture_bytes.h"
#include "ui/font_settings.h"
#include "ui/graphics_file_bitmap.h"
#include "ui/graphics_file_entries.h"
#include "ui/graphics_file_format.h"
#include "ui/graphics_file_writer.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Reads four bytes, lowest first. Each byte is widened before its shift, because a byte of 128 or
// more shifted by 24 as a plain int would reach the sign bit. The caller must make sure that at +
// 3 lies inside the vector.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
// Overwrites four bytes in place, lowest first, and never grows the vector, so the offsets of all
// other fields stay valid after a patch.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A picture whose every pixel differs from its neighbours: red ramps across,
// green ramps down, blue mixes both.
CPicture Shaped(int32_t w, int32_t h, uint32_t seed) {
    CPicture p{w, h, {}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps, and the mask keeps the low 8 bits. With seed 1 the pixel
            // at (0, 0) is red 37, green 11, blue 1, that is 0x250B01.
            uint32_t r = (seed * 37 + uint32_t(x) * 53) & 255;
            uint32_t g = (seed * 11 + uint32_t(y) * 71) & 255;
            uint32_t b = (uint32_t(x) * 29 + uint32_t(y) * 17 + seed) & 255;
            p.rgb.push_back(r << 16 | g << 8 | b);
        }
    return p;
}

// Red equals the index, so no two entries are alike and a wrong index shows up as a wrong colour.
// Blue is i * 7 cut to 8 bits: entry 3 is {3, 252, 21}, and entry 37 has blue 259 - 256 = 3.
std::vector<CPaletteColor> RampPalette() {
    std::vector<CPaletteColor> pal(256);
    for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    return pal;
}

// Row by row from y = 0, one byte per pixel without padding, so pixel (x, y) is at y * w + x. The
// values start at 7, go up by 13 to the right and by 31 per row.
std::vector<uint8_t> ShapedIndices(int32_t w, int32_t h) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out.push_back(uint8_t(x * 13 + y * 31 + 7));
    return out;
}

// x and y are the place stored in the directory record, w and h the size of the picture itself.
struct Fixture {
    const char* name;
    int32_t x, y, w, h;
};
// Odd and even widths, so every row padding case appears at every depth.
const Fixture kFixtures[] = {
    {"splash", 0, 0, 7, 5}, {"pad", 12, 34, 4, 3}, {"lamp", 600, 470, 5, 2}, {"dot", 1, 2, 1, 1}};

// Builds a file with the fixtures in table order, so entry n is kFixtures[n - 1] and its picture
// has seed n. The round trip test counts its seed the same way and must be changed together with
// this. Any depth other than 24 or 16 gives 8-bit entries, whose pixels come from ShapedIndices
// and not from the seed.
std::vector<uint8_t> FixtureFile(int depth) {
    CGraphicsFileWriter writer;
    uint32_t seed = 1;
    for (const Fixture& f : kFixtures) {
        CPicture p = Shaped(f.w, f.h, seed++);
        std::vector<uint8_t> bmp =
            depth == 24   ? EncodeBitmap24(p)
            : depth == 16 ? EncodeBitmap16(p)
                          : EncodeBitmap8(f.w, f.h, ShapedIndices(f.w, f.h), RampPalette());
        writer.AddEntry(f.name, f.x, f.y, std::move(bmp));
    }
    return writer.Bytes();
}

// The reader takes over the memory file and with it the bytes. Nothing is parsed yet: the caller
// still has to call ReadHeaderAndDirectory and check its result.
std::unique_ptr<CGraphicsFile> Reader(std::vector<uint8_t> bytes) {
    auto file = std::make_unique<CGraphicsFile>();
    file->Attach(std::make_unique<CMemFile>(std::move(bytes)));
    return file;
}

// ---- Round trip ----------------------------------------------------------------

class GraphicsFileRoundTrip : public ::testing::TestWithParam<int> {};

// Runs once per depth. Each stored value is checked against the fixture table, and each pixel
// against the colour computed again from the formulas after the loss that the depth brings.
TEST_P(GraphicsFileRoundTrip, DirectoryAndPixelsComeBack) {
    const int depth = GetParam();
    auto file = Reader(FixtureFile(depth));
    ASSERT_EQ(file->ReadHeaderAndDirectory(), 1);
    ASSERT_EQ(file->EntryCount(), std::size(kFixtures));
    uint32_t seed = 1;
    // Entry numbers start at 1 while the table starts at 0, hence the n - 1 below.
    for (uint32_t n = 1; n <= file->EntryCount(); ++n, ++seed) {
        const Fixture& f = kFixtures[n - 1];
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(file->EntryName(n), f.name);
        EXPECT_EQ(file->FindEntry(f.name), n);
        EXPECT_EQ(file->Entry(n)->x, f.x);
        EXPECT_EQ(file->Entry(n)->y, f.y);
        const std::vector<uint8_t>* data = file->LoadEntry(n);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->size(), file->Entry(n)->dataSize);
        CBitmapView view;
        ASSERT_TRUE(view.Parse(*data));
        EXPECT_EQ(view.width, f.w);
        EXPECT_EQ(view.height, f.h);
        EXPECT_EQ(view.bitCount, depth);
        CPicture expected = Shaped(f.w, f.h, seed);
        std::vector<uint8_t> indices = ShapedIndices(f.w, f.h);
        std::vector<CPaletteColor> pal = RampPalette();
        for (int32_t y = 0; y < f.h; ++y)
            for (int32_t x = 0; x < f.w; ++x) {
                uint32_t c = expected.At(x, y);
                CPaletteColor want{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
                if (depth == 16) {
                    // A 16-bit pixel keeps the top five bits of a level, and reading it back fills
                    // the low three with a copy of the top three. Level 37 (0x25) comes back as
                    // 0x20 | 1 = 33, and 255 stays 255.
                    auto widen = [](uint8_t v) { return uint8_t((v & 0xF8) | (v >> 5)); };
                    want = {widen(want.red), widen(want.green), widen(want.blue)};
                }
                // At 8 bits the RGB picture plays no part: the wanted colour is the palette entry
                // that the stored index names.
                if (depth == 8) want = pal[indices[size_t(y) * size_t(f.w) + size_t(x)]];
                ASSERT_EQ(view.Pixel(x, y), want) << x << "," << y;
            }
        if (depth == 8) {
            // The pixels touch only a few entries, so the whole table is compared as well.
            EXPECT_EQ(view.colors, pal);
        }
    }
    EXPECT_EQ(file->EntryName(file->EntryCount() + 1), nullptr);
    // 0 means not found, which is possible because no entry has that number.
    EXPECT_EQ(file->FindEntry("missing"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Depths, GraphicsFileRoundTrip, ::testing::Values(8, 16, 24));

// ---- Stored form, byte for byte ------------------------------------------------

TEST(GraphicsFileBytes, HeaderAndDirectoryLayout) {
    // The two blobs are not real bitmaps: the writer stores the bytes it is given as they are.
    // Their odd lengths show that entries follow one another without padding.
    CGraphicsFileWriter writer;
    std::vector<uint8_t> a = {'B', 'M', 1, 2, 3}, b = {9, 8, 7};
    writer.AddEntry("first", 10, 20, a);
    writer.AddEntry("a-name-longer-than-sixteen", -3, 470, b);
    std::vector<uint8_t> bytes = writer.Bytes();

    test::Bytes want;
    // The header takes 40 bytes, with the directory offset (40) at byte 12 and the entry count (2)
    // at byte 16.
    want.u32(0).text("DOZO").u32(0).u32(40).u32(2).zeros(20);
    // A record is 40 bytes: data size, 8 zero bytes, data offset, x, y and a 16-byte name. Two
    // records after the header put the first data at 40 + 2 * 40 = 120.
    want.u32(5).zeros(8).u32(120).u32(10).u32(20).text("first").zeros(11);
    // The second entry starts at 120 + 5 = 125. A negative x is stored in two's complement, and
    // the name is cut to 15 characters so that its last byte stays zero.
    want.u32(3).zeros(8).u32(125).u32(uint32_t(-3)).u32(470).text("a-name-longer-t").zeros(1);
    want.raw({'B', 'M', 1, 2, 3}).raw({9, 8, 7});
    EXPECT_EQ(bytes, want.data);
}

TEST(GraphicsFileBytes, Bitmap16OddWidthPadsEachRow) {
    // 3 x 2: rows of 6 pixel bytes padded to 8, stored bottom row first.
    CPicture p{3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x080808, 0x000000}};
    std::vector<uint8_t> bmp = EncodeBitmap16(p);
    test::Bytes want;
    // The padding counts in both sizes: two rows of 8 bytes make 16, and the 14-byte and 40-byte
    // headers before them make 54.
    want.text("BM").u32(54 + 16).u16(0).u16(0).u32(54);
    want.u32(40).u32(3).u32(2).u16(1).u16(16).u32(0).u32(16).u32(2835).u32(2835).u32(0).u32(0);
    want.u16(0x7FFF).u16(0x0421).u16(0x0000).u16(0);  // bottom row
    want.u16(0x7C00).u16(0x03E0).u16(0x001F).u16(0);  // top row
    EXPECT_EQ(bmp, want.data);
}

// 0x7C1F is the key, full red and blue without green. 0xFA03FB would fall on the same value once
// its low three bits are cut, so the encoder lowers blue by one step and stores 0x7C1E. Without
// that, a nearly magenta pixel would turn into the key.
TEST(GraphicsFileBytes, Bitmap16KeyOnlyFromExactMagenta) {
    CPicture p{2, 1, {0xFF00FF, 0xFA03FB}};
    std::vector<uint8_t> bmp = EncodeBitmap16(p);
    EXPECT_EQ(U16At(bmp, 54), 0x7C1F);
    EXPECT_EQ(U16At(bmp, 56), 0x7C1E);
}

// Flat areas of a level 5 bits cannot hold: cut, they show a level up to 7
// away; dithered, they show it on average. Levels the screen shows exactly
// and the key stay as they are.
TEST(GraphicsFileBytes, Bitmap16DitherKeepsTheLevelAndTheKey) {
    // 64 flat 4 x 4 blocks of green levels 1, 5, 9, ...
    CPicture blocks{256, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x) blocks.rgb.push_back(uint32_t((x / 4) * 4 + 1) << 8);
    // Averages the 16 shown green levels of each block and returns the mean distance from the
    // level asked for. A row is 256 * 2 = 512 bytes, and green sits in bits 5 to 9. The reversed
    // row order does not matter, since a block spans all four rows. Level 5, when cut, is shown as
    // 0 and adds an error of 5.
    auto meanError = [&](const std::vector<uint8_t>& bmp) {
        double sum = 0;
        for (int block = 0; block < 64; ++block) {
            double level = 0;
            for (int y = 0; y < 4; ++y)
                for (int dx = 0; dx < 4; ++dx) {
                    const uint32_t q =
                        (U16At(bmp, 54 + size_t(y) * 512 + size_t(block * 4 + dx) * 2) >> 5) & 31;
                    level += (q << 3) | (q >> 2);
                }
            sum += std::abs(level / 16 - (block * 4 + 1));
        }
        return sum / 64;
    };
    EXPECT_GT(meanError(EncodeBitmap16(blocks)), 2.0);
    // The origin (3, 5) is not a multiple of 4 in either direction, so the low error does not
    // depend on blocks lining up with it.
    EXPECT_LT(meanError(EncodeBitmap16Dithered(blocks, 3, 5)), 1.0);

    // Levels shown exactly, the key and a colour beside it, wherever placed.
    CPicture flat{4, 1, {0xFF0800, 0x000000, 0xFF00FF, 0xFB02FB}};
    // Moving the origin by 0 to 3 puts each pixel on four neighbouring columns in turn. The last
    // pixel is the critical one: both 0xFB levels lie between steps 30 (shown as 247) and 31
    // (shown as 255), so rounding both up would give the key.
    for (int originX : {0, 1, 2, 3}) {
        const std::vector<uint8_t> bmp = EncodeBitmap16Dithered(flat, originX, 0);
        // Red 255 is step 31 and green 8 is step 1, both shown exactly: 31 << 10 | 1 << 5 =
        // 0x7C20.
        EXPECT_EQ(U16At(bmp, 54), 0x7C20);
        EXPECT_EQ(U16At(bmp, 56), 0x0000);
        EXPECT_EQ(U16At(bmp, 58), 0x7C1F);
        EXPECT_NE(U16At(bmp, 60), 0x7C1F);
    }
}

TEST(GraphicsFileBytes, Bitmap24And8Layout) {
    CPicture p{2, 1, {0x102030, 0x405060}};
    test::Bytes want24;
    want24.text("BM").u32(54 + 8).u16(0).u16(0).u32(54);
    want24.u32(40).u32(2).u32(1).u16(1).u16(24).u32(0).u32(8).u32(2835).u32(2835).u32(0).u32(0);
    // Pixels are stored blue, green, red. The row of 6 bytes is filled up to 8.
    want24.raw({0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0});
    EXPECT_EQ(EncodeBitmap24(p), want24.data);

    std::vector<uint8_t> bmp8 = EncodeBitmap8(5, 1, {1, 2, 3, 4, 5}, RampPalette());
    // Headers, 256 colours of 4 bytes, and a row of 5 indices padded to 8. This has to be a fatal
    // check, because the lines below index by fixed offsets.
    ASSERT_EQ(bmp8.size(), 54u + 1024u + 8u);
    EXPECT_EQ(U32At(bmp8, 10), 54u + 1024u);
    EXPECT_EQ(U16At(bmp8, 28), 8);
    // Offset 46 holds the number of colours used, which the encoder writes out in full.
    EXPECT_EQ(U32At(bmp8, 46), 256u);
    // Colour table entries are blue, green, red, 0.
    EXPECT_EQ(bmp8[54 + 4 * 3 + 0], 21);
    EXPECT_EQ(bmp8[54 + 4 * 3 + 1], 252);
    EXPECT_EQ(bmp8[54 + 4 * 3 + 2], 3);
    EXPECT_EQ(bmp8[54 + 4 * 3 + 3], 0);
    std::vector<uint8_t> row(bmp8.end() - 8, bmp8.end());
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

// Levels going in, the 5:5:5 word they pack to, and that word after conversion to 5:6:5.
struct PackCase {
    uint8_t r, g, b;
    uint16_t packed555, as565;
};
// Packing cuts and does not round, so 7 becomes 0 and 15 becomes 1. Conversion moves red and green
// up one bit and fills the freed lowest green bit from the top blue bit: 0x0443 (1, 2, 3) becomes
// 1 << 11 | 2 << 6 | 3 = 0x0883, since the top bit of blue 3 is 0.
TEST(GraphicsFilePixels, Pack555AndConvertTo565) {
    const PackCase cases[] = {
        {255, 0, 0, 0x7C00, 0xF800},   {0, 255, 0, 0x03E0, 0x07C0},
        {0, 0, 255, 0x001F, 0x003F},  // top blue bit becomes the lowest green bit
        {0, 0, 15, 0x0001, 0x0001},    {255, 255, 255, 0x7FFF, 0xFFFF},
        {8, 16, 24, 0x0443, 0x0883},   {7, 7, 7, 0x0000, 0x0000},
        {255, 0, 255, 0x7C1F, 0xF83F},
    };
    for (const PackCase& c : cases) {
        // The levels are cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        EXPECT_EQ(mdf::Pack555(c.r, c.g, c.b), c.packed555);
        EXPECT_EQ(mdf::Convert555To565(c.packed555), c.as565);
    }
}

// ---- Damaged and hostile files -------------------------------------------------

TEST(GraphicsFileDamage, EveryTruncationFailsCleanly) {
    for (int depth : {8, 16, 24}) {
        const std::vector<uint8_t> whole = FixtureFile(depth);
        // With a 40-byte header and four 40-byte records the directory ends at 200. A shorter file
        // fails as a whole; from there on a cut costs only the entries it reaches.
        const size_t directoryEnd = mdf::kHeaderSize + std::size(kFixtures) * mdf::kRecordSize;
        // Stops one short of the full size, so even the longest cut lacks one byte and loses the
        // last entry.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " cut " << cut);
            auto file = Reader({whole.begin(), whole.begin() + long(cut)});
            int ok = file->ReadHeaderAndDirectory();
            ASSERT_EQ(ok, cut >= directoryEnd ? 1 : 0);
            if (!ok) {
                // A failed header read must leave an empty directory, so that a caller who goes on
                // regardless gets null and no stale entry.
                EXPECT_EQ(file->EntryCount(), 0u);
                EXPECT_EQ(file->LoadEntry(1), nullptr);
                continue;
            }
            for (uint32_t n = 1; n <= file->EntryCount(); ++n) {
                const auto* r = file->Entry(n);
                // Added in 64 bits so that the test's own sum cannot wrap. A cut inside entry 3
                // must leave entries 1 and 2 loadable and refuse 3 and 4.
                const bool whole_entry = uint64_t(r->dataOffset) + r->dataSize <= cut;
                const std::vector<uint8_t>* data = file->LoadEntry(n);
                ASSERT_EQ(data != nullptr, whole_entry) << "entry " << n;
                if (data) {
                    CBitmapView view;
                    EXPECT_TRUE(view.Parse(*data));
                }
            }
        }
    }
}

// Two levels of damage are told apart: a bad header field makes the directory unreadable, while a
// bad field in one record costs only that entry.
TEST(GraphicsFileDamage, HostileHeaderAndDirectoryFields) {
    // The 24-bit file is 608 bytes: 200 up to the end of the directory, then entries of 174, 90,
    // 86 and 58.
    const std::vector<uint8_t> good = FixtureFile(24);
    // Here at is the byte offset of the patched field: 4, 12 and 16 are in the header, and 40 + n
    // is in the first record. For the 608-byte file the computed count is 15, the smallest whose
    // records (40 + 600 bytes) no longer fit. The directory offset of 508 leaves 100 bytes where
    // 160 are needed. The wrapping data offset plus size 174 would come to 158 in 32 bits and look
    // valid, so the range check must not wrap.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int headerOk;
    } cases[] = {
        {"tag", 4, 0x4F5A4F44 ^ 0x20, 0},  // "dOZO"
        {"entry count near 2^32", 16, 0xFFFFFFFF, 0},
        {"directory one record longer than the file", 16, uint32_t((good.size() - 40) / 40 + 1), 0},
        {"directory offset past the end", 12, 0xFFFFFFF0, 0},
        {"directory offset into the data end", 12, uint32_t(good.size() - 100), 0},
        {"data offset that wraps", 40 + 12, 0xFFFFFFF0, 1},
        {"data size past the end", 40 + 0, 0x7FFFFFFF, 1},
        {"data size near 2^32", 40 + 0, 0xFFFFFFFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        Put32(bytes, c.at, c.value);
        auto file = Reader(bytes);
        ASSERT_EQ(file->ReadHeaderAndDirectory(), c.headerOk);
        if (c.headerOk) {
            EXPECT_EQ(file->LoadEntry(1), nullptr);  // the damaged entry
            EXPECT_NE(file->LoadEntry(2), nullptr);  // its neighbours still load
        }
    }
}

// Number 0 is also what FindEntry gives for an unknown name, so a failed search passed straight on
// must end in null here. The largest value tests the upper end of the range.
TEST(GraphicsFileDamage, EntryNumbersOutsideTheDirectory) {
    auto file = Reader(FixtureFile(8));
    ASSERT_EQ(file->ReadHeaderAndDirectory(), 1);
    const uint32_t count = file->EntryCount();
    for (uint32_t n : {0u, count + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(file->LoadEntry(n), nullptr);
        EXPECT_EQ(file->EntryName(n), nullptr);
        EXPECT_EQ(file->FreeEntry(n), 0);
    }
}

TEST(GraphicsFileDamage, NamesAreAlwaysTerminated) {
    std::vector<uint8_t> bytes = FixtureFile(24);
    // Fills the whole name field of the first record, leaving no zero byte in it. In the file the
    // next byte already belongs to the second record.
    std::memset(bytes.data() + 40 + mdf::kRecordName, 'Q', mdf::kNameSize);
    auto file = Reader(bytes);
    ASSERT_EQ(file->ReadHeaderAndDirectory(), 1);
    // Comparing as strings checks the length too: one byte read past the field would make it 17
    // characters.
    EXPECT_EQ(std::string(file->EntryName(1)), std::string(16, 'Q'));
}

TEST(GraphicsFileCache, EntryIsReadOnceAndFreedOnRequest) {
    auto file = Reader(FixtureFile(16));
    ASSERT_EQ(file->ReadHeaderAndDirectory(), 1);
    const std::vector<uint8_t>* first = file->LoadEntry(2);
    ASSERT_NE(first, nullptr);
    // A real copy, because first must not be used any more once FreeEntry has dropped the data.
    const std::vector<uint8_t> copy = *first;
    // The same pointer shows that the second call was answered from the entry already held.
    EXPECT_EQ(file->LoadEntry(2), first);
    EXPECT_EQ(file->FreeEntry(2), 1);
    EXPECT_EQ(file->Entry(2)->data, nullptr);
    // After the free, only the contents are compared: the address may be a new one or happen to be
    // the old one.
    const std::vector<uint8_t>* again = file->LoadEntry(2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again, copy);
    file->Close();
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(file->EntryCount(), 0u);
    // Close also empties the directory, so a number that was valid before now gives null.
    EXPECT_EQ(file->LoadEntry(2), nullptr);
}

// ---- Bitmap checks -------------------------------------------------------------

TEST(GraphicsFileBitmap, HostileBitmapFieldsAreRefused) {
    const std::vector<uint8_t> good = EncodeBitmap8(5, 3, ShapedIndices(5, 3), RampPalette());
    CBitmapView view;
    // Leaves the view filled with a 5 x 3 picture, so the first refused case below also shows that
    // a failed Parse clears the old width.
    ASSERT_TRUE(view.Parse(good));
    // bytes is the width of the patched field. Writing only that many keeps the neighbours intact:
    // planes at 26 takes two bytes, and the bit count follows at 28.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
    } cases[] = {
        {"type", 0, 'X', 1},
        {"bits offset past the end", 10, 0xFFFFFF00, 4},
        {"bits offset inside the table", 10, 60, 4},
        {"header size", 14, 20, 4},
        {"header size past the end", 14, 0x7FFFFFFF, 4},
        {"negative width", 18, uint32_t(-5), 4},
        {"huge width", 18, 0x10000, 4},
        {"zero height", 22, 0, 4},
        {"planes", 26, 2, 2},
        {"32-bit pixels", 28, 32, 2},
        {"compressed", 30, 1, 4},
        {"too many colours", 46, 257, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < c.bytes; ++i) bytes[c.at + i] = uint8_t(c.value >> (8 * i));
        EXPECT_FALSE(view.Parse(bytes));
        EXPECT_EQ(view.width, 0);
    }
    // The picture is 54 + 1024 + 3 * 8 = 1102 bytes, and no shorter beginning of it is accepted.
    // Even a missing padding byte of the last stored row is refused.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        EXPECT_FALSE(view.Parse(part)) << "cut " << cut;
    }
}

TEST(GraphicsFileBitmap, CoreHeaderWithThreeByteColours) {
    // A 2 x 1 8-bit picture with the 12-byte header and 256 colours of 3 bytes.
    test::Bytes b;
    b.text("BM").u32(14 + 12 + 768 + 4).u16(0).u16(0).u32(14 + 12 + 768);
    // In this header width, height, planes and bit count are 16-bit fields, so the colour table
    // starts at 14 + 12 = 26.
    b.u32(12).u16(2).u16(1).u16(1).u16(8);
    for (int i = 0; i < 256; ++i) b.raw({uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
    b.raw({1, 200, 0, 0});
    CBitmapView view;
    ASSERT_TRUE(view.Parse(b.data));
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.height, 1);
    ASSERT_EQ(view.colors.size(), 256u);
    // Index 1 names the table bytes 1, 2, 3, stored blue first, so red is 3 and blue is 1.
    EXPECT_EQ(view.Pixel(0, 0), (CPaletteColor{3, 2, 1}));
    EXPECT_EQ(view.Pixel(1, 0), (CPaletteColor{202, 201, 200}));
    // One colour short of the table.
    b.data.erase(b.data.begin() + 26);
    // The file is now 797 bytes long, while the row at offset 794 needs four.
    EXPECT_FALSE(view.Parse(b.data));
}

TEST(GraphicsFileBitmap, ColoursUsedLimitsTheTable) {
    std::vector<uint8_t> bmp = EncodeBitmap8(2, 1, {0, 200}, RampPalette());
    // Only the count changes. The file still carries 256 colours, and the pixels are still found
    // through the offset in the file header.
    Put32(bmp, 46, 16);
    CBitmapView view;
    ASSERT_TRUE(view.Parse(bmp));
    EXPECT_EQ(view.colors.size(), 16u);
    EXPECT_EQ(view.Pixel(0, 0), RampPalette()[0]);
    EXPECT_EQ(view.Pixel(1, 0), CPaletteColor{});  // index past the table reads as black
}

// ---- Files on disk -------------------------------------------------------------

class GraphicsFileOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("korvan_gfx_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    // Runs after a failed assertion as well, so a broken test leaves no files behind.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(GraphicsFileOnDisk, OpenIsSharedAndReportsItsCause) {
    const fs::path path = dir / "korpal24.mdf";
    {
        // The inner block ends the life of the writing file before a reader opens the same path.
        CDiskFile out;
        ASSERT_TRUE(out.Open(path.string(), CDiskFile::modeWrite));
        std::vector<uint8_t> bytes = FixtureFile(24);
        out.Write(bytes.data(), bytes.size());
    }
    CGraphicsFile missing;
    EXPECT_EQ(missing.Open((dir / "nothing.mdf").string()), 0);
    EXPECT_EQ(missing.LastOpenError(), CGraphicsFile::openErrorFileNotFound);

    // Studios of several users read one installed file at once.
    CGraphicsFile first, second;
    ASSERT_EQ(first.Open(path.string()), 1);
    // Opened while first still holds the file, and the reads below alternate between the two, so
    // neither open may lock the other out.
    ASSERT_EQ(second.Open(path.string()), 1);
    EXPECT_EQ(second.LastOpenError(), CGraphicsFile::openErrorNone);
    ASSERT_EQ(first.ReadHeaderAndDirectory(), 1);
    ASSERT_EQ(second.ReadHeaderAndDirectory(), 1);
    EXPECT_NE(first.LoadEntry(4), nullptr);
    EXPECT_NE(second.LoadEntry(4), nullptr);
    // Read-only on disk is all a reader needs.
    ::chmod(path.c_str(), 0444);
    // Open must not ask for write access, since mode 0444 denies it to an ordinary user.
    CGraphicsFile third;
    EXPECT_EQ(third.Open(path.string()), 1);
}

// The generator sits in the build tree beside the tests.
fs::path GeneratorPath() {
    // With an error code the call reports failure without throwing. The empty path returned then
    // does not exist, so the test that uses it is skipped.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // Goes up from the program to its directory and once more to the build root: build/tests/name
    // leads to build/tools/gfxgen/korvan_gfxgen.
    return self.parent_path().parent_path() / "tools" / "gfxgen" / "korvan_gfxgen";
}

class GeneratedPictures : public GraphicsFileOnDisk {};

TEST_F(GeneratedPictures, EveryFileHoldsTheWholeTable) {
    const fs::path tool = GeneratorPath();
    if (!fs::exists(tool)) GTEST_SKIP() << "generator not built at " << tool;
    // The quotes keep paths with spaces together as single arguments. The second argument is the
    // directory the generator writes to.
    const std::string command = "'" + tool.string() + "' '" + dir.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    namespace P = pictures;
    int groupTotal = 0;
    for (const auto& g : P::kPictureGroups) groupTotal += g.count;
    // The group counts must add up to the number of the last screen picture, so adding a picture
    // without counting it in its group fails here.
    EXPECT_EQ(groupTotal, P::kLastScreenPicture);

    std::vector<std::vector<uint8_t>> mixing(3);
    for (int depth : {8, 16, 24}) {
        SCOPED_TRACE(depth);
        CGraphicsFile file;
        ASSERT_EQ(file.Open((dir / ("korpal" + std::to_string(depth) + ".mdf")).string()), 1);
        ASSERT_EQ(file.ReadHeaderAndDirectory(), 1);
        ASSERT_EQ(file.EntryCount(), uint32_t(P::kEntryCount));
        std::set<std::string> names;
        std::vector<CPaletteColor> splashColors;
        for (uint32_t n = 1; n <= file.EntryCount(); ++n) {
            SCOPED_TRACE(file.EntryName(n));
            names.insert(file.EntryName(n));
            const std::vector<uint8_t>* data = file.LoadEntry(n);
            ASSERT_NE(data, nullptr);
            CBitmapView view;
            ASSERT_TRUE(view.Parse(*data));
            EXPECT_EQ(view.bitCount, depth);
            const auto* r = file.Entry(n);
            EXPECT_GE(r->x, 0);
            EXPECT_GE(r->y, 0);
            // Together with the two checks above, this keeps each picture wholly inside the design
            // area.
            EXPECT_LE(r->x + view.width, mdf::kDesignWidth);
            EXPECT_LE(r->y + view.height, mdf::kDesignHeight);
            if (depth == 8) {
                if (n == uint32_t(P::kSplash)) {
                    splashColors = view.colors;
                } else if (n > uint32_t(P::kSplash)) {
                    // At 8 bits the pictures numbered after the splash must carry exactly its
                    // colour table, entry by entry. Those numbered before it are not compared.
                    EXPECT_EQ(view.colors, splashColors);
                }
            }
            // Releases each entry once it is checked, so the loop does not keep all pictures in
            // memory. The code below loads the ones it needs again.
            file.FreeEntry(n);
        }
        // A set drops duplicates, so equal sizes mean unique names. The writer cuts names to 15
        // characters, so two long names with the same beginning would collide here.
        EXPECT_EQ(names.size(), file.EntryCount());
        EXPECT_STREQ(file.EntryName(P::kSplash), "splash");
        EXPECT_STREQ(file.EntryName(P::kMixingPage), "mixing");
        for (int n : P::kPageBackgrounds) {
            if (n == P::kMenuTextBackdrop) continue;
            CBitmapView page;
            // The pointer is used unchecked because the loop above has shown that the entries of
            // this file load.
            ASSERT_TRUE(page.Parse(*file.LoadEntry(n)));
            EXPECT_EQ(page.width, 640);
            EXPECT_EQ(page.height, 480);
            EXPECT_EQ(file.Entry(n)->x, 0);
        }
        // Puck and rest: 11 x 11 with a magenta surround and a visible middle.
        for (int n : {P::kPuck, P::kRest}) {
            CBitmapView sprite;
            ASSERT_TRUE(sprite.Parse(*file.LoadEntry(n)));
            EXPECT_EQ(sprite.width, P::kPuckSize);
            EXPECT_EQ(sprite.height, P::kPuckSize);
            const CPaletteColor magenta{255, 0, 255};
            const CPaletteColor key16{248, 0, 248};  // 5:5:5 widened without low bits
            // (5, 5) is the exact middle of an 11 x 11 picture.
            CPaletteColor corner = sprite.Pixel(0, 0), middle = sprite.Pixel(5, 5);
            if (depth == 16) {
                // Only the five stored bits are compared; the low three are filled in on reading
                // and carry no information of their own.
                EXPECT_EQ(corner.red & 0xF8, 248);
                EXPECT_EQ(corner.green, 0);
                EXPECT_EQ(corner.blue & 0xF8, 248);
                EXPECT_FALSE(middle.red >= key16.red && middle.green == 0 && middle.blue >= 248);
            } else {
                EXPECT_EQ(corner, magenta);
                EXPECT_NE(middle, magenta);
            }
        }
        // The mixing background carries each control at rest: the normal
        // picture of a transport button is the background under it.
        CBitmapView page, button;
        ASSERT_TRUE(page.Parse(*file.LoadEntry(P::kMixingPage)));
        ASSERT_TRUE(button.Parse(*file.LoadEntry(P::kTransportButtons + 1)));
        const auto* at = file.Entry(P::kTransportButtons + 1);
        int differing = 0;
        for (int32_t y = 0; y < button.height; ++y)
            for (int32_t x = 0; x < button.width; ++x)
                differing += !(button.Pixel(x, y) == page.Pixel(at->x + x, at->y + y));
        EXPECT_EQ(differing, 0);
        CBitmapView lit;
        ASSERT_TRUE(lit.Parse(*file.LoadEntry(P::kTransportButtonsLit + 1)));
        int changed = 0;
        for (int32_t y = 0; y < lit.height; ++y)
            for (int32_t x = 0; x < lit.width; ++x)
                changed += !(lit.Pixel(x, y) == button.Pixel(x, y));
        // The lit picture must differ clearly: more than a quarter of its pixels, so over 100 for
        // a 20 x 20 picture. Button is read at the coordinates of lit and therefore has to be at
        // least as large.
        EXPECT_GT(changed, lit.width * lit.height / 4);
    }
    // Controls of the mixing page never overlap one another or the effect
    // pad: each is drawn on its own. A control's state pictures share one place.
    {
        CGraphicsFile file;
        ASSERT_EQ(file.Open((dir / "korpal24.mdf").string()), 1);
        ASSERT_EQ(file.ReadHeaderAndDirectory(), 1);
        struct Rect {
            int32_t x, y, w, h;
            // Orders by place and size together, so the set keeps pictures with the same rectangle
            // as one element. That is how the state pictures of one control collapse into a single
            // place.
            bool operator<(const Rect& o) const {
                return std::tie(x, y, w, h) < std::tie(o.x, o.y, o.w, o.h);
            }
        };
        // Entered by hand because the ranges below add only rectangles of stored pictures.
        std::set<Rect> rects{{239, 310, 109, 54}};  // the effect pad's area
        // First and last entry numbers, both included.
        std::vector<std::pair<int, int>> ranges = {
            {P::kPads, P::kEmptyMix - 1},
            {P::kMeterSegments, P::kBeatDisplay + P::kPositionLampCount - 1},
            {P::kTrackControlsLit, P::kTrackControls + P::kTrackControlCount - 1},
            {P::kHelpQuitPressed, P::kHelpQuit + 1},
            {P::kFxSlotsLit, P::kLastScreenPicture}};
        for (auto [first, last] : ranges)
            for (int n = first; n <= last; ++n) {
                CBitmapView view;
                ASSERT_TRUE(view.Parse(*file.LoadEntry(n)));
                // A state picture that is shifted or sized differently from its siblings adds a
                // rectangle of its own, which breaks the count below and usually the overlap check
                // too.
                rects.insert({file.Entry(n)->x, file.Entry(n)->y, view.width, view.height});
            }
        // One place per pad, indicator, segment, button, lamp and slot, three
        // position displays and the effect pad.
        EXPECT_EQ(rects.size(),
                  size_t(P::kPadCount + P::kIndicatorCount + 2 * P::kMeterSegmentCount +
                         P::kTransportCount + 2 * P::kRingLampCount + 3 + P::kTrackControlCount +
                         2 + P::kFxSlotCount + 1));
        for (auto a = rects.begin(); a != rects.end(); ++a)
            for (auto b = std::next(a); b != rects.end(); ++b) {
                // Shared edges count as apart: x 0 with width 10 and a neighbour at x 10 do not
                // overlap.
                bool apart = a->x + a->w <= b->x || b->x + b->w <= a->x || a->y + a->h <= b->y ||
                             b->y + b->h <= a->y;
                EXPECT_TRUE(apart)
                    << a->x << "," << a->y << " " << a->w << "x" << a->h << " overlaps " << b->x
                    << "," << b->y << " " << b->w << "x" << b->h;
            }
    }
    // The generator also writes the font settings next to the pictures, and they must load with
    // these values.
    CFontSettings font;
    ASSERT_TRUE(font.Load((dir / "font.fsf").string()));
    EXPECT_EQ(font.fontHeight, 16);
    EXPECT_EQ(font.fontFace, "Arial");
}

}  // namespace
}  // namespace korvan
