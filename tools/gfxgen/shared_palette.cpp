/*
 * Builds one 256-colour table for a set of pictures and turns each picture into indices into it.
 * The constructor counts pixels per 5:5:5 colour bin, splits the used bins by median cut, averages
 * each group into a palette entry, then fills a lookup from bin to nearest entry. Map relies on
 * that lookup, so after construction a pixel costs one dither step and one table read.
 */
#include "shared_palette.h"

#include <algorithm>
#include <cstdint>

#include "ui/graphics_file_format.h"

namespace korvan::gfx {

namespace {

// The twenty colours a palette display keeps for itself (entries 0-9, 246-255).
const CPaletteColor kSystemLow[10] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
const CPaletteColor kSystemHigh[10] = {
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
constexpr int kKeyEntry = 253;

// Packed as 0xRRGGBB like the pixels, so one integer comparison finds the key.
constexpr uint32_t kKey =
    uint32_t(mdf::kKeyRed) << 16 | uint32_t(mdf::kKeyGreen) << 8 | mdf::kKeyBlue;

// Keeps the top five bits of each channel, red highest: 0xFF8000 gives 31, 16 and 0, so bin 31 *
// 1024 + 16 * 32 = 32256.
int Bin(uint32_t c) {
    return int(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
}

struct BinStats {
    uint64_t count = 0, r = 0, g = 0, b = 0;
};

// A group of bins that will become one palette entry; lo and hi bound it per channel in 5-bit
// units, and weight is its pixel count.
struct Cut {
    std::vector<int> bins;
    uint64_t weight = 0;
    int lo[3], hi[3];
};

int Channel(int bin, int ch) {
    return (bin >> (10 - 5 * ch)) & 31;
}

void Measure(Cut& c, const std::vector<BinStats>& stats) {
    c.weight = 0;
    for (int ch = 0; ch < 3; ++ch) c.lo[ch] = 31, c.hi[ch] = 0;
    for (int bin : c.bins) {
        c.weight += stats[bin].count;
        for (int ch = 0; ch < 3; ++ch) {
            c.lo[ch] = std::min(c.lo[ch], Channel(bin, ch));
            c.hi[ch] = std::max(c.hi[ch], Channel(bin, ch));
        }
    }
}

const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

SharedPalette::SharedPalette(const std::vector<const CPicture*>& pictures) {
    std::vector<BinStats> stats(32768);
    for (const CPicture* p : pictures)
        for (uint32_t c : p->rgb) {
            // Key pixels are left out, so they neither take a free entry nor tint an average.
            if (c == kKey) continue;
            BinStats& s = stats[Bin(c)];
            s.count++;
            s.r += (c >> 16) & 255;
            s.g += (c >> 8) & 255;
            s.b += c & 255;
        }
    Cut all;
    for (int i = 0; i < 32768; ++i)
        if (stats[i].count) all.bins.push_back(i);
    Measure(all, stats);
    std::vector<Cut> cuts{all};
    const size_t freeEntries = mdf::kLastPictureColor - mdf::kFirstPictureColor + 1;
    while (cuts.size() < freeEntries) {
        // Split the cut with the most pixels times its widest side.
        size_t best = cuts.size();
        uint64_t bestScore = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            // A single bin cannot be split. Two distinct bins differ in some channel, so a cut
            // that passes here scores above zero.
            if (cuts[i].bins.size() < 2) continue;
            int span = 0;
            for (int ch = 0; ch < 3; ++ch) span = std::max(span, cuts[i].hi[ch] - cuts[i].lo[ch]);
            uint64_t score = cuts[i].weight * uint64_t(span + 1);
            if (score > bestScore) bestScore = score, best = i;
        }
        // Every cut is down to one bin: there are fewer colours than free entries, and the rest
        // stay at their default.
        if (best == cuts.size()) break;
        Cut c = std::move(cuts[best]);
        int ch = 0;
        for (int k = 1; k < 3; ++k)
            if (c.hi[k] - c.lo[k] > c.hi[ch] - c.lo[ch]) ch = k;
        std::sort(c.bins.begin(), c.bins.end(),
                  [ch](int a, int b) { return Channel(a, ch) < Channel(b, ch); });
        uint64_t half = c.weight / 2, run = 0;
        size_t at = 0;
        while (at < c.bins.size() - 1 && run + stats[c.bins[at]].count <= half)
            run += stats[c.bins[at++]].count;
        // Both halves must keep at least one bin. With counts 10, 1, 1 half is 6, the first bin
        // already exceeds it and at stays 0; the clamp moves it to 1.
        at = std::clamp<size_t>(at, 1, c.bins.size() - 1);
        Cut a, b;
        a.bins.assign(c.bins.begin(), c.bins.begin() + long(at));
        b.bins.assign(c.bins.begin() + long(at), c.bins.end());
        Measure(a, stats);
        Measure(b, stats);
        cuts[best] = std::move(a);
        cuts.push_back(std::move(b));
    }

    colors.assign(256, CPaletteColor{});
    for (int i = 0; i < 10; ++i) {
        colors[i] = kSystemLow[i];
        colors[246 + i] = kSystemHigh[i];
    }
    for (size_t i = 0; i < cuts.size(); ++i) {
        BinStats sum;
        for (int bin : cuts[i].bins) {
            sum.count += stats[bin].count;
            sum.r += stats[bin].r;
            sum.g += stats[bin].g;
            sum.b += stats[bin].b;
        }
        // Reached with no pixels when the pictures are empty or hold only the key; skipping avoids
        // a division by zero.
        if (!sum.count) continue;
        colors[mdf::kFirstPictureColor + i] = {
            uint8_t(sum.r / sum.count), uint8_t(sum.g / sum.count), uint8_t(sum.b / sum.count)};
    }
    keyIndex = kKeyEntry;

    nearest.resize(32768);
    for (int bin = 0; bin < 32768; ++bin) {
        // The middle of the bin stands for all its colours: channel value 0 becomes 4 and 31
        // becomes 252.
        int r = Channel(bin, 0) * 8 + 4, g = Channel(bin, 1) * 8 + 4, b = Channel(bin, 2) * 8 + 4;
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < 256; ++i) {
            // Leaving the key entry out keeps ordinary colours, however close to it, from turning
            // into the key.
            if (i == keyIndex) continue;
            long dr = r - colors[i].red, dg = g - colors[i].green, db = b - colors[i].blue;
            long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
        }
        nearest[bin] = uint8_t(best);
    }
}

std::vector<uint8_t> SharedPalette::Map(const CPicture& picture, int x0, int y0) const {
    std::vector<uint8_t> out(picture.rgb.size());
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            uint32_t c = picture.At(x, y);
            size_t at = size_t(y) * size_t(picture.width) + size_t(x);
            // Tested before dithering, which would shift the colour and lose the exact match.
            if (c == kKey) {
                out[at] = keyIndex;
                continue;
            }
            // Adding the picture's place makes the pattern follow the design: column 0 of a
            // picture at x = 5 uses the same matrix column as column 5 of one at x = 0.
            int d = kBayer[(y + y0) & 3][(x + x0) & 3] - 8;  // -8 .. 7
            auto ch = [&](int shift) {
                // d / 2 runs from -4 to 3, about one bin's width. A channel of 96 becomes 92 to 99
                // and so falls in bin 11 or 12 by position.
                return uint32_t(std::clamp(int((c >> shift) & 255) + d / 2, 0, 255));
            };
            out[at] = nearest[Bin(ch(16) << 16 | ch(8) << 8 | ch(0))];
        }
    return out;
}

}  // namespace korvan::gfx
