// The live output of a take against the render of its saved mix. The live
// file is the disk audio driver's, which takes frames at its own rate, a
// little off the 44,100 a second the song's clock keeps: `ratio` is the
// driver's frames per 1/44,100 s of the song's clock, measured during the
// take. The render is cut into 4 s windows and each is lined up with the
// live audio (by 16-frame energy envelopes, within half a second of where
// the ratio puts it). Equal output lines up with every window where the
// ratio says, to one 64-frame block either way, and correlates closely.
// Usage: compare LIVE.raw RENDER.wav RATIO [SECONDS]
// (SECONDS: only the windows inside the performance's length, leaving out
// the stop: live, a stop fades what sounds; a render rings it out.)
// (the live file 16-bit stereo, the render a 44-byte-header 16-bit stereo
// WAV). Prints the figures; exit 1 when they disagree.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kHop = 16;
constexpr long kWindow = 4 * 44100 / kHop;
constexpr long kBlockFrames = 64;

std::vector<double> Envelope(const char* path, size_t skip) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<double> e;
    double s = 0;
    int n = 0;
    for (size_t i = skip; i + 4 <= b.size(); i += 4) {
        const auto l = int16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8);
        const auto r = int16_t(uint8_t(b[i + 2]) | uint8_t(b[i + 3]) << 8);
        const double m = 0.5 * (double(l) + double(r));
        s += m * m;
        if (++n == kHop) {
            e.push_back(std::sqrt(s / kHop));
            s = 0;
            n = 0;
        }
    }
    return e;
}

// Correlation of render[from, from + kWindow) with live from `at` on.
double Correlation(const std::vector<double>& live, const std::vector<double>& render, long from,
                   long at) {
    double ab = 0, aa = 0, bb = 0;
    for (long i = 0; i < kWindow && from + i < long(render.size()); ++i) {
        const double x = render[size_t(from + i)];
        const long j = at + i;
        const double y = j >= 0 && j < long(live.size()) ? live[size_t(j)] : 0.0;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: compare LIVE.raw RENDER.wav RATIO [SECONDS]\n");
        return 2;
    }
    const std::vector<double> live = Envelope(argv[1], 0), render = Envelope(argv[2], 44);
    const double ratio = std::atof(argv[3]);
    const long last = argc == 5 ? long(std::atof(argv[4]) * 44100.0 / kHop) : long(render.size());
    if (render.size() < size_t(kWindow) || !(ratio > 0.5 && ratio < 2.0)) {
        std::fprintf(stderr, "compare: no render to compare, or no ratio\n");
        return 1;
    }
    long start = -1;            // where the render's first window lies in the live audio
    std::vector<long> offsets;  // frames each window lies off where the ratio puts it
    std::vector<double> correlations;
    for (long from = 0; from + kWindow <= std::min(last, long(render.size())); from += kWindow) {
        // Silent windows (the ring-out's end) say nothing about the timing.
        double energy = 0;
        for (long i = 0; i < kWindow; ++i) energy += render[size_t(from + i)];
        if (energy / kWindow < 50.0) continue;
        const long expected = start < 0 ? 0 : start + std::lround(double(from) * ratio);
        const long reach = 44100 / 2 / kHop;
        double best = -2;
        long at = expected;
        for (long a = expected - reach; a <= expected + reach; ++a) {
            const double c = Correlation(live, render, from, a);
            if (c > best) {
                best = c;
                at = a;
            }
        }
        if (start < 0) start = at - std::lround(double(from) * ratio);
        const long off = (at - (start + std::lround(double(from) * ratio))) * kHop;
        if (std::getenv("COMPARE_WINDOWS"))
            std::printf("window at %5.1f s: %6ld frames off, correlation %.3f\n",
                        double(from * kHop) / 44100.0, off, best);
        offsets.push_back(off);
        correlations.push_back(best);
    }
    if (correlations.empty()) {
        std::fprintf(stderr, "compare: the render is silent\n");
        return 1;
    }
    std::vector<double> sorted = correlations;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2], least = sorted.front();
    // The first window holds the take's first sound, which waits for the
    // output to start: its offset is the start latency. The others must lie
    // within one block of each other's middle.
    long low = 0, high = 0;
    if (offsets.size() > 1) {
        low = *std::min_element(offsets.begin() + 1, offsets.end());
        high = *std::max_element(offsets.begin() + 1, offsets.end());
    }
    const long spread = high - low;
    std::printf(
        "%zu windows: correlation median %.3f, least %.3f; start latency %ld frames; "
        "the rest within %ld frames of each other (ratio %.5f)\n",
        correlations.size(), median, least, -(low + high) / 2, spread, ratio);
    return median >= 0.9 && least >= 0.7 && spread <= 2 * kBlockFrames ? 0 : 1;
}
