// Sound files for the sound-object tests: written by libsox itself into a
// temporary folder from a known signal, plus a sine measurer for the results.
#pragma once

#include <sox.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "Engine/audio/audio_object.h"

namespace korvan::test {

// A fresh folder removed with everything in it when the test ends.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvan-sound-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// value(frame, channel) in -1..1.
using SignalFn = std::function<double(uint64_t, unsigned)>;

inline SignalFn Sine(double hz, double rate, std::vector<double> amplitudes) {
    return [=](uint64_t frame, unsigned channel) {
        return amplitudes[channel] * std::sin(2 * std::numbers::pi * hz * double(frame) / rate);
    };
}

// Writes `frames` frames through libsox; false when libsox refuses.
inline bool WriteSoxFile(const std::string& path, const char* handler, double rate,
                         unsigned channels, sox_encoding_t encoding, unsigned bits, uint64_t frames,
                         const SignalFn& signal) {
    if (!SoundLibraryReady()) return false;
    sox_signalinfo_t si = {};
    si.rate = rate;
    si.channels = channels;
    si.precision = bits;
    sox_encodinginfo_t enc;
    sox_init_encodinginfo(&enc);
    enc.opposite_endian = sox_false;  // not set by the initialiser
    enc.encoding = encoding;
    enc.bits_per_sample = bits;
    sox_format_t* ft = sox_open_write(path.c_str(), &si, &enc, handler, nullptr, nullptr);
    if (!ft) return false;
    std::vector<sox_sample_t> values;
    for (uint64_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            values.push_back(sox_sample_t(std::lround(signal(f, c) * 2147483647.0)));
    const size_t written = sox_write(ft, values.data(), values.size());
    sox_close(ft);
    return written == values.size();
}

// Whether a program other than ours is installed (the tests that need one
// are skipped without it).
inline bool HaveTool(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs such a program on files of the test's own folder; its chatter is dropped.
inline bool RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A least-squares fit of a sine at a known frequency, and the frequency
// found from the zero crossings.
struct SineFit {
    double amplitude = 0;
    double snrDb = 0;  // the fitted sine against what is left
    double frequency = 0;
};

inline SineFit FitSine(const std::vector<double>& x, double hz, double rate, size_t skip = 0) {
    SineFit fit;
    if (x.size() <= 2 * skip + 2) return fit;
    const size_t begin = skip, end = x.size() - skip;
    double sc = 0, ss = 0, cc = 0, xs = 0, xc = 0;
    for (size_t n = begin; n < end; ++n) {
        const double w = 2 * std::numbers::pi * hz * double(n) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s, cc += c * c, sc += s * c, xs += x[n] * s, xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    fit.amplitude = std::hypot(a, b);
    double signal = 0, noise = 0;
    for (size_t n = begin; n < end; ++n) {
        const double w = 2 * std::numbers::pi * hz * double(n) / rate;
        const double model = a * std::sin(w) + b * std::cos(w);
        signal += model * model;
        noise += (x[n] - model) * (x[n] - model);
    }
    fit.snrDb = 10 * std::log10(signal / std::max(noise, 1e-30));
    // Rising zero crossings, placed between samples by linear interpolation.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t n = begin + 1; n < end; ++n) {
        if (x[n - 1] < 0 && x[n] >= 0) {
            const double t = double(n - 1) + x[n - 1] / (x[n - 1] - x[n]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings > 1) fit.frequency = (crossings - 1) * rate / (last - first);
    return fit;
}

}  // namespace korvan::test
