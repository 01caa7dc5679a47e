/*
 * Adds a span of 16-bit mono samples to a 32-bit stereo sum, with linear interpolation and a gain
 * for each side, in a plain loop and in vector loops built to give the same bits. The position is
 * 32.32 fixed point: the high half indexes the frame, the low half is the fraction. The vector
 * loops mix whole groups only and return how many frames that was, leaving the span's position at
 * the first frame not mixed. MixFramesFor picks the loop, checking the processor first and falling
 * back to the plain one.
 */
#include "platform/mixer_kernels.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#define KORVAN_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace korvan {

namespace {

// Interpolation weights have 14 bits, taken from the top of the fraction.
constexpr int kWeightBits = 14;
constexpr int kWeightShift = 32 - kWeightBits;
constexpr uint32_t kWeightMask = (1u << kWeightBits) - 1;
constexpr int kGainBits = 14;

// A fraction of 0x40000000 gives w1 = 4096, so samples 100 and 200 give (100 * 12288 + 200 * 4096)
// >> 14 = 125. The weights add up to 16384, so for 16-bit samples the sum fits 32 bits and the
// result lies between the two.
inline int32_t Interpolate(int32_t s0, int32_t s1, uint64_t position) {
    int32_t w1 = static_cast<int32_t>((position >> kWeightShift) & kWeightMask);
    return (s0 * ((1 << kWeightBits) - w1) + s1 * w1) >> kWeightBits;
}

// Reads the frame after each position too, even when its weight is zero, so the data must reach
// one frame beyond the last one mixed. It adds to the sum, which must therefore hold valid values
// on entry.
int MixFramesPlain(CMixSpan& span, int32_t* sum, int frames) {
    uint64_t position = span.position;
    const int32_t gainLeft = span.gainLeft, gainRight = span.gainRight;
    for (int f = 0; f < frames; ++f) {
        const int16_t* at = span.data + (position >> 32);
        const int32_t value = Interpolate(at[0], at[1], position);
        // A gain of 16384 leaves the value as it is; 8192 turns 1000 into 500. The shift rounds
        // down, so -1 at half gain stays -1, and the vector loops match this with arithmetic
        // shifts.
        sum[2 * f] += (value * gainLeft) >> kGainBits;
        sum[2 * f + 1] += (value * gainRight) >> kGainBits;
        position += span.step;
    }
    span.position = position;
    return frames;
}

#if defined(KORVAN_X86_KERNELS)
// A frame and its right neighbour as one 32-bit word: the first in the low half.
inline int32_t PairAt(const int16_t* data, uint64_t position) {
    int32_t pair;
    // Copied with memcpy because the pair need not start on a 4-byte boundary; x86 byte order puts
    // the earlier sample in the low half, where the weights expect it.
    std::memcpy(&pair, data + (position >> 32), sizeof pair);
    return pair;
}

// Four frames at a time. The neighbour pairs are put together in registers:
// going through a small array on the stack would have the wide load wait for
// the narrow stores before it. One multiply-add interpolates, and the 16-bit
// multiplies give the exact 32-bit products the plain loop forms.
int MixFramesSse2(CMixSpan& span, int32_t* sum, int frames) {
    // The remainder is left to the caller: 10 frames give two groups and a return value of 8.
    const int groups = frames / 4;
    uint64_t position = span.position;
    const uint64_t step = span.step;
    const int16_t* data = span.data;
    // Only the low 32 bits of each position are kept. Carries out of the fraction can be dropped
    // here, as the frame index comes from the 64-bit position.
    __m128i fractions = _mm_setr_epi32(
        static_cast<int32_t>(position), static_cast<int32_t>(position + step),
        static_cast<int32_t>(position + 2 * step), static_cast<int32_t>(position + 3 * step));
    const __m128i fractionStep = _mm_set1_epi32(static_cast<int32_t>(4 * step));
    const __m128i unity = _mm_set1_epi32(1 << kWeightBits);
    const __m128i gains =
        _mm_setr_epi16(span.gainLeft, span.gainRight, span.gainLeft, span.gainRight, span.gainLeft,
                       span.gainRight, span.gainLeft, span.gainRight);
    for (int g = 0; g < groups; ++g) {
        const __m128i a = _mm_cvtsi32_si128(PairAt(data, position));
        const __m128i b = _mm_cvtsi32_si128(PairAt(data, position + step));
        const __m128i c = _mm_cvtsi32_si128(PairAt(data, position + 2 * step));
        const __m128i d = _mm_cvtsi32_si128(PairAt(data, position + 3 * step));
        position += 4 * step;
        const __m128i neighbours =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
        const __m128i w1 = _mm_srli_epi32(fractions, kWeightShift);
        // Each lane holds 16384 - w1 in its low half and w1 in its high half, in the order of the
        // sample pairs. The low part is 1 to 16384, so it fits a signed 16-bit word and leaves the
        // high half zero for the OR.
        const __m128i weights = _mm_or_si128(_mm_sub_epi32(unity, w1), _mm_slli_epi32(w1, 16));
        fractions = _mm_add_epi32(fractions, fractionStep);
        const __m128i value = _mm_srai_epi32(_mm_madd_epi16(neighbours, weights), kWeightBits);
        // An interpolated value lies between two 16-bit samples, so the saturating pack never
        // changes it.
        const __m128i packed = _mm_packs_epi32(value, value);
        // Gives v0 v0 v1 v1 v2 v2 v3 v3, so that each value meets the left and the right gain.
        const __m128i doubled = _mm_unpacklo_epi16(packed, packed);
        const __m128i low = _mm_mullo_epi16(doubled, gains);
        const __m128i high = _mm_mulhi_epi16(doubled, gains);
        // Joins the two halves of each product again: 1000 * 8192 is 0x7D0000, high word 125 and
        // low word 0, and the shift gives 500.
        const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), kGainBits);
        const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), kGainBits);
        __m128i* out = reinterpret_cast<__m128i*>(sum + g * 8);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), first));
        _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), second));
    }
    span.position = position;
    return groups * 4;
}

// The pairs of four frames from `at` on, inserted lane by lane.
__attribute__((target("sse4.1"))) inline __m128i FourPairs(const int16_t* data, uint64_t at,
                                                           uint64_t step) {
    __m128i pairs = _mm_cvtsi32_si128(PairAt(data, at));
    pairs = _mm_insert_epi32(pairs, PairAt(data, at + step), 1);
    pairs = _mm_insert_epi32(pairs, PairAt(data, at + 2 * step), 2);
    return _mm_insert_epi32(pairs, PairAt(data, at + 3 * step), 3);
}

// As the SSE2 loop, with the pairs inserted lane by lane and the gains
// applied by 32-bit multiplies.
__attribute__((target("sse4.1"))) int MixFramesSse41(CMixSpan& span, int32_t* sum, int frames) {
    const int groups = frames / 4;
    uint64_t position = span.position;
    const uint64_t step = span.step;
    const int16_t* data = span.data;
    __m128i fractions = _mm_setr_epi32(
        static_cast<int32_t>(position), static_cast<int32_t>(position + step),
        static_cast<int32_t>(position + 2 * step), static_cast<int32_t>(position + 3 * step));
    const __m128i fractionStep = _mm_set1_epi32(static_cast<int32_t>(4 * step));
    const __m128i unity = _mm_set1_epi32(1 << kWeightBits);
    const __m128i gains =
        _mm_setr_epi32(span.gainLeft, span.gainRight, span.gainLeft, span.gainRight);
    for (int g = 0; g < groups; ++g) {
        const __m128i neighbours = FourPairs(data, position, step);
        position += 4 * step;
        const __m128i w1 = _mm_srli_epi32(fractions, kWeightShift);
        const __m128i weights = _mm_or_si128(_mm_sub_epi32(unity, w1), _mm_slli_epi32(w1, 16));
        fractions = _mm_add_epi32(fractions, fractionStep);
        const __m128i value = _mm_srai_epi32(_mm_madd_epi16(neighbours, weights), kWeightBits);
        // A 16-bit value times a 16-bit gain fits 32 bits, so keeping only the low half of the
        // product loses nothing.
        const __m128i first = _mm_srai_epi32(
            _mm_mullo_epi32(_mm_shuffle_epi32(value, _MM_SHUFFLE(1, 1, 0, 0)), gains), kGainBits);
        const __m128i second = _mm_srai_epi32(
            _mm_mullo_epi32(_mm_shuffle_epi32(value, _MM_SHUFFLE(3, 3, 2, 2)), gains), kGainBits);
        __m128i* out = reinterpret_cast<__m128i*>(sum + g * 8);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), first));
        _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), second));
    }
    span.position = position;
    return groups * 4;
}

// Eight frames at a time; the pairs are inserted lane by lane as in the
// SSE4.1 loop (a gather is slower for eight neighbouring words).
__attribute__((target("avx2"))) int MixFramesAvx2(CMixSpan& span, int32_t* sum, int frames) {
    const int groups = frames / 8;
    uint64_t position = span.position;
    const uint64_t step = span.step;
    const int16_t* data = span.data;
    auto fraction = [&](int k) { return static_cast<int32_t>(position + uint64_t(k) * step); };
    __m256i fractions = _mm256_setr_epi32(fraction(0), fraction(1), fraction(2), fraction(3),
                                          fraction(4), fraction(5), fraction(6), fraction(7));
    const __m256i fractionStep = _mm256_set1_epi32(static_cast<int32_t>(8 * step));
    const __m256i unity = _mm256_set1_epi32(1 << kWeightBits);
    const __m256i gains =
        _mm256_setr_epi32(span.gainLeft, span.gainRight, span.gainLeft, span.gainRight,
                          span.gainLeft, span.gainRight, span.gainLeft, span.gainRight);
    // Values 2 and 3 have to move into the upper 128-bit lane, which needs a permute across lanes;
    // a shuffle like the SSE4.1 loop's stays within each lane.
    const __m256i firstFour = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i lastFour = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    for (int g = 0; g < groups; ++g) {
        const __m256i neighbours =
            _mm256_inserti128_si256(_mm256_castsi128_si256(FourPairs(data, position, step)),
                                    FourPairs(data, position + 4 * step, step), 1);
        position += 8 * step;
        const __m256i w1 = _mm256_srli_epi32(fractions, kWeightShift);
        const __m256i weights =
            _mm256_or_si256(_mm256_sub_epi32(unity, w1), _mm256_slli_epi32(w1, 16));
        fractions = _mm256_add_epi32(fractions, fractionStep);
        const __m256i value =
            _mm256_srai_epi32(_mm256_madd_epi16(neighbours, weights), kWeightBits);
        const __m256i first = _mm256_srai_epi32(
            _mm256_mullo_epi32(_mm256_permutevar8x32_epi32(value, firstFour), gains), kGainBits);
        const __m256i second = _mm256_srai_epi32(
            _mm256_mullo_epi32(_mm256_permutevar8x32_epi32(value, lastFour), gains), kGainBits);
        __m256i* out = reinterpret_cast<__m256i*>(sum + g * 16);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), first));
        _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1), second));
    }
    span.position = position;
    return groups * 8;
}
#endif

}  // namespace

bool MixKernelRuns(MixKernel kernel) {
    switch (kernel) {
        case MixKernel::plain:
            return true;
#if defined(KORVAN_X86_KERNELS)
        case MixKernel::sse2:
            return __builtin_cpu_supports("sse2");
        case MixKernel::sse41:
            return __builtin_cpu_supports("sse4.1");
        case MixKernel::avx2:
            return __builtin_cpu_supports("avx2");
#endif
        default:
            return false;
    }
}

MixKernel BestMixKernel() {
    // The processor is asked once, widest kernel first; later calls return the stored answer, and
    // the static is initialised once even when threads arrive together.
    static const MixKernel best = [] {
        for (MixKernel k : {MixKernel::avx2, MixKernel::sse41, MixKernel::sse2})
            if (MixKernelRuns(k)) return k;
        return MixKernel::plain;
    }();
    return best;
}

MixFramesFunction MixFramesFor(MixKernel kernel) {
    // Without this check, a kernel the processor lacks could end the process with an illegal
    // instruction. The result is never null.
    if (!MixKernelRuns(kernel)) return MixFramesPlain;
    switch (kernel) {
#if defined(KORVAN_X86_KERNELS)
        case MixKernel::sse2:
            return MixFramesSse2;
        case MixKernel::sse41:
            return MixFramesSse41;
        case MixKernel::avx2:
            return MixFramesAvx2;
#endif
        default:
            return MixFramesPlain;
    }
}

// Names the kernel it is given without checking that it runs, so the name can differ from the loop
// MixFramesFor returns for the same value.
const char* MixKernelName(MixKernel kernel) {
    switch (kernel) {
        case MixKernel::sse2:
            return "sse2";
        case MixKernel::sse41:
            return "sse4.1";
        case MixKernel::avx2:
            return "avx2";
        default:
            return "plain";
    }
}

}  // namespace korvan
