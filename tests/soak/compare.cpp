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
// (the live file 16-bit stereo, the render a 16-bit stereo WAV). Prints the
// figures, with how many windows are the same sample for sample; exit 1 when
// they disagree.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kHop = 16;
constexpr long kWindow = 4 * 44100 / kHop;
constexpr long kBlockFrames = 64;

uint32_t Word32(const std::vector<char>& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The 16-bit samples of a raw file, or of a WAV file's data chunk.
std::vector<int16_t> Samples(const char* path, bool wave) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t from = 0, end = b.size();
    if (wave) {
        // The chunks after "RIFF", size, "WAVE": the fmt chunk need not be 16 bytes.
        from = end;
        for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((Word32(b, at + 4) + 1) & ~1u)) {
            if (std::string(b.data() + at, 4) == "data") {
                from = at + 8;
                end = std::min(b.size(), from + Word32(b, at + 4));
                break;
            }
        }
    }
    std::vector<int16_t> s;
    for (size_t i = from; i + 2 <= end; i += 2)
        s.push_back(int16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
    return s;
}

std::vector<double> Envelope(const std::vector<int16_t>& samples) {
    std::vector<double> e;
    double s = 0;
    int n = 0;
    for (size_t i = 0; i + 2 <= samples.size(); i += 2) {
        const double m = 0.5 * (double(samples[i]) + double(samples[i + 1]));
        s += m * m;
        if (++n == kHop) {
            e.push_back(std::sqrt(s / kHop));
            s = 0;
            n = 0;
        }
    }
    return e;
}

// True when the render's frames [from, from + count) are the live frames
// from `at` on, sample for sample.
bool SameSamples(const std::vector<int16_t>& live, const std::vector<int16_t>& render, long from,
                 long count, long at) {
    if (at < 0 || size_t(2 * (at + count)) > live.size() ||
        size_t(2 * (from + count)) > render.size())
        return false;
    return std::equal(render.begin() + 2 * from, render.begin() + 2 * (from + count),
                      live.begin() + 2 * at);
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
    const std::vector<int16_t> liveSamples = Samples(argv[1], false),
                               renderSamples = Samples(argv[2], true);
    const std::vector<double> live = Envelope(liveSamples), render = Envelope(renderSamples);
    const double ratio = std::atof(argv[3]);
    const long last = argc == 5 ? long(std::atof(argv[4]) * 44100.0 / kHop) : long(render.size());
    if (render.size() < size_t(kWindow) || !(ratio > 0.5 && ratio < 2.0)) {
        std::fprintf(stderr, "compare: no render to compare, or no ratio\n");
        return 1;
    }
    long start = -1;            // where the render's first window lies in the live audio
    std::vector<long> offsets;  // frames each window lies off where the ratio puts it
    std::vector<double> correlations;
    size_t same = 0;  // windows the same sample for sample, at an offset near the envelopes'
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
        for (long f = at * kHop - kHop; f <= at * kHop + kHop; ++f) {
            if (SameSamples(liveSamples, renderSamples, from * kHop, kWindow * kHop, f)) {
                ++same;
                break;
            }
        }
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
        "the rest within %ld frames of each other (ratio %.5f); %zu the same sample for sample\n",
        correlations.size(), median, least, -(low + high) / 2, spread, ratio, same);
    return median >= 0.9 && least >= 0.7 && spread <= 2 * kBlockFrames ? 0 : 1;
}
