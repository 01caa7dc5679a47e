// The recording trimmer on shaped takes: where the kept stretch starts and
// ends around the loud part, the fades at both cuts, the gain to the average
// level, the quarter-sine limiter when the gain would pass full scale, and
// the sound-object operation that writes the stretch.
#include "Engine/audio/trim_silence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "Engine/audio/audio_object.h"

namespace korvan {
namespace {

constexpr double kRate = 44100;
constexpr size_t kPreRoll = 441;     // 0.01 s
constexpr size_t kPostRoll = 11025;  // 0.25 s
constexpr size_t kHop = 551;         // half of the 1,102-sample window
constexpr size_t kFade = 100;

// The studio's settings: silence 0.035, gain 0.15.
CTrimSettings Studio(double gain = 0.15) {
    CTrimSettings s;
    s.silence = 0.035;
    s.gain = gain;
    return s;
}

// `quiet` samples of a faint 1 kHz tone, `loud` of a 441 Hz tone of
// `amplitude`, then `tail` faint samples again.
std::vector<double> Take(size_t quiet, size_t loud, size_t tail, double amplitude = 0.5) {
    std::vector<double> x;
    for (size_t i = 0; i < quiet + loud + tail; ++i) {
        const bool isLoud = i >= quiet && i < quiet + loud;
        const double f = isLoud ? 441.0 : 1000.0;
        const double a = isLoud ? amplitude : 0.004;
        x.push_back(a * std::sin(2 * std::numbers::pi * f * double(i) / kRate));
    }
    return x;
}

double Rms(const std::vector<double>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / double(to - from));
}

TEST(TrimSilence, TheStretchStartsAPreRollBeforeTheSoundAndEndsAPostRollAfterIt) {
    struct Case {
        const char* name;
        size_t quiet, loud, tail;
    };
    const Case cases[] = {
        {"two seconds of silence first", 88200, 44100, 44100},
        {"an onset between two window centres", 30000 + kHop / 2, 20000, 30000},
        {"loud from the first sample", 0, 44100, 30000},
    };
    for (const Case& c : cases) {
        std::vector<double> x = Take(c.quiet, c.loud, c.tail);
        const CTrimmedStretch kept = TrimSilenceSamples(x, kRate, Studio());
        // The first loud window lies within one hop of the onset (the
        // faint tone alone never passes the silence level).
        const double wantStart = std::max(0.0, double(c.quiet) - double(kPreRoll));
        EXPECT_NEAR(double(kept.start), wantStart, double(kPreRoll)) << c.name;
        if (c.quiet == 0) {
            EXPECT_EQ(kept.start, 0u) << c.name;
        }
        const double soundEnd = double(c.quiet + c.loud);
        EXPECT_NEAR(double(kept.end), soundEnd + double(kPostRoll), double(kHop) * 2) << c.name;
        EXPECT_GT(kept.averageLevel, 0.3) << c.name;
    }
}

TEST(TrimSilence, BothCutsFadeOverAHundredSamples) {
    // Loud from the first sample: the pre-roll is clipped at 0, the fade is not.
    const std::vector<double> original = Take(0, 30000, 30000);
    std::vector<double> x = original;
    const CTrimmedStretch kept = TrimSilenceSamples(x, kRate, Studio());
    ASSERT_EQ(kept.start, 0u);
    const double factor = 0.15 / kept.averageLevel;
    for (size_t k = 0; k < kFade + 20; ++k) {
        const double ramp = k < kFade ? double(k) / double(kFade) : 1.0;
        EXPECT_NEAR(x[k], original[k] * ramp * factor, 1e-12) << k;
    }
    for (size_t k = 0; k < kFade + 20; ++k) {
        const size_t i = kept.end - k;
        const double ramp = k < kFade ? double(k) / double(kFade) : 1.0;
        EXPECT_NEAR(x[i], original[i] * ramp * factor, 1e-12) << k;
    }
}

TEST(TrimSilence, TheLoudPartIsBroughtToTheGainAsItsAverageLevel) {
    for (double amplitude : {0.05, 0.2, 0.6}) {
        std::vector<double> x = Take(20000, 88200, 20000, amplitude);
        const CTrimmedStretch kept = TrimSilenceSamples(x, kRate, Studio());
        // A steady tone: every loud window has its RMS, a sine's a / sqrt 2.
        EXPECT_NEAR(kept.averageLevel, amplitude / std::sqrt(2.0), amplitude * 0.02);
        EXPECT_NEAR(Rms(x, 40000, 100000), 0.15, 0.15 * 0.02) << amplitude;
    }
    // Gain 0 leaves the level alone and only cuts.
    const std::vector<double> original = Take(20000, 44100, 20000, 0.3);
    std::vector<double> x = original;
    const CTrimmedStretch kept = TrimSilenceSamples(x, kRate, Studio(0.0));
    for (size_t i = kept.start + kFade; i + kFade < kept.end; i += 997)
        EXPECT_EQ(x[i], original[i]);
}

TEST(TrimSilence, AGainPastFullScaleIsBentByAQuarterSineOntoFullScale) {
    // A 0.9 tone raised to an average of 0.9 would peak near 1.27.
    const std::vector<double> original = Take(0, 44100, 0, 0.9);
    std::vector<double> x = original;
    const CTrimmedStretch kept = TrimSilenceSamples(x, kRate, Studio(0.9));
    double peak = 0;
    for (size_t i = kept.start; i <= kept.end; ++i) peak = std::max(peak, std::fabs(x[i]));
    EXPECT_NEAR(peak, 1.0, 1e-6);
    // Each half wave keeps its sign, and is bent rather than clipped: a clip
    // would hold some 29 samples of each half wave at full scale, the bend
    // brings fewer than 10 near it.
    int nearFull = 0;
    for (size_t i = 200; i + 200 < kept.end; ++i) {
        EXPECT_EQ(x[i] > 0, original[i] > 0) << i;
        nearFull += std::fabs(x[i]) > 0.999;
    }
    EXPECT_LT(nearFull, int(kept.end / 50) * 10);
}

TEST(TrimSilence, AQuietTakeIsKeptWholeWithItsLevel) {
    const std::vector<double> original = Take(30000, 0, 0);
    std::vector<double> x = original;
    const CTrimmedStretch kept = TrimSilenceSamples(x, kRate, Studio());
    EXPECT_EQ(kept.start, 0u);
    EXPECT_EQ(kept.end, original.size() - 1);
    EXPECT_EQ(kept.averageLevel, 0.0);
    EXPECT_EQ(x[5000], original[5000]);
    std::vector<double> none;
    const CTrimmedStretch empty = TrimSilenceSamples(none, kRate, Studio());
    EXPECT_EQ(empty.start, 0u);
    EXPECT_EQ(empty.end, 0u);
}

TEST(TrimSilence, SoundAfterAPauseThatRunsToTheEndKeepsItsTail) {
    // Loud, a second of silence, loud again until the take stops.
    std::vector<double> x = Take(10000, 20000, 44100);
    const std::vector<double> more = Take(0, 30000, 0);
    x.insert(x.end(), more.begin(), more.end());
    const CTrimmedStretch kept = TrimSilenceSamples(x, kRate, Studio());
    EXPECT_EQ(kept.end, x.size() - 1);
    EXPECT_NEAR(double(kept.start), 10000.0 - double(kPreRoll), double(kPreRoll));
}

struct Closer {
    void operator()(CAudioObject* object) const { AudioObjectClose(object); }
};
using Object = std::unique_ptr<CAudioObject, Closer>;

TEST(TrimSilence, TheSoundObjectOperationWritesTheKeptStretch) {
    const std::vector<double> take = Take(44100, 22050, 30000);
    std::vector<int16_t> pcm;
    for (double v : take) pcm.push_back(int16_t(std::lround(v * 32767)));
    const CSoundInfo format = MakeSoundInfo(kRate, 2, 2, 1);
    Object in(AudioObjectCreateMemIn(format, pcm.data(), pcm.size()));
    Object out(AudioObjectCreateMemOut(format, nullptr, 0));
    ASSERT_EQ(TrimSilence(in.get(), out.get(), Studio()), soundSuccess);

    std::vector<double> samples;
    for (int16_t v : pcm) samples.push_back(double(v) / 32768.0);
    const CTrimmedStretch kept = TrimSilenceSamples(samples, kRate, Studio());
    const size_t bytes = AudioObjectMemBytes(out.get());
    ASSERT_EQ(bytes, (kept.end - kept.start + 1) * 2);
    const int16_t* written = reinterpret_cast<const int16_t*>(AudioObjectMemData(out.get()));
    EXPECT_EQ(written[0], 0);
    const size_t loudAt = 44100 - kept.start + 1000;
    EXPECT_NEAR(written[loudAt], samples[kept.start + loudAt] * 32768.0, 1.0);

    // A stereo input is refused.
    const CSoundInfo stereo = MakeSoundInfo(kRate, 2, 2, 2);
    Object pair(AudioObjectCreateMemIn(stereo, pcm.data(), pcm.size() & ~size_t(1)));
    Object sink(AudioObjectCreateMemOut(format, nullptr, 0));
    EXPECT_EQ(TrimSilence(pair.get(), sink.get(), Studio()), soundCallerError);
}

}  // namespace
}  // namespace korvan
