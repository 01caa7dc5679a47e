#include "Engine/audio/resampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <numeric>

namespace korvan {

namespace {

constexpr int kWingEntries = CResampler::kZeroCrossings * CResampler::kEntriesPerSample;  // 600
constexpr int64_t kWingEnd = int64_t(kWingEntries) << 16;
// Drop consumed input only in chunks of this many frames, so trimming stays cheap.
constexpr int64_t kTrimFrames = 4096;

// Zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
    // Each term is derived from the one before, so no large power or factorial is ever formed. For
    // 6.8 the terms grow to about 42.9 at k = 3 and then shrink; the loop ends once a term is too
    // small to change the sum in double precision.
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
        // The root falls from 1 at the centre to 0 at entry 600, so the window falls from 1 to 1 /
        // norm there.
        wing[size_t(i)] = sinc * BesselI0(CResampler::kKaiserBeta * std::sqrt(1.0 - r * r)) / norm;
    }
    // Taps at whole-sample spacing sum to 1 over the full table.
    double sum = wing[0];
    for (int k = 1; k <= CResampler::kZeroCrossings; ++k)
        sum += 2.0 * wing[size_t(k * CResampler::kEntriesPerSample)];
    for (double& v : wing) v /= sum;
    return wing;
}

// Rounds half away from zero, as lround does, without a library call or a
// branch; out-of-range values clip.
inline int32_t ToValue(double v) {
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    auto t = int64_t(v);
    const double rest = v - double(t);  // exact: |v| < 2^31
    t += int64_t(rest >= 0.5) - int64_t(rest <= -0.5);
    return int32_t(t);
}

// Phases cached per resampler; past this the cache would cost more than the
// taps it saves.
constexpr int64_t kMostPhases = 4096;
constexpr int64_t kMostPaddedTaps = 1 << 17;

}  // namespace

const std::vector<double>& CResampler::Table() {
    // Built on the first call and shared by every resampler afterwards; initialisation of a local
    // static is thread-safe.
    static const std::vector<double> table = MakeTable();
    return table;
}

int64_t CResampler::Step(double ratio) {
    // Ratio 2 gives 3932160, half of the 7864320 units in an input sample, so two output frames
    // fall on each input frame.
    return std::llround(double(kUnitsPerSample) / ratio);
}

uint64_t CResampler::OutputFrames(uint64_t inputFrames, double ratio) {
    if (inputFrames == 0) return 0;
    const uint64_t end = inputFrames * uint64_t(kUnitsPerSample);
    const uint64_t stepUnits = uint64_t(Step(ratio));
    // Division rounded up: 100 frames at ratio 2 give 199 + 1 = 200. Zero input has to return
    // earlier, since end - 1 would wrap.
    return (end - 1) / stepUnits + 1;
}

CResampler::CResampler(double ratio, int channels) : channels(std::max(channels, 1)) {
    assert(ratio > 0.0);
    step = Step(ratio);
    filterStep = ratio >= 1.0 ? kUnitsPerSample : std::llround(double(kUnitsPerSample) * ratio);
    filterStep = std::max<int64_t>(filterStep, 1);
    gain = double(filterStep) / double(kUnitsPerSample);
    reach = kZeroCrossings * kUnitsPerSample / filterStep + 1;
    phaseUnit = std::gcd(step, kUnitsPerSample);
    const int64_t count = kUnitsPerSample / phaseUnit;
    if (count <= kMostPhases) {
        phases.resize(size_t(count));
        phaseMade.assign(size_t(count), false);
        wingTaps = (kWingEnd + filterStep - 1) / filterStep;
        if (this->channels == 1 && count * 2 * wingTaps <= kMostPaddedTaps) {
            paddedTaps.assign(size_t(count * 2 * wingTaps), 0.0);
            for (int64_t i = 0; i < count; ++i) {
                const Phase& phase = PhaseAt(i * phaseUnit, size_t(i));
                double* row = paddedTaps.data() + i * 2 * wingTaps;
                std::copy(phase.weights.begin(), phase.weights.begin() + phase.left, row);
                std::copy(phase.weights.begin() + phase.left, phase.weights.end(), row + wingTaps);
            }
        }
    }
}

void CResampler::MakePhase(int64_t fraction, int64_t filterStep, Phase& phase) {
    const std::vector<double>& wing = Table();
    auto weight = [&](int64_t p) {
        const size_t index = size_t(p >> 16);
        const double part = double(p & 0xFFFF) * (1.0 / 65536.0);
        return wing[index] + (wing[index + 1] - wing[index]) * part;
    };
    phase.weights.clear();
    phase.left = 0;
    for (int64_t p = fraction * filterStep / kUnitsPerSample; p < kWingEnd;
         p += filterStep, ++phase.left)
        phase.weights.push_back(weight(p));
    for (int64_t p = (kUnitsPerSample - fraction) * filterStep / kUnitsPerSample; p < kWingEnd;
         p += filterStep)
        phase.weights.push_back(weight(p));
}

const CResampler::Phase& CResampler::PhaseAt(int64_t fraction, size_t i) {
    if (phases.empty()) {
        MakePhase(fraction, filterStep, spare);
        return spare;
    }
    if (!phaseMade[i]) {
        MakePhase(fraction, filterStep, phases[i]);
        phaseMade[i] = true;
    }
    return phases[i];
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
    return held[size_t((frame - historyStart) * channels + channel)];
}

void CResampler::Process(const int32_t* input, size_t frames, std::vector<int32_t>& output) {
    const size_t values = frames * size_t(channels);
    if (!history.empty()) {
        history.insert(history.end(), input, input + values);
        framesIn += int64_t(frames);
        held = history.data();
        Emit(output, false);
        Trim();
        return;
    }
    // Nothing held back: the outputs read the caller's values where they lie,
    // and only what later outputs still read is kept.
    historyStart = framesIn;
    framesIn += int64_t(frames);
    held = input;
    Emit(output, false);
    const int64_t keepFrom =
        std::clamp(nextOutput * step / kUnitsPerSample - reach, historyStart, framesIn);
    history.assign(input + (keepFrom - historyStart) * channels, input + values);
    historyStart = keepFrom;
    held = history.data();
}

void CResampler::Flush(std::vector<int32_t>& output) {
    held = history.data();
    Emit(output, true);
    Reset();
}

// One channel, from the next output on while its filter lies wholly inside
// the input: the padded taps of each phase, the outputs written in place.
void CResampler::EmitMonoInside(std::vector<int32_t>& output, int64_t& phase, int64_t phaseStep) {
    const int64_t count = int64_t(phases.size());
    if (nextOutput * step / kUnitsPerSample - reach < std::max<int64_t>(historyStart, 0)) return;
    // The outputs whose frame + reach still lies before the end of the input.
    const int64_t end = (framesIn - reach) * kUnitsPerSample;
    if (end <= nextOutput * step) return;
    const int64_t outputs = (end - 1) / step + 1 - nextOutput;
    const size_t at = output.size();
    output.resize(at + size_t(outputs));
    int32_t* out = output.data() + at;
    const int64_t taps = wingTaps;
    for (int64_t n = 0; n < outputs; ++n) {
        const int64_t frame = (nextOutput + n) * step / kUnitsPerSample;
        const double* w = paddedTaps.data() + phase * 2 * taps;
        const int32_t* x = held + (frame - historyStart);
        double sum = 0.0;
        for (int64_t k = 0; k < taps; ++k) sum += w[k] * x[-k];
        for (int64_t k = 0; k < taps; ++k) sum += w[taps + k] * x[k + 1];
        out[n] = ToValue(sum * gain);
        phase += phaseStep;
        if (phase >= count) phase -= count;
    }
    nextOutput += outputs;
}

void CResampler::Emit(std::vector<int32_t>& output, bool atEnd) {
    std::vector<double> acc(static_cast<size_t>(channels));
    // The phase of each output, moved on without a division per output.
    const auto count = int64_t(phases.size());
    const int64_t phaseStep = count > 0 ? (step / phaseUnit) % count : 0;
    int64_t phase = count > 0 ? (nextOutput % count) * phaseStep % count : 0;
    const int64_t last = atEnd ? framesIn * kUnitsPerSample : (framesIn - reach) * kUnitsPerSample;
    if (last > nextOutput * step) {
        // Room for what this call gives, growing as push_back would.
        const size_t needed =
            output.size() + size_t((last - nextOutput * step) / step + 1) * size_t(channels);
        if (needed > output.capacity()) output.reserve(std::max(needed, 2 * output.capacity()));
    }
    for (;;) {
        if (!paddedTaps.empty()) EmitMonoInside(output, phase, phaseStep);
        const int64_t position = nextOutput * step;
        const int64_t frame = position / kUnitsPerSample;
        const int64_t fraction = position % kUnitsPerSample;
        if (atEnd ? position >= framesIn * kUnitsPerSample : frame + reach >= framesIn) break;
        const Phase& current = PhaseAt(fraction, size_t(phase));
        phase += phaseStep;
        if (phase >= count) phase -= count;
        const double* w = current.weights.data();
        const int64_t left = current.left, taps = int64_t(current.weights.size());
        const bool inside =
            frame - reach >= std::max<int64_t>(historyStart, 0) && frame + reach < framesIn;
        if (inside) {
            // The whole filter inside the input: each channel read straight
            // from the history, summing in the same order as below.
            const int32_t* x = held + (frame - historyStart) * channels;
            for (int c = 0; c < channels; ++c) {
                double sum = 0.0;
                for (int64_t k = 0; k < left; ++k) sum += w[k] * x[(-k) * channels + c];
                for (int64_t k = left; k < taps; ++k)
                    sum += w[k] * x[(k - left + 1) * channels + c];
                output.push_back(ToValue(sum * gain));
            }
            ++nextOutput;
            continue;
        }
        std::fill(acc.begin(), acc.end(), 0.0);
        // Left wing: this frame and those before it; right wing: those after.
        for (int64_t k = 0; k < left; ++k)
            for (int c = 0; c < channels; ++c) acc[size_t(c)] += w[k] * Tap(frame - k, c);
        for (int64_t k = left; k < taps; ++k)
            for (int c = 0; c < channels; ++c)
                acc[size_t(c)] += w[k] * Tap(frame + 1 + (k - left), c);
        for (int c = 0; c < channels; ++c) output.push_back(ToValue(acc[size_t(c)] * gain));
        ++nextOutput;
    }
}

void CResampler::Trim() {
    // Keep what the next output's left wing still reads.
    const int64_t keepFrom = nextOutput * step / kUnitsPerSample - reach;
    if (keepFrom - historyStart >= kTrimFrames) {
        const int64_t drop = keepFrom - historyStart;
        history.erase(history.begin(), history.begin() + ptrdiff_t(drop * channels));
        historyStart = keepFrom;
    }
}

}  // namespace korvan
