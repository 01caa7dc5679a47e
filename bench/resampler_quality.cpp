// The resampler's frequency response, measured: a stepped sine sweep (40
// tones log-spaced from 20 Hz to half the lower Nyquist rate, 121 evenly
// spaced on to 99 % of it and, going down, 121 more from the new to 99 % of
// the old Nyquist rate) at -6 dBFS, one 0.5 s tone at a time, through CResampler at each ratio.
// Each output is fitted (least squares) with a sine at the tone's frequency; what the fit leaves is
// everything that is not the tone.
//
//   gain           fitted amplitude / input amplitude, for tones both rates can hold
//   ripple         max - min gain (dB) from 20 Hz to 50 % and to 80 % of the lower
//                  Nyquist rate (the filter's five zero crossings leave a transition
//                  band about a fifth of the cutoff wide either side of it)
//   -3 dB          the first tone, as a share of the lower Nyquist rate, 3 dB down
//   rejection      how far below the input tone the unwanted output stays, worst
//                  case: going down, the whole output of a tone above 1.2 (1.5) x the
//                  new Nyquist rate, all of which folds back as an alias; going up,
//                  the fit's residual beside a tone below 0.8 (0.5) x the old Nyquist
//                  rate, which is its image mirrored about the old Nyquist rate
//
// Usage: bench_resampler_quality (prints the table; no arguments)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "Engine/audio/resampler.h"

namespace {

constexpr double kLevel = 0.5;  // -6 dBFS
constexpr double kFullScale = 2147483648.0;

struct Fit {
    double amplitude = 0, residualRms = 0;
};

// Least-squares a cos + b sin + c at `hz` over the middle of `v`.
Fit FitTone(const std::vector<int32_t>& v, double hz, double rate) {
    const size_t edge = 2000;  // the filter reaches 5 zero crossings: far less than this
    Fit fit;
    if (v.size() <= 2 * edge) return fit;
    const double w = 2 * std::numbers::pi * hz / rate;
    // Normal equations of the three regressors.
    double m[3][3] = {}, r[3] = {};
    for (size_t n = edge; n < v.size() - edge; ++n) {
        const double x[3] = {std::cos(w * double(n)), std::sin(w * double(n)), 1.0};
        const double y = v[n] / kFullScale;
        for (int i = 0; i < 3; ++i) {
            r[i] += x[i] * y;
            for (int j = 0; j < 3; ++j) m[i][j] += x[i] * x[j];
        }
    }
    // Gaussian elimination on the small symmetric system.
    double a[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
        a[i][3] = r[i];
    }
    for (int i = 0; i < 3; ++i) {
        int pivot = i;
        for (int k = i + 1; k < 3; ++k)
            if (std::fabs(a[k][i]) > std::fabs(a[pivot][i])) pivot = k;
        std::swap(a[i], a[pivot]);
        if (std::fabs(a[i][i]) < 1e-12) return fit;
        for (int k = 0; k < 3; ++k) {
            if (k == i) continue;
            const double f = a[k][i] / a[i][i];
            for (int j = i; j < 4; ++j) a[k][j] -= f * a[i][j];
        }
    }
    const double c0 = a[0][3] / a[0][0], c1 = a[1][3] / a[1][1], c2 = a[2][3] / a[2][2];
    fit.amplitude = std::hypot(c0, c1);
    double sum = 0;
    for (size_t n = edge; n < v.size() - edge; ++n) {
        const double y = v[n] / kFullScale;
        const double e = y - (c0 * std::cos(w * double(n)) + c1 * std::sin(w * double(n)) + c2);
        sum += e * e;
    }
    fit.residualRms = std::sqrt(sum / double(v.size() - 2 * edge));
    return fit;
}

double Db(double v) {
    return 20 * std::log10(std::max(v, 1e-12));
}

struct Row {
    double ripple50 = 0, ripple80 = 0, minus3 = 0, reject120 = 300, reject150 = 300;
};

Row Measure(double ratio) {
    const double inRate = 44100, outRate = inRate * ratio;
    const double lowNyquist = std::min(inRate, outRate) / 2;
    Row row;
    double low50 = 1e9, high50 = -1e9, low80 = 1e9, high80 = -1e9;
    bool found3 = false;
    std::vector<double> tones;
    for (int t = 0; t < 40; ++t) tones.push_back(20 * std::pow(lowNyquist / 2 / 20, t / 40.0));
    for (int t = 0; t <= 120; ++t) tones.push_back(lowNyquist * (0.5 + 0.49 * t / 120));
    if (ratio < 1)  // the band that folds back
        for (int t = 0; t <= 120; ++t)
            tones.push_back(outRate / 2 + (0.99 * inRate / 2 - outRate / 2) * t / 120);
    for (double hz : tones) {
        std::vector<int32_t> in(size_t(inRate / 2));
        for (size_t n = 0; n < in.size(); ++n)
            in[n] = int32_t(std::lround(kLevel * 2147483647.0 *
                                        std::sin(2 * std::numbers::pi * hz * double(n) / inRate)));
        korvan::CResampler resampler(ratio, 1);
        std::vector<int32_t> out;
        resampler.Process(in.data(), in.size(), out);
        resampler.Flush(out);
        const double toneRms = kLevel / std::sqrt(2);
        if (hz < outRate / 2) {
            const Fit fit = FitTone(out, hz, outRate);
            const double gainDb = Db(fit.amplitude / kLevel);
            const double residualDb = Db(fit.residualRms / toneRms);
            if (hz <= 0.8 * lowNyquist) {
                low80 = std::min(low80, gainDb);
                high80 = std::max(high80, gainDb);
                if (ratio > 1) row.reject120 = std::min(row.reject120, -residualDb);
            }
            if (hz <= 0.5 * lowNyquist) {
                low50 = std::min(low50, gainDb);
                high50 = std::max(high50, gainDb);
                if (ratio > 1) row.reject150 = std::min(row.reject150, -residualDb);
            }
            if (!found3 && gainDb < -3) {
                row.minus3 = hz / lowNyquist;
                found3 = true;
            }
        } else if (hz > 1.2 * outRate / 2) {
            // Nothing of this tone belongs in the output: all of it is alias.
            double sum = 0;
            for (size_t n = 2000; n + 2000 < out.size(); ++n)
                sum += double(out[n]) * double(out[n]) / (kFullScale * kFullScale);
            const double aliasDb = Db(std::sqrt(sum / double(out.size() - 4000)) / toneRms);
            row.reject120 = std::min(row.reject120, -aliasDb);
            if (hz > 1.5 * outRate / 2) row.reject150 = std::min(row.reject150, -aliasDb);
        }
    }
    row.ripple50 = high50 - low50;
    row.ripple80 = high80 - low80;
    return row;
}

}  // namespace

int main() {
    std::printf("resampler: stepped sine sweep at -6 dBFS, 44100 Hz in\n\n");
    std::printf(
        "| ratio | out Hz | ripple to 0.5 Nyq (dB) | ripple to 0.8 Nyq (dB) | -3 dB at (x Nyq) |"
        " rejection, near (dB) | rejection, far (dB) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (double ratio : {0.5, 0.75, 1.5, 2.0}) {
        const Row row = Measure(ratio);
        char far[16] = "n/a (no tone)";
        if (row.reject150 < 300) std::snprintf(far, sizeof far, "%.1f", row.reject150);
        std::printf("| %.2f | %.0f | %.4f | %.4f | %.3f | %.1f | %s |\n", ratio, 44100 * ratio,
                    row.ripple50, row.ripple80, row.minus3, row.reject120, far);
    }
    std::printf(
        "\nNyq: the lower of the two Nyquist rates. Rejection near: going down, tones above\n"
        "1.2 x the new Nyquist rate; going up, images of tones below 0.8 x the old one.\n"
        "Far: above 1.5 x, and below 0.5 x.\n");
    return 0;
}
