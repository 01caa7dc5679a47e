/*
 * Checks the drawing surfaces, the display that shows them in a window, the reported display mode
 * and the PNG writer by comparing pixels exactly. Surface tests run in plain memory: a ramp is
 * drawn, an untouched copy is kept, and each pixel after a blit or fill is compared with a value
 * worked out separately. Display tests first open a window on SDL's offscreen driver, then create
 * a primary surface, draw on it and read back what the window shows. The expected picture there is
 * mostly the primary converted as a whole, so a partly updated frame that misses a change differs
 * from it.
 */
#include "platform/display_surface.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/window_messages.h"

namespace korvan {
namespace {

// A source picture with a value ramp in each channel and a band of key pixels.
void FillRamp(CSurface& s, uint32_t seed) {
    // Neighbouring pixels differ by 37 across and 101 down, so a blit that lands one pixel off
    // shows up as wrong values. With seed 3, pixel (2, 1) is 3 + 74 + 101 = 178.
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            uint32_t v = seed + uint32_t(x * 37 + y * 101);
            // The sum is cut to the bits the format has, so it is a valid pixel value at each
            // depth. At 8 bits it wraps, so the same value comes back at several places in a
            // larger picture.
            if (s.Format() == CPixelFormat::indexed8) v &= 0xFF;
            if (s.Format() == CPixelFormat::rgb555) v &= 0x7FFF;
            if (s.Format() == CPixelFormat::rgb565) v &= 0xFFFF;
            if (s.Format() == CPixelFormat::bgr24) v &= 0xFFFFFF;
            s.SetPixel(x, y, v);
        }
    }
}

// Each channel loses its low bits when packed and must regain full range when unpacked.
TEST(PixelFormats, FiveFiveFiveAndFiveSixFivePacking) {
    struct Case {
        CRgb color;
        uint32_t v555, v565;
    };
    // The last two rows tell the formats apart by green. For 196, five bits give 196 >> 3 = 24,
    // which is 0x300 once shifted by 5, while six bits give 196 >> 2 = 49, which is 0x620. A green
    // of 4 vanishes in 5:5:5 but is one step in 5:6:5, hence 0x0401 against 0x0821.
    const Case cases[] = {
        {{255, 0, 0}, 0x7C00, 0xF800}, {{0, 255, 0}, 0x03E0, 0x07E0},
        {{0, 0, 255}, 0x001F, 0x001F}, {{255, 255, 255}, 0x7FFF, 0xFFFF},
        {{0, 196, 0}, 0x0300, 0x0620}, {{8, 4, 8}, 0x0401, 0x0821},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackPixel(CPixelFormat::rgb555, c.color), c.v555);
        EXPECT_EQ(PackPixel(CPixelFormat::rgb565, c.color), c.v565);
    }
    // Full scale stays full scale; 5:6:5 keeps the extra green bit.
    EXPECT_EQ(UnpackPixel(CPixelFormat::rgb555, 0x7FFF), (CRgb{255, 255, 255}));
    EXPECT_EQ(UnpackPixel(CPixelFormat::rgb565, 0x07E0), (CRgb{0, 255, 0}));
    // Bit 5 is the lowest green bit in both formats. One step of six-bit green is about 255 / 63 =
    // 4, one step of five-bit green about 255 / 31 = 8.
    EXPECT_EQ(UnpackPixel(CPixelFormat::rgb565, 0x0020).green, 4);
    EXPECT_EQ(UnpackPixel(CPixelFormat::rgb555, 0x0020).green, 8);
    // As a number a 24-bit pixel is 0xRRGGBB, although its bytes lie in memory blue first, as the
    // lock test below relies on.
    EXPECT_EQ(PackPixel(CPixelFormat::bgr24, {1, 2, 3}), 0x010203u);
    EXPECT_EQ(UnpackPixel(CPixelFormat::bgr24, 0x010203u), (CRgb{1, 2, 3}));
}

TEST(Surfaces, RowsArePaddedAndLockedSurfacesRefuseBlits) {
    CSurface odd(5, 3, CPixelFormat::rgb565);
    // Five pixels of 2 bytes make 10, padded to 12; five of 3 bytes make 15, padded to 16. Code
    // that walks a surface must step by the pitch, not by width times pixel size.
    EXPECT_EQ(odd.Pitch(), 12);
    CSurface wide(5, 3, CPixelFormat::bgr24);
    EXPECT_EQ(wide.Pitch(), 16);
    uint8_t* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(wide.Lock(&bits, &pitch), surfaceOk);
    EXPECT_EQ(pitch, 16);
    // Row 2 starts at byte 32 and pixel 4 lies 12 bytes further in, so blue is byte 44 and red
    // byte 46. Green is not written and is expected to still be 0 from the surface's creation.
    bits[pitch * 2 + 3 * 4 + 0] = 0x33;  // blue of (4, 2)
    bits[pitch * 2 + 3 * 4 + 2] = 0x11;  // red
    // A lock is exclusive: until Unlock, a second Lock and a blit that reads from the surface both
    // report busy instead of waiting.
    EXPECT_EQ(wide.Lock(&bits, &pitch), surfaceBusy);
    CSurface other(5, 3, CPixelFormat::bgr24);
    EXPECT_EQ(other.Blt(0, 0, wide, nullptr, false), surfaceBusy);
    EXPECT_EQ(wide.Unlock(), surfaceOk);
    EXPECT_EQ(wide.GetPixel(4, 2), 0x110033u);
    EXPECT_EQ(other.Blt(0, 0, wide, nullptr, false), surfaceOk);
    EXPECT_EQ(other.GetPixel(4, 2), 0x110033u);
    CSurface paletted(5, 3, CPixelFormat::indexed8);
    // Blits do not convert between formats, so source and destination must share one. That is why
    // the display tests get their pictures from the display itself.
    EXPECT_EQ(paletted.Blt(0, 0, wide, nullptr, false), surfaceInvalidParams);
}

// Holds no state of its own; it only carries the pixel format, so each test body runs once per
// format in the list further down.
class ColorKeyTest : public ::testing::TestWithParam<CPixelFormat> {};

TEST_P(ColorKeyTest, KeyPixelsLeaveTheDestinationAsItWas) {
    const CPixelFormat format = GetParam();
    CSurface source(9, 7, format), dest(20, 12, format);
    FillRamp(source, 3);
    FillRamp(dest, 50000);
    // The key is a value the ramp already holds, 178 at each depth, so a keyed pixel is recognised
    // by value alone, wherever it lies.
    const uint32_t key = source.GetPixel(2, 1);
    // A diagonal band and one whole row of key pixels.
    for (int i = 0; i < 7; ++i) source.SetPixel(i, i, key);
    for (int x = 0; x < 9; ++x) source.SetPixel(x, 4, key);
    source.SetColorKey(key);
    // A copy of the destination before the keyed blit, the only record of what must show through
    // where the source holds the key.
    CSurface before(20, 12, format);
    ASSERT_EQ(before.Blt(0, 0, dest, nullptr, false), surfaceOk);

    ASSERT_EQ(dest.Blt(6, 3, source, nullptr, true), surfaceOk);
    // Counts the keyed pixels inside the blitted area, so the test cannot pass without having met
    // the transparent case.
    int keyed = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            bool inside = x >= 6 && x < 15 && y >= 3 && y < 10;
            uint32_t s = inside ? source.GetPixel(x - 6, y - 3) : 0;
            if (!inside || s == key) {
                EXPECT_EQ(dest.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
                keyed += inside;
            } else {
                EXPECT_EQ(dest.GetPixel(x, y), s) << x << "," << y;
            }
        }
    }
    // Seven diagonal pixels and nine in row 4 share (4, 4), which makes 15. Pixel (2, 1), where
    // the key was taken from, adds at least one more.
    EXPECT_GE(keyed, 15);
    // Without the key every pixel is copied.
    ASSERT_EQ(dest.Blt(6, 3, source, nullptr, false), surfaceOk);
    // Source pixel (4, 4) lies on both the diagonal and the key row, so an unkeyed blit must write
    // the key value itself here.
    EXPECT_EQ(dest.GetPixel(6 + 4, 3 + 4), key);
}

INSTANTIATE_TEST_SUITE_P(AllDepths, ColorKeyTest,
                         ::testing::Values(CPixelFormat::indexed8, CPixelFormat::rgb555,
                                           CPixelFormat::rgb565, CPixelFormat::bgr24));

TEST(Surfaces, BlitsAreClippedToBothSurfaces) {
    struct Case {
        int x, y;
        CRect source;
    };
    // x and y say where the corner of the unclipped source rect goes. In the fifth case the rect
    // starts at (-3, -2) and is placed at (1, 1), so the first real source pixel (0, 0) lands at
    // (4, 3), not at (1, 1).
    const Case cases[] = {
        {2, 3, {0, 0, 10, 8}},    // inside
        {-4, -2, {0, 0, 10, 8}},  // off the top left
        {11, 9, {0, 0, 10, 8}},   // off the bottom right
        {3, 1, {6, 5, 14, 12}},   // source rect past the source's edge
        {1, 1, {-3, -2, 4, 4}},   // source rect before the source's start
        {20, 0, {0, 0, 10, 8}},   // wholly outside
        {0, 0, {5, 5, 5, 9}},     // empty
    };
    for (const Case& c : cases) {
        CSurface source(10, 8, CPixelFormat::rgb565), dest(16, 12, CPixelFormat::rgb565);
        FillRamp(source, 7);
        FillRamp(dest, 901);
        CSurface before(16, 12, CPixelFormat::rgb565);
        before.Blt(0, 0, dest, nullptr, false);
        // A blit with nothing left after clipping still counts as a success, as the wholly outside
        // and the empty case show.
        ASSERT_EQ(dest.Blt(c.x, c.y, source, &c.source, false), surfaceOk);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Maps each destination pixel back to the source pixel that would land on it.
                // Right and bottom edges are exclusive. Clipping to the destination needs no test
                // of its own, because the loops visit only pixels that exist.
                int sx = c.source.left + (x - c.x), sy = c.source.top + (y - c.y);
                bool copied = sx >= std::max(c.source.left, 0) &&
                              sx < std::min(c.source.right, 10) &&
                              sy >= std::max(c.source.top, 0) && sy < std::min(c.source.bottom, 8);
                uint32_t want = copied ? source.GetPixel(sx, sy) : before.GetPixel(x, y);
                ASSERT_EQ(dest.GetPixel(x, y), want)
                    << "case " << c.x << "," << c.y << " at " << x << "," << y;
            }
        }
    }
}

TEST(Surfaces, OverlappingBlitWithinOneSurfaceReadsTheOldPixels) {
    CSurface s(12, 6, CPixelFormat::bgr24);
    FillRamp(s, 11);
    CSurface copy(12, 6, CPixelFormat::bgr24);
    // Keeps the old pixels, since the blit below overwrites part of its own source.
    copy.Blt(0, 0, s, nullptr, false);
    CRect area{0, 0, 8, 6};
    // The target lies 3 right and 1 down of the source, so they overlap. A plain copy from the top
    // left would fail: (3, 1) receives (0, 0) first, and (6, 2) would then receive that instead of
    // the old (3, 1). The sixth row falls off the bottom.
    ASSERT_EQ(s.Blt(3, 1, s, &area, false), surfaceOk);
    for (int y = 1; y < 6; ++y)
        for (int x = 3; x < 11; ++x) EXPECT_EQ(s.GetPixel(x, y), copy.GetPixel(x - 3, y - 1));
}

TEST(Surfaces, FillIsClipped) {
    CSurface s(6, 4, CPixelFormat::rgb555);
    // On a 6 by 4 surface this leaves columns 0 to 2 of rows 2 and 3, as right and bottom are
    // exclusive. The other pixels keep the zero of a new surface.
    CRect r{-2, 2, 3, 9};
    ASSERT_EQ(s.Fill(&r, 0x1234), surfaceOk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(s.GetPixel(x, y), (x < 3 && y >= 2) ? 0x1234u : 0u) << x << "," << y;
}

TEST(Surfaces, LostSurfacesRefuseWorkUntilRestoredEmpty) {
    CSurface picture(4, 4, CPixelFormat::rgb565), screen(8, 8, CPixelFormat::rgb565);
    FillRamp(picture, 77);
    // Marks the surfaces that exist at this moment as lost. Each must be restored on its own, and
    // a blit is refused while either side is still lost.
    LoseAllSurfaces();
    EXPECT_TRUE(picture.IsLost());
    EXPECT_TRUE(screen.IsLost());
    uint8_t* bits;
    int pitch;
    EXPECT_EQ(picture.Lock(&bits, &pitch), surfaceLost);
    EXPECT_EQ(screen.Blt(0, 0, picture, nullptr, false), surfaceLost);
    EXPECT_EQ(screen.Fill(nullptr, 1), surfaceLost);
    EXPECT_STREQ(SurfaceResultName(surfaceLost), "SurfaceLost");
    EXPECT_EQ(screen.Restore(), surfaceOk);
    EXPECT_EQ(screen.Blt(0, 0, picture, nullptr, false), surfaceLost);  // the source still is
    EXPECT_EQ(picture.Restore(), surfaceOk);
    // Restored memory holds no picture: it must be loaded again.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(picture.GetPixel(x, y), 0u);
    EXPECT_EQ(screen.Blt(0, 0, picture, nullptr, false), surfaceOk);
    // A surface made after the loss starts out usable, so the loss is not a lasting state of the
    // whole program.
    CSurface later(2, 2, CPixelFormat::rgb565);
    EXPECT_FALSE(later.IsLost());
}

// A display on a window of the offscreen video driver.
class DisplayTest : public ::testing::Test {
  protected:
    // Must run before anything else in a test. The environment is set before the window is
    // created, because SDL reads it when video starts. The offscreen driver is forced, while the
    // two renderer settings keep a value already present in the environment.
    void Open(int width, int height) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The software renderer, drawing straight into the window's pixels:
        // the same picture on every machine, and no GL stack loaded.
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        CMainWindow::CCreateParams params;
        params.windowWidth = width;
        params.windowHeight = height;
        ASSERT_TRUE(window.Create(params)) << window.Error();
        ASSERT_TRUE(display.Open(window.SdlWindow(), 640, 480)) << display.Error();
    }
    // Declared before the display, so the display opened on this window is destroyed first.
    CMainWindow window;
    CDisplay display;
};

TEST_F(DisplayTest, PresentationShowsWhatWasBlittedAtEveryDepth) {
    Open(640, 480);
    for (CPixelFormat format : {CPixelFormat::bgr24, CPixelFormat::rgb565, CPixelFormat::rgb555,
                                CPixelFormat::indexed8}) {
        ASSERT_TRUE(display.CreatePrimary(format));
        CSurface& primary = *display.Primary();
        // No format is passed: the picture takes the one of the current primary, without which the
        // blits below would be refused.
        std::unique_ptr<CSurface> picture = display.CreateSurface(100, 60);
        FillRamp(*picture, 1234);
        primary.Fill(nullptr, format == CPixelFormat::indexed8 ? 3 : 0x10);
        ASSERT_EQ(primary.Blt(30, 40, *picture, nullptr, false), surfaceOk);
        // Only 40 by 30 pixels of the picture fit here, so the clipped corner is compared as well.
        ASSERT_EQ(primary.Blt(600, 450, *picture, nullptr, false), surfaceOk);
        std::vector<uint8_t> shown;
        int w, h;
        // Present is not called first; reading back has to include the drawing done so far. The
        // window is as large as the display, so the pixels compare one to one.
        ASSERT_TRUE(display.ReadPresented(shown, w, h));
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        std::vector<uint8_t> expected = primary.ToRgba();
        ASSERT_EQ(shown.size(), expected.size());
        int differ = 0;
        for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != expected[i];
        EXPECT_EQ(differ, 0) << "format " << BitsPerPixel(format);
    }
}

// Drawing sequences shown frame after frame: each frame converts only what
// the drawing calls changed, and must equal the whole picture converted.
TEST_F(DisplayTest, FramesUpdatedInChangedPartsEqualAWholeConversion) {
    Open(640, 480);
    using Step = std::function<void(CSurface & primary, const CSurface& picture, CPalette&)>;
    struct Sequence {
        const char* name;
        std::vector<Step> steps;  // a frame is shown after each
    };
    const std::vector<Sequence> sequences = {
        {"fills, small after large",
         {[](CSurface& p, const CSurface&, CPalette&) { p.Fill(nullptr, 0x2A); },
          [](CSurface& p, const CSurface&, CPalette&) {
              // A tall, narrow strip after a full fill: the second frame has little to convert,
              // and the rest must survive from the first.
              CRect r{100, 50, 103, 400};
              p.Fill(&r, 0x1F);
          },
          [](CSurface& p, const CSurface&, CPalette&) {
              // Two changes at opposite corners within one frame; the second rect is cut to the
              // last 10 by 10 pixels.
              CRect a{0, 0, 5, 5}, b{630, 470, 700, 500};
              p.Fill(&a, 0x77);
              p.Fill(&b, 0x11);
          }}},
        {"blits keyed and clipped",
         {[](CSurface& p, const CSurface& pic, CPalette&) { p.Blt(20, 30, pic, nullptr, false); },
          [](CSurface& p, const CSurface& pic, CPalette&) { p.Blt(600, 450, pic, nullptr, true); },
          [](CSurface& p, const CSurface& pic, CPalette&) {
              // Partly off the left and top edges: the first blit shows only its right 15 columns,
              // the second only its lower 5 rows.
              CRect part{10, 10, 40, 20};
              p.Blt(-15, 200, pic, &part, true);
              p.Blt(300, -5, pic, &part, false);
          }}},
        {"single pixels far apart",
         {[](CSurface& p, const CSurface&, CPalette&) {
              p.SetPixel(0, 0, 0x33);
              p.SetPixel(639, 479, 0x44);
              p.SetPixel(320, 1, 0x55);
          },
          [](CSurface& p, const CSurface&, CPalette&) { p.SetPixel(321, 1, 0x66); }}},
        {"a blit within the surface",
         {[](CSurface& p, const CSurface& pic, CPalette&) { p.Blt(0, 0, pic, nullptr, false); },
          [](CSurface& p, const CSurface&, CPalette&) {
              CRect r{0, 0, 90, 50};
              p.Blt(5, 3, p, &r, false);
          }}},
        {"written through a lock", {[](CSurface& p, const CSurface&, CPalette&) {
             // Writes through the pointer bypass the drawing calls, so the lock itself has to make
             // the display convert these rows again. Byte 7 belongs to pixel 2 at 24 bits, pixel 3
             // at 16 bits and pixel 7 at 8 bits.
             uint8_t* bits = nullptr;
             int pitch = 0;
             ASSERT_EQ(p.Lock(&bits, &pitch), surfaceOk);
             for (int y = 100; y < 140; ++y) bits[size_t(y) * size_t(pitch) + 7] = 0x5A;
             p.Unlock();
         }}},
        {"lost, restored and drawn again",
         {[](CSurface& p, const CSurface& pic, CPalette&) { p.Blt(50, 60, pic, nullptr, false); },
          [](CSurface& p, const CSurface&, CPalette&) { p.MarkLost(); },
          [](CSurface& p, const CSurface&, CPalette&) { p.Restore(); },
          [](CSurface& p, const CSurface& pic, CPalette&) { p.Blt(70, 80, pic, nullptr, true); }}},
        {"new palette colours",
         {[](CSurface& p, const CSurface& pic, CPalette&) { p.Blt(0, 0, pic, nullptr, false); },
          [](CSurface&, const CSurface&, CPalette& palette) {
              // No pixel is touched here. At 8 bits the frame must still change wherever indices
              // 40 to 42 are shown; at the other depths it must stay the same.
              CPalette::CEntry entries[3] = {{1, 2, 3, 0}, {250, 0, 9, 0}, {7, 200, 90, 0}};
              palette.SetEntries(40, 3, entries);
          }}},
    };
    for (CPixelFormat format : {CPixelFormat::bgr24, CPixelFormat::rgb565, CPixelFormat::rgb555,
                                CPixelFormat::indexed8}) {
        for (const Sequence& sequence : sequences) {
            SCOPED_TRACE(std::string(sequence.name) + " at " +
                         std::to_string(BitsPerPixel(format)) + " bits");
            ASSERT_TRUE(display.CreatePrimary(format));
            CSurface& primary = *display.Primary();
            std::unique_ptr<CSurface> picture = display.CreateSurface(100, 60);
            FillRamp(*picture, 4321);
            // At 16 and 24 bits only pixel (3, 0) has this value, 4321 + 111 = 4432. At 8 bits it
            // wraps to 80 and comes back elsewhere, for example at (64, 3), where 6992 also wraps
            // to 80.
            picture->SetColorKey(picture->GetPixel(3, 0));
            std::vector<uint8_t> shown;
            int w, h;
            // Shows the new primary once before the first step, so that this step too is tested as
            // a change to a frame already shown.
            ASSERT_TRUE(display.ReadPresented(shown, w, h));
            for (size_t step = 0; step < sequence.steps.size(); ++step) {
                sequence.steps[step](primary, *picture, display.Palette());
                ASSERT_TRUE(display.ReadPresented(shown, w, h));
                std::vector<uint8_t> expected = primary.ToRgba();
                // A lost primary is shown as opaque black, whatever its memory holds.
                if (primary.IsLost())
                    for (size_t i = 0; i < expected.size(); ++i)
                        expected[i] = (i % 4 == 3) ? 255 : 0;
                ASSERT_EQ(shown.size(), expected.size());
                size_t differ = 0;
                for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != expected[i];
                EXPECT_EQ(differ, 0u) << "after step " << step;
            }
        }
    }
}

TEST_F(DisplayTest, TheEightBitPaletteDecidesThePresentedColours) {
    Open(640, 480);
    ASSERT_TRUE(display.CreatePrimary(CPixelFormat::indexed8));
    CPalette::CEntry entries[2] = {{200, 10, 20, 0}, {5, 6, 250, 0}};
    display.Palette().SetEntries(7, 2, entries);
    // The halves use neighbouring indices 7 and 8, so that changing entry 7 alone later proves
    // entry 8 is left as it was.
    CRect left{0, 0, 320, 480}, right{320, 0, 640, 480};
    display.Primary()->Fill(&left, 7);
    display.Primary()->Fill(&right, 8);
    std::vector<uint8_t> shown;
    int w, h;
    ASSERT_TRUE(display.ReadPresented(shown, w, h));
    auto at = [&](int x, int y) {
        const uint8_t* p = &shown[(size_t(y) * w + x) * 4];
        return CRgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(10, 10), (CRgb{200, 10, 20}));
    EXPECT_EQ(at(600, 400), (CRgb{5, 6, 250}));
    // The same pixels with other palette entries show the new colours.
    CPalette::CEntry green{0, 240, 0, 0};
    display.Palette().SetEntries(7, 1, &green);
    ASSERT_TRUE(display.ReadPresented(shown, w, h));
    EXPECT_EQ(at(10, 10), (CRgb{0, 240, 0}));
    EXPECT_EQ(at(600, 400), (CRgb{5, 6, 250}));
}

TEST_F(DisplayTest, AScaledWindowShowsThePictureLetterboxed) {
    // The picture grows by the smaller of 1280 / 640 = 2 and 720 / 480 = 1.5. It becomes 960 by
    // 720, which leaves a bar of 160 pixels on each side.
    Open(1280, 720);
    ASSERT_TRUE(display.CreatePrimary(CPixelFormat::bgr24));
    CRect quarter{0, 0, 320, 240};
    display.Primary()->Fill(nullptr, 0x0000FF);
    display.Primary()->Fill(&quarter, 0xFF0000);
    std::vector<uint8_t> shown;
    int w, h;
    ASSERT_TRUE(display.ReadPresented(shown, w, h));
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    auto at = [&](int x, int y) {
        const uint8_t* p = &shown[(size_t(y) * w + x) * 4];
        return CRgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(50, 360), (CRgb{0, 0, 0}));     // left bar
    EXPECT_EQ(at(1230, 360), (CRgb{0, 0, 0}));   // right bar
    // Back in picture units this is ((200 - 160) / 1.5, 100 / 1.5), about (27, 67), inside the red
    // quarter. The next point maps to about (493, 400), outside it.
    EXPECT_EQ(at(200, 100), (CRgb{255, 0, 0}));  // top-left quarter
    EXPECT_EQ(at(900, 600), (CRgb{0, 0, 255}));
}

TEST_F(DisplayTest, PresentIfDueShowsOnlyChanges) {
    Open(640, 480);
    ASSERT_TRUE(display.CreatePrimary(CPixelFormat::rgb565));
    ASSERT_TRUE(display.Present());
    EXPECT_FALSE(display.PresentIfDue());  // nothing changed
    display.Primary()->SetPixel(1, 1, 0xFFFF);
    // Due at the next refresh at the latest; never waits for it.
    bool shown = false;
    // Polls with a sleep of at least 1 ms between tries, so a change that is never shown fails
    // after about a second instead of hanging the test.
    for (int i = 0; i < 1000 && !shown; ++i) {
        shown = display.PresentIfDue();
        if (!shown) SDL_Delay(1);
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(display.PresentIfDue());
}

TEST(DisplayModes, ReportedDepthComesFromTheSetting) {
    // Cleared at the start and again after the cases, so that neither the caller's environment nor
    // this test decides the depth elsewhere.
    unsetenv("KORVAN_DISPLAY_DEPTH");
    EXPECT_EQ(CDisplay().Mode().bitsPerPixel, 24);
    setenv("KORVAN_DISPLAY_DEPTH", "16:555", 1);
    CDisplay five;
    EXPECT_EQ(five.Mode().bitsPerPixel, 16);
    // Green has five bits (0x3E0) for \"16:555\" and six (0x7E0) for a plain \"16\".
    EXPECT_EQ(five.Mode().greenMask, 0x3E0u);
    setenv("KORVAN_DISPLAY_DEPTH", "16", 1);
    EXPECT_EQ(CDisplay().Mode().greenMask, 0x7E0u);
    setenv("KORVAN_DISPLAY_DEPTH", "12", 1);
    EXPECT_EQ(CDisplay().Mode().bitsPerPixel, 24);  // not a depth: the default
    unsetenv("KORVAN_DISPLAY_DEPTH");
    CDisplay eight;
    eight.SetReportedDepth(8);
    EXPECT_EQ(eight.Mode().bitsPerPixel, 8);
}

// Reads back our own PNG: chunks with their CRCs, then the stored blocks.
TEST(Png, WrittenFileHoldsThePixels) {
    // Each row is 1200 bytes of pixels and a filter byte, so 250 rows make 300250 bytes. A stored
    // block holds at most 65535, so at least five are needed.
    const int w = 300, h = 250;  // more than one stored block of data
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // i * 7 alone repeats every 256 bytes; the added shift changes the pattern every 1024 bytes,
    // so data moved by a whole period is noticed.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + (i >> 10));
    std::string path = ::testing::TempDir() + "korvan_png_test.png";
    ASSERT_TRUE(WritePng(path, w, h, rgba));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    // The pixels are stored uncompressed, so the file must be larger than the pixels and the
    // 8-byte signature together.
    ASSERT_GT(file.size(), 8u + rgba.size());
    EXPECT_EQ(std::string(file.begin() + 1, file.begin() + 4), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) |
               (uint32_t(file[at + 2]) << 8) | file[at + 3];
    };
    std::vector<uint8_t> zlib;
    size_t at = 8;
    bool ended = false;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC: 12 bytes besides
    // the data. The length is checked against the file before the data is read.
    while (at + 12 <= file.size()) {
        uint32_t length = be32(at);
        std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        ASSERT_LE(at + 12 + length, file.size());
        if (type == "IHDR") {
            EXPECT_EQ(be32(at + 8), uint32_t(w));
            EXPECT_EQ(be32(at + 12), uint32_t(h));
        }
        // The compressed stream may be split over several IDAT chunks, so their data is joined
        // before it is read.
        if (type == "IDAT")
            zlib.insert(zlib.end(), file.begin() + long(at) + 8,
                        file.begin() + long(at + 8 + length));
        if (type == "IEND") ended = true;
        at += 12 + length;
    }
    EXPECT_TRUE(ended);
    std::vector<uint8_t> raw;
    // Skips the two-byte zlib header. Each stored block then has a byte whose lowest bit marks the
    // last block, a 16-bit length and that length's complement, both low byte first, unlike the
    // PNG's own numbers.
    size_t p = 2;
    for (bool last = false; !last;) {
        ASSERT_LT(p + 5, zlib.size());
        last = zlib[p] & 1;
        size_t n = zlib[p + 1] | (size_t(zlib[p + 2]) << 8);
        ASSERT_EQ(uint16_t(~n), uint16_t(zlib[p + 3] | (zlib[p + 4] << 8)));
        raw.insert(raw.end(), zlib.begin() + long(p + 5), zlib.begin() + long(p + 5 + n));
        p += 5 + n;
    }
    ASSERT_EQ(raw.size(), size_t(h) * (size_t(w) * 4 + 1));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = &raw[size_t(y) * (size_t(w) * 4 + 1)];
        // Filter type 0 means the row's bytes are the pixels themselves, so they can be compared
        // without undoing a filter.
        ASSERT_EQ(row[0], 0);
        ASSERT_TRUE(std::equal(row + 1, row + 1 + w * 4, rgba.begin() + long(size_t(y) * w * 4)));
    }
}

}  // namespace
}  // namespace korvan
