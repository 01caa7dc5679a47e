#include "Engine/audio/resampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace korvan {

namespace {

constexpr int kWingEntries = CResampler::kZeroCrossings * CResampler::kEntriesPerSample;  // 600
constexpr int64_t kWingEnd = int64_t(kWingEntries) << 16;
// Drop consumed input only in chunks of this many frames, so trimming stays cheap.
constexpr int64_t kTrimFrames = 4096;

// Zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= quarterSquare / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

std::vector<double> MakeTable() {
    // One wing plus a zero guard, so interpolation may read one entry past the end.
    std::vector<double> wing(kWingEntries + 2, 0.0);
    const double norm = BesselI0(CResampler::kKaiserBeta);
    for (int i = 0; i <= kWingEntries; ++i) {
        const double x = double(i) / CResampler::kEntriesPerSample;  // in zero crossings
        const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = double(i) / kWingEntries;
        wing[size_t(i)] = sinc * BesselI0(CResampler::kKaiserBeta * std::sqrt(1.0 - r * r)) / norm;
    }
    // Taps at whole-sample spacing sum to 1 over the full table.
    double sum = wing[0];
    for (int k = 1; k <= CResampler::kZeroCrossings; ++k)
        sum += 2.0 * wing[size_t(k * CResampler::kEntriesPerSample)];
    for (double& v : wing) v /= sum;
    return wing;
}

int32_t ToValue(double v) {
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(std::lround(v));
}

}  // namespace

const std::vector<double>& CResampler::Table() {
    static const std::vector<double> table = MakeTable();
    return table;
}

int64_t CResampler::Step(double ratio) {
    return std::llround(double(kUnitsPerSample) / ratio);
}

uint64_t CResampler::OutputFrames(uint64_t inputFrames, double ratio) {
    if (inputFrames == 0) return 0;
    const uint64_t end = inputFrames * uint64_t(kUnitsPerSample);
    const uint64_t stepUnits = uint64_t(Step(ratio));
    return (end - 1) / stepUnits + 1;
}

CResampler::CResampler(double ratio, int channels) : channels(std::max(channels, 1)) {
    assert(ratio > 0.0);
    step = Step(ratio);
    filterStep = ratio >= 1.0 ? kUnitsPerSample : std::llround(double(kUnitsPerSample) * ratio);
    filterStep = std::max<int64_t>(filterStep, 1);
    gain = double(filterStep) / double(kUnitsPerSample);
    reach = kZeroCrossings * kUnitsPerSample / filterStep + 1;
}

void CResampler::Reset() {
    history.clear();
    historyStart = 0;
    framesIn = 0;
    nextOutput = 0;
}

int32_t CResampler::Tap(int64_t frame, int channel) const {
    if (frame < 0 || frame >= framesIn) return 0;
    assert(frame >= historyStart);
    return history[size_t((frame - historyStart) * channels + channel)];
}

void CResampler::Process(const int32_t* input, size_t frames, std::vector<int32_t>& output) {
    history.insert(history.end(), input, input + frames * size_t(channels));
    framesIn += int64_t(frames);
    Emit(output, false);
}

void CResampler::Flush(std::vector<int32_t>& output) {
    Emit(output, true);
    Reset();
}

void CResampler::Emit(std::vector<int32_t>& output, bool atEnd) {
    const std::vector<double>& wing = Table();
    auto weight = [&](int64_t p) {
        const size_t index = size_t(p >> 16);
        const double fraction = double(p & 0xFFFF) * (1.0 / 65536.0);
        return wing[index] + (wing[index + 1] - wing[index]) * fraction;
    };
    std::vector<double> acc(static_cast<size_t>(channels));
    for (;;) {
        const int64_t position = nextOutput * step;
        const int64_t frame = position / kUnitsPerSample;
        const int64_t fraction = position % kUnitsPerSample;
        if (atEnd ? position >= framesIn * kUnitsPerSample : frame + reach >= framesIn) break;
        const bool inside =
            frame - reach >= std::max<int64_t>(historyStart, 0) && frame + reach < framesIn;
        if (inside && channels == 1) {
            // Mono with the whole filter inside the input: read the history
            // straight, summing in the same order as below.
            const int32_t* x = history.data() + (frame - historyStart);
            double sum = 0.0;
            int64_t k = 0;
            for (int64_t p = fraction * filterStep / kUnitsPerSample; p < kWingEnd;
                 p += filterStep, --k)
                sum += weight(p) * x[k];
            k = 1;
            for (int64_t p = (kUnitsPerSample - fraction) * filterStep / kUnitsPerSample;
                 p < kWingEnd; p += filterStep, ++k)
                sum += weight(p) * x[k];
            output.push_back(ToValue(sum * gain));
            ++nextOutput;
            continue;
        }
        if (inside) {
            // The whole filter inside the input: the weights once, then each
            // channel read straight from the history, summing in the same
            // order as below.
            weights.clear();
            int64_t left = 0;
            for (int64_t p = fraction * filterStep / kUnitsPerSample; p < kWingEnd;
                 p += filterStep, ++left)
                weights.push_back(weight(p));
            for (int64_t p = (kUnitsPerSample - fraction) * filterStep / kUnitsPerSample;
                 p < kWingEnd; p += filterStep)
                weights.push_back(weight(p));
            const int32_t* x = history.data() + (frame - historyStart) * channels;
            const int64_t taps = int64_t(weights.size());
            for (int c = 0; c < channels; ++c) {
                double sum = 0.0;
                for (int64_t k = 0; k < left; ++k)
                    sum += weights[size_t(k)] * x[(-k) * channels + c];
                for (int64_t k = left; k < taps; ++k)
                    sum += weights[size_t(k)] * x[(k - left + 1) * channels + c];
                output.push_back(ToValue(sum * gain));
            }
            ++nextOutput;
            continue;
        }
        std::fill(acc.begin(), acc.end(), 0.0);
        // Left wing: this frame and those before it; right wing: those after.
        int64_t m = frame;
        for (int64_t p = fraction * filterStep / kUnitsPerSample; p < kWingEnd;
             p += filterStep, --m) {
            const double h = weight(p);
            for (int c = 0; c < channels; ++c) acc[size_t(c)] += h * Tap(m, c);
        }
        m = frame + 1;
        for (int64_t p = (kUnitsPerSample - fraction) * filterStep / kUnitsPerSample; p < kWingEnd;
             p += filterStep, ++m) {
            const double h = weight(p);
            for (int c = 0; c < channels; ++c) acc[size_t(c)] += h * Tap(m, c);
        }
        for (int c = 0; c < channels; ++c) output.push_back(ToValue(acc[size_t(c)] * gain));
        ++nextOutput;
    }
    // Keep what the next output's left wing still reads.
    const int64_t keepFrom = nextOutput * step / kUnitsPerSample - reach;
    if (keepFrom - historyStart >= kTrimFrames) {
        const int64_t drop = keepFrom - historyStart;
        history.erase(history.begin(), history.begin() + ptrdiff_t(drop * channels));
        historyStart = keepFrom;
    }
}

}  // namespace korvan
