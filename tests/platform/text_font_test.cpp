/*
 * Draws text through CTextFont onto small in-memory surfaces and counts the pixels that differ
 * from a known fill. A font measures and draws only after Create has succeeded, so creation is
 * asserted before any other use. The tests share no state beyond a background constant and a pixel
 * counter. The last test checks little by itself and writes a picture when an environment variable
 * names a folder.
 */
#include "platform/text_font.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvan {
namespace {

constexpr uint32_t kBackground = 0x102030;  // 24-bit blue-green-red value

// Counts changed pixels on one side of the area: within it when inside is true, beyond it when
// false. The comparison is with the raw 24-bit constant, so the surface must be bgr24 and filled
// with that value.
int ChangedPixels(const CSurface& s, const CRect& area, bool inside) {
    int changed = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (area.Contains(x, y) == inside && s.GetPixel(x, y) != kBackground) ++changed;
    return changed;
}

TEST(TextFont, FaceNamesResolveThroughTheFontConfiguration) {
    std::string regular = ResolveFontFile("Arial", false);
    std::string bold = ResolveFontFile("Arial", true);
    // The test relies on the machine's font configuration answering a request for Arial with a
    // Liberation Sans file.
    EXPECT_NE(regular.find("LiberationSans"), std::string::npos) << regular;
    EXPECT_NE(bold.find("Bold"), std::string::npos) << bold;
    CTextFont font;
    ASSERT_TRUE(font.Create("Arial", 16));
    EXPECT_EQ(font.FilePath(), regular);
    // The requested size is the height of a whole line in pixels, with one pixel allowed for
    // rounding.
    EXPECT_NEAR(font.LineHeight(), 16, 1);
    CTextFont twelve;
    ASSERT_TRUE(twelve.Create("Arial", 12));
    EXPECT_NEAR(twelve.LineHeight(), 12, 1);
    CTextFont none;
    EXPECT_FALSE(none.Create("Arial", 0));
}

TEST(TextFont, LongerTextMeasuresWider) {
    CTextFont font;
    ASSERT_TRUE(font.Create("Arial", 16));
    int w1, h1, w2, h2, w3, h3;
    ASSERT_TRUE(font.Measure("Tempo", w1, h1));
    ASSERT_TRUE(font.Measure("Tempo 120 BPM", w2, h2));
    EXPECT_GT(w1, 20);
    // The eight extra characters must add more than 20 pixels of width, while the height stays
    // that of one line.
    EXPECT_GT(w2, w1 + 20);
    EXPECT_EQ(h1, h2);
    CTextFont bold;
    ASSERT_TRUE(bold.Create("Arial", 16, true));
    ASSERT_TRUE(bold.Measure("Tempo 120 BPM", w3, h3));
    EXPECT_GT(w3, w2);
}

TEST(TextFont, DrawsInsideItsAreaOnly) {
    CTextFont font;
    ASSERT_TRUE(font.Create("Arial", 16));
    for (CPixelFormat format : {CPixelFormat::bgr24, CPixelFormat::rgb565}) {
        CSurface s(200, 40, format);
        // GetPixel returns values in the surface's own format, so the background is unpacked from
        // 24 bits and packed again. Comparing an rgb565 surface with the 24-bit constant would
        // count every pixel as ink.
        uint32_t background = PackPixel(format, UnpackPixel(CPixelFormat::bgr24, kBackground));
        s.Fill(nullptr, background);
        const CRect area{20, 5, 180, 35};
        ASSERT_TRUE(font.DrawText(s, area, "No Mix Loaded", CRgb{0, 196, 0}));
        int inkInside = 0, outside = 0, pure = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 200; ++x) {
                uint32_t v = s.GetPixel(x, y);
                if (v == background) continue;
                if (!area.Contains(x, y)) ++outside;
                ++inkInside;
                // The text colour is packed the same way, because 16-bit pixels keep only six bits
                // of green.
                if (v == PackPixel(format, CRgb{0, 196, 0})) ++pure;
            }
        }
        EXPECT_GT(inkInside, 100) << BitsPerPixel(format);
        EXPECT_GT(pure, 20);  // the strokes' cores are the text colour itself
        EXPECT_EQ(outside, 0);
    }
}

TEST(TextFont, TextWiderThanItsAreaIsClipped) {
    CTextFont font;
    ASSERT_TRUE(font.Create("Arial", 16));
    CSurface s(120, 30, CPixelFormat::bgr24);
    s.Fill(nullptr, kBackground);
    // The area is 40 by 14 pixels, narrower than the string and lower than a 16-pixel line, so
    // clipping happens in both directions.
    const CRect area{30, 8, 70, 22};
    ASSERT_TRUE(font.DrawText(s, area, "A very long track name indeed", CRgb{255, 255, 255}));
    EXPECT_GT(ChangedPixels(s, area, true), 30);
    EXPECT_EQ(ChangedPixels(s, area, false), 0);
    // Partly off the surface: nothing is written past its edges.
    CSurface edge(50, 20, CPixelFormat::bgr24);
    edge.Fill(nullptr, kBackground);
    // The rectangle overhangs the 50 by 20 surface on all four sides.
    EXPECT_TRUE(font.DrawText(edge, CRect{-40, -5, 90, 25}, "Clipped at both ends", {255, 0, 0}));
    EXPECT_GT(ChangedPixels(edge, CRect{0, 0, 50, 20}, true), 10);
}

TEST(TextFont, PalettedSurfacesTakeTheNearestColour) {
    CTextFont font;
    ASSERT_TRUE(font.Create("Arial", 16));
    CPalette palette;
    CPalette::CEntry green{0, 200, 0, 0};
    // Entry 42 has green 200 where the text asks for 196, so it can be found only by nearest
    // match.
    palette.SetEntries(42, 1, &green);
    CSurface s(100, 24, CPixelFormat::indexed8);
    s.AttachPalette(&palette);
    s.Fill(nullptr, 1);
    ASSERT_TRUE(font.DrawText(s, CRect{0, 0, 100, 24}, "Volume", CRgb{0, 196, 0}));
    int ink = 0, other = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x) {
            uint32_t v = s.GetPixel(x, y);
            ink += v == 42;
            // An index other than 42 or the fill value 1 would mean that a glyph edge was blended
            // into a third colour.
            other += v != 42 && v != 1;
        }
    EXPECT_GT(ink, 30);
    EXPECT_EQ(other, 0);
}

TEST(TextFont, NothingIsDrawnOnALostSurface) {
    CTextFont font;
    ASSERT_TRUE(font.Create("Arial", 16));
    CSurface s(100, 24, CPixelFormat::bgr24);
    s.MarkLost();
    EXPECT_FALSE(font.DrawText(s, CRect{0, 0, 100, 24}, "Lost", CRgb{255, 255, 255}));
}

// With KORVAN_TEST_PICTURES naming a folder, a picture of pictures and text
// is written there for a person to look at.
TEST(TextFont, PictureForInspection) {
    const char* folder = std::getenv("KORVAN_TEST_PICTURES");
    if (!folder) GTEST_SKIP() << "KORVAN_TEST_PICTURES not set";
    CTextFont font, bold;
    ASSERT_TRUE(font.Create("Arial", 16));
    ASSERT_TRUE(bold.Create("Arial", 22, true));
    CSurface screen(320, 160, CPixelFormat::rgb565);
    screen.Fill(nullptr, PackPixel(CPixelFormat::rgb565, {20, 24, 40}));
    CSurface pad(40, 40, CPixelFormat::rgb565);
    // The ring's pixels have green 200, so none of them can equal this key.
    const uint32_t key = PackPixel(CPixelFormat::rgb565, {255, 0, 255});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            int dx = x - 20, dy = y - 20;
            // Squared distances between 120 and 400 give a ring from about 11 to 20 pixels around
            // (20, 20). At (35, 20) the value is 225, which is ring; the centre gives 0 and gets
            // the key.
            bool ring = dx * dx + dy * dy < 400 && dx * dx + dy * dy > 120;
            pad.SetPixel(x, y,
                         ring ? PackPixel(CPixelFormat::rgb565, {uint8_t(x * 6), 200, 60}) : key);
        }
    pad.SetColorKey(key);
    // The copies start at x = 20, 76, 132, 188 and 244, so the last one ends at 284, inside the
    // 320-pixel screen.
    for (int i = 0; i < 5; ++i) screen.Blt(20 + i * 56, 90, pad, nullptr, true);
    screen.Blt(290, 140, pad, nullptr, true);  // clipped at the corner
    font.DrawText(screen, CRect{0, 10, 320, 30}, "No Mix Loaded", {0, 196, 0});
    bold.DrawText(screen, CRect{0, 40, 320, 70}, "Tempo 120 BPM", {230, 230, 230});
    font.DrawText(screen, CRect{10, 70, 90, 88}, "Clipped text area", {255, 200, 0},
                  CTextFont::alignLeft);
    ASSERT_TRUE(WritePng(std::string(folder) + "/text_and_blits.png", 320, 160, screen.ToRgba()));
}

}  // namespace
}  // namespace korvan
