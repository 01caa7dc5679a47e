// Measures a time-stretched WAV file against its source, for
// bench/stretch_quality.sh, which runs it on our stretcher and on other
// programs' output of the same material.
//
//   length error  output frames - round(input frames x factor), in frames
//   flux          spectral flux: the mean L2 distance between neighbouring
//                 magnitude spectra, each scaled to unit length (Hann window of
//                 2048, hop 512), so a level change alone does not count; a
//                 steady tone scores near 0, every badly matched join or
//                 smeared attack adds to it. Shown x 1000, for the output and
//                 for the input (what the material itself brings)
//   disc          discontinuity: the third difference x[n] - 3x[n-1] + 3x[n-2]
//                 - x[n-3] (a steep high pass: 18 dB per octave, a 440 Hz tone
//                 is down 75 dB) in 5 ms windows; the loudest window over the
//                 median window, in dB, leaving out the first and last 100 ms.
//                 On 16-bit material the median is the rounding noise, so a
//                 clean sustained tone scores a few dB and a join that clicks
//                 stands out; on a drum loop the attacks set the input's
//                 figure and the output should stay near it
//
// Usage: bench_stretch_quality SOURCE.wav STRETCHED.wav FACTOR
// Prints: length_error flux_out flux_in disc_out disc_in
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "Engine/audio/audio_object.h"

namespace {

using namespace korvan;

bool ReadMono(const char* path, std::vector<double>& out) {
    CAudioObject* in = AudioObjectCreateFileIn(path);
    if (!in || AudioObjectError(in) != 0) {
        if (in) AudioObjectClose(in);
        return false;
    }
    const int channels = std::max(AudioObjectChannels(in), 1);
    std::vector<int32_t> block(4096 * size_t(channels));
    for (;;) {
        size_t got = 0;
        const int code = AudioObjectReadBlock(in, block.data(), block.size(), &got);
        for (size_t i = 0; i + size_t(channels) <= got; i += size_t(channels)) {
            double sum = 0;
            for (int c = 0; c < channels; ++c) sum += block[i + size_t(c)];
            out.push_back(sum / channels / 2147483648.0);
        }
        if (code || got < block.size()) break;
    }
    AudioObjectClose(in);
    return true;
}

void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> u = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> x = a[i + k], y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
                u *= w;
            }
        }
    }
}

double SpectralFlux(const std::vector<double>& x) {
    const size_t n = 2048, hop = 512;
    std::vector<double> window(n), previous;
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
    double total = 0;
    int frames = 0;
    std::vector<std::complex<double>> a(n);
    for (size_t start = 0; start + n <= x.size(); start += hop) {
        for (size_t i = 0; i < n; ++i) a[i] = x[start + i] * window[i];
        Fft(a);
        std::vector<double> mag(n / 2 + 1);
        double norm = 0;
        for (size_t k = 0; k <= n / 2; ++k) {
            mag[k] = std::abs(a[k]);
            norm += mag[k] * mag[k];
        }
        norm = std::sqrt(norm);
        if (norm < 1e-9) {
            previous.clear();  // silence: no spectrum to compare with
            continue;
        }
        for (double& m : mag) m /= norm;
        if (!previous.empty()) {
            double d = 0;
            for (size_t k = 0; k <= n / 2; ++k)
                d += (mag[k] - previous[k]) * (mag[k] - previous[k]);
            total += std::sqrt(d);
            ++frames;
        }
        previous = std::move(mag);
    }
    return frames ? total / frames : 0;
}

double Discontinuity(const std::vector<double>& x, double rate) {
    const size_t w = size_t(rate * 0.005);
    std::vector<double> levels;
    // The first and last 100 ms are left out: the material's own start, and
    // the end that some programs fade (ours does).
    const size_t edge = size_t(rate / 10);
    const size_t end = x.size() > edge ? x.size() - edge : 0;
    for (size_t start = edge; start + w <= end; start += w) {
        double sum = 0;
        for (size_t i = start; i < start + w; ++i) {
            const double d = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
            sum += d * d;
        }
        levels.push_back(std::sqrt(sum / double(w)));
    }
    if (levels.empty()) return 0;
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double loudest = *std::max_element(levels.begin(), levels.end());
    return 20 * std::log10(std::max(loudest, 1e-12) / std::max(median, 1e-12));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_stretch_quality SOURCE.wav STRETCHED.wav FACTOR\n");
        return 1;
    }
    if (!SoundLibraryReady()) return 2;
    std::vector<double> source, stretched;
    if (!ReadMono(argv[1], source) || !ReadMono(argv[2], stretched)) {
        std::fprintf(stderr, "cannot read the files\n");
        return 2;
    }
    const double factor = std::atof(argv[3]);
    const long error = long(stretched.size()) - long(std::llround(double(source.size()) * factor));
    std::printf("%ld %.2f %.2f %.1f %.1f\n", error, 1000 * SpectralFlux(stretched),
                1000 * SpectralFlux(source), Discontinuity(stretched, 44100),
                Discontinuity(source, 44100));
    return 0;
}
