#include "Engine/audio/time_stretch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Engine/audio/routine_io.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvan {

namespace {

// Four running sums, so the products overlap; the lanes of the wide loop are
// the same four sums, added in the same order, so both give the same bits.
double DotPlain(const double* x, const double* y, size_t n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        s0 += x[j] * y[j];
        s1 += x[j + 1] * y[j + 1];
        s2 += x[j + 2] * y[j + 2];
        s3 += x[j + 3] * y[j + 3];
    }
    for (; j < n; ++j) s0 += x[j] * y[j];
    return (s0 + s1) + (s2 + s3);
}

#if defined(__x86_64__)
// No fused multiply-add: each product is rounded before it is added, as in
// the plain loop.
__attribute__((target("avx2"))) double DotAvx2(const double* x, const double* y, size_t n) {
    __m256d sums = _mm256_setzero_pd();
    size_t j = 0;
    for (; j + 4 <= n; j += 4)
        sums = _mm256_add_pd(sums, _mm256_mul_pd(_mm256_loadu_pd(x + j), _mm256_loadu_pd(y + j)));
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sums);
    for (; j < n; ++j) lanes[0] += x[j] * y[j];
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
#endif

void Dot8Plain(const double* x, const double* y, size_t n, double* out) {
    for (size_t i = 0; i < 8; ++i) out[i] = DotPlain(x, y + i, n);
}

#if defined(__x86_64__)
// Eight candidates side by side: each its own four lanes, as in DotAvx2, so
// each sum has the same bits; the eight chains overlap, and `x` is read once.
__attribute__((target("avx2"))) void Dot8Avx2(const double* x, const double* y, size_t n,
                                              double* out) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d a = _mm256_loadu_pd(x + j);
        const double* b = y + j;
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(a, _mm256_loadu_pd(b)));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(a, _mm256_loadu_pd(b + 1)));
        s2 = _mm256_add_pd(s2, _mm256_mul_pd(a, _mm256_loadu_pd(b + 2)));
        s3 = _mm256_add_pd(s3, _mm256_mul_pd(a, _mm256_loadu_pd(b + 3)));
        s4 = _mm256_add_pd(s4, _mm256_mul_pd(a, _mm256_loadu_pd(b + 4)));
        s5 = _mm256_add_pd(s5, _mm256_mul_pd(a, _mm256_loadu_pd(b + 5)));
        s6 = _mm256_add_pd(s6, _mm256_mul_pd(a, _mm256_loadu_pd(b + 6)));
        s7 = _mm256_add_pd(s7, _mm256_mul_pd(a, _mm256_loadu_pd(b + 7)));
    }
    const __m256d sums[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (size_t i = 0; i < 8; ++i) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, sums[i]);
        for (size_t k = j; k < n; ++k) lanes[0] += x[k] * y[k + i];
        out[i] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
}
#endif

CTimeStretcher::Dot8Function ChooseDot8() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return Dot8Avx2;
#endif
    return Dot8Plain;
}

CTimeStretcher::DotFunction ChooseDot() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return DotAvx2;
#endif
    return DotPlain;
}

}  // namespace

CTimeStretcher::CTimeStretcher() : dot_(ChooseDot()), dot8_(ChooseDot8()) {}

void CTimeStretcher::UsePlainLoops() {
    dot_ = DotPlain;
    dot8_ = Dot8Plain;
}

size_t CTimeStretcher::OutputValues(size_t inputValues, double factor) {
    return size_t(std::llround(double(inputValues) * factor));
}

int CTimeStretcher::Prepare(double sampleRate, double stretch, int bytesPerSample,
                            size_t inputValues) {
    if (!(stretch >= kMinFactor && stretch <= kMaxFactor) || !(sampleRate >= 100))
        return routineWrongKind;
    factor = stretch;
    shift = bytesPerSample == 1 ? 24 : 16;
    segment = size_t(sampleRate / 50);  // 20 ms
    search = segment;
    half = segment / 2;
    const size_t block = 4 * segment;
    bufferValues = factor >= 1 ? block + 2 * search + segment
                               : size_t(double(block) / factor) + 4 * search + segment;
    inputCount = inputValues;
    outputCount = OutputValues(inputValues, factor);
    try {
        signal.resize(inputValues);
        crossfade.resize(segment);
        matches.resize(search + 1);
    } catch (const std::bad_alloc&) {
        return routineOutOfMemory;
    }
    for (size_t m = 0; m < segment; ++m) {
        const double rising = double(m) / double(segment - 1);
        crossfade[m] = (std::sin(std::numbers::pi * (rising - 0.5)) + 1) / 2;
    }
    return routineSuccess;
}

// The block read from `blockStart` holds silence past the end of the input.
double CTimeStretcher::At(size_t blockStart, size_t index) const {
    const size_t i = blockStart + index;
    return i < inputCount ? signal[i] : 0.0;
}

// How well the stretch at `candidate` matches the one at `position`.
double CTimeStretcher::Match(size_t blockStart, size_t position, int64_t candidate) const {
    const size_t a = blockStart + position, b = blockStart + size_t(candidate);
    // Inside the input: four running sums, so the products overlap.
    if (std::max(a, b) + search <= inputCount)
        return dot_(signal.data() + a, signal.data() + b, search);
    double sum = 0;
    for (size_t j = 0; j < search; ++j)
        sum += At(blockStart, position + j) * At(blockStart, size_t(candidate) + j);
    return sum;
}

size_t CTimeStretcher::BestOffset(size_t blockStart, size_t position, int64_t nominal) {
    // A candidate must leave room in the block for the search and the crossfade.
    const int64_t last = int64_t(bufferValues) - int64_t(std::max(search, segment));
    // Every candidate's match first, eight at a time where they lie inside
    // the input; then the choice, in the order that settles equal matches.
    const auto reachBack = factor >= 1 ? int64_t(search / 2) - 1 : 0;
    const auto reachOn = factor >= 1 ? int64_t(search / 2) - 1 : int64_t(search) - 1;
    const int64_t low = std::max<int64_t>(nominal - reachBack, 0);
    const int64_t high = std::min<int64_t>(nominal + reachOn, last);
    const size_t a = blockStart + position;
    for (int64_t c = low; c <= high;) {
        double* out = matches.data() + (c - low);
        if (c + 7 <= high && std::max(a, blockStart + size_t(c) + 7) + search <= inputCount) {
            dot8_(signal.data() + a, signal.data() + blockStart + size_t(c), search, out);
            c += 8;
        } else {
            *out = Match(blockStart, position, c);
            ++c;
        }
    }
    double best = -std::numeric_limits<double>::infinity();
    int64_t chosen = nominal;
    auto tryOffset = [&](int64_t candidate) {
        if (candidate < low || candidate > high) return;
        const double sum = matches[size_t(candidate - low)];
        if (sum > best) {  // the first of equal matches stays
            best = sum;
            chosen = candidate;
        }
    };
    if (factor >= 1) {
        for (int64_t k = 0; k < int64_t(search / 2); ++k) {
            tryOffset(nominal + k);
            tryOffset(nominal - k);
        }
    } else {
        for (int64_t k = 0; k < int64_t(search); ++k) tryOffset(nominal + k);
    }
    return size_t(std::clamp<int64_t>(chosen, 0, std::max<int64_t>(last, 0)));
}

void CTimeStretcher::Process(const int32_t* in, int32_t* out) {
    for (size_t i = 0; i < inputCount; ++i) signal[i] = double(in[i] >> shift);
    const double wholeMax = shift == 24 ? 127 : 32767;
    const double wholeMin = -wholeMax - 1;
    const int64_t scale = int64_t(1) << shift;
    const size_t block = 4 * segment;
    const double advance = double(block) / factor;  // input values per block of output

    size_t written = 0;
    size_t blockStart = 0;
    size_t position = 0;
    double drift = 0;
    auto emit = [&](double v) {
        // Limited first, then truncated by the conversion: the same value as
        // truncating first, without a library call per value.
        out[written++] = int32_t(int64_t(std::clamp(v, wholeMin, wholeMax)) * scale);
    };
    while (written < outputCount) {
        while (position < block - half && written < outputCount) emit(At(blockStart, position++));
        if (written >= outputCount) break;

        const int64_t nominal = int64_t(std::trunc(advance - drift)) - int64_t(half);
        size_t offset = BestOffset(blockStart, position, nominal);
        // Stretching with enough input left to finish: carry on without a jump.
        if (factor > 1 &&
            outputCount - written < inputCount - std::min(inputCount, blockStart + offset))
            offset = position;
        drift = double(int64_t(offset) - nominal);

        for (size_t m = 0; m < segment && written < outputCount; ++m) {
            const double w = crossfade[m];
            emit((1 - w) * At(blockStart, position + m) + w * At(blockStart, offset + m));
        }
        // The next block continues where the crossfade left the new offset.
        blockStart += offset + segment - half;
        position = half;
    }
    // The last values fade to silence.
    for (size_t i = outputCount > kEndFadeValues ? outputCount - kEndFadeValues + 1 : 0;
         i < outputCount; ++i)
        out[i] = int32_t(double(out[i]) * double(outputCount - i) / double(kEndFadeValues));
}

int AudioObjectTimeStretch(CAudioObject* source, CAudioObject* destination, double factor) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            // A new stretcher per channel keeps the channels independent, and equal input lengths
            // give the equal output lengths that RunRoutine requires.
            CTimeStretcher stretcher;
            if (int code = stretcher.Prepare(input.rate, factor, input.bytesPerSample, in.size()))
                return code;
            out.resize(stretcher.OutputValues());
            stretcher.Process(in.data(), out.data());
            return int(routineSuccess);
        });
}

}  // namespace korvan
