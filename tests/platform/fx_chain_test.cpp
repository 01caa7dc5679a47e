/*
 * Sends test signals through the effect units and through the five-slot chain that combines them,
 * and judges the result by level, spectrum and the steps between samples. Units work in place on
 * separate float channels, the chain in place on interleaved 16-bit frames. A unit takes its rate,
 * if one is given, then six parameters and a reset before it processes. The chain can be changed
 * between blocks while it plays, so many tests look across such a change: it must not click, and
 * the output must not depend on how the signal was cut into blocks.
 */
#include "platform/fx_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/fx_delay.h"
#include "platform/fx_distortion.h"
#include "platform/fx_filter.h"
#include "platform/fx_flange.h"
#include "platform/fx_reverb.h"

namespace korvan {
namespace {

constexpr double pi = std::numbers::pi;

// Stereo float signal for the units.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    // Both channels have the same length, so the left one speaks for both.
    size_t size() const { return left.size(); }
};

Stereo Sine(double hz, float amplitude, size_t n, int rate) {
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.left[i] = amplitude * static_cast<float>(std::sin(2.0 * pi * hz * i / rate));
        // The right side a little quieter, so a swapped or shared channel shows.
        s.right[i] = 0.8f * s.left[i];
    }
    return s;
}

Stereo Impulse(size_t n) {
    Stereo s(n);
    // Writes frame 0 without a check, so n must be at least 1.
    s.left[0] = 1.0f;
    s.right[0] = 0.5f;
    return s;
}

// Runs a unit over a signal in runs of 64 frames.
void RunUnit(CFxUnit& unit, Stereo& s) {
    // The last run is shorter when the length is no multiple of 64: 1323 frames make 20 full runs
    // and one of 43.
    for (size_t at = 0; at < s.size(); at += 64) {
        int n = static_cast<int>(std::min<size_t>(64, s.size() - at));
        unit.Process(&s.left[at], &s.right[at], n);
    }
}

// Covers the frames from `from` up to but not including `to`, which must be the larger. A sine of
// amplitude A gives A / sqrt(2), the reference that several tests divide by.
double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
}

// Amplitude of the component at `hz`, by correlation over whole periods.
double Amplitude(const std::vector<float>& v, size_t from, size_t to, double hz, int rate) {
    // The cosine and sine sums together catch the component at any phase. A matching sine of
    // amplitude A over N frames sums to A * N / 2, which is why the result is doubled and divided
    // by N.
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i) {
        re += v[i] * std::cos(2.0 * pi * hz * i / rate);
        im += v[i] * std::sin(2.0 * pi * hz * i / rate);
    }
    return 2.0 * std::hypot(re, im) / double(to - from);
}

// Interleaved 16-bit stereo sine; the right side at a third of the level.
std::vector<int16_t> Block16(double hz, int amplitude, size_t frames, int rate = 44100) {
    std::vector<int16_t> v(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        double x = amplitude * std::sin(2.0 * pi * hz * i / rate);
        v[2 * i] = static_cast<int16_t>(std::lrint(x));
        v[2 * i + 1] = static_cast<int16_t>(std::lrint(x / 3.0));
    }
    return v;
}

// Both limits count frames, and the index is doubled because a frame is two samples. The default
// end is cut to the frames present, so leaving it out runs to the end of the buffer.
void RunChain(CFxChain& chain, std::vector<int16_t>& frames, size_t from = 0,
              size_t to = SIZE_MAX) {
    to = std::min(to, frames.size() / 2);
    for (size_t at = from; at < to; at += 64) {
        int n = static_cast<int>(std::min<size_t>(64, to - at));
        chain.Process(&frames[2 * at], n);
    }
}

// Slot `slot` as a low pass with "Quality" 1.
void LowPassAt(CFxChain& chain, int slot, float hz, float gain) {
    // The first three values carry cutoff, quality and gain; the rest are left at 1.
    const float params[6] = {hz, 1, gain, 1, 1, 1};
    chain.SetSlot(slot, CFxChain::algorithmLowPass, params);
}

double Rms16(const std::vector<int16_t>& v, size_t from, size_t to, int side) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(v[2 * i + side]) * v[2 * i + side];
    return std::sqrt(sum / double(to - from));
}

// ---------------------------------------------------------------- filters

struct FilterCase {
    CFxFilter::Type type;
    float cutoff;
    double testHz;
    bool kept;  // passes at about unit gain, else attenuated
};

class FilterBand : public ::testing::TestWithParam<std::tuple<FilterCase, int>> {};

// Keeps a copy of the input because the unit overwrites it, then compares levels per channel.
// Dividing the right side by its own input cancels the 0.8 of the test signal, so both ratios must
// agree.
TEST_P(FilterBand, KeepsItsBandAndAttenuatesTheRest) {
    auto [c, rate] = GetParam();
    CFxFilter filter(c.type);
    filter.Prepare(rate);
    // Quality 1: flattest pass band for low and high pass; band pass with Q 5.
    const float params[6] = {c.cutoff, c.type == CFxFilter::bandPass ? 5.0f : 1.0f, 1.0f, 1, 1, 1};
    filter.SetParams(params);
    filter.Reset();
    Stereo s = Sine(c.testHz, 0.5f, rate, rate);
    Stereo in = s;
    RunUnit(filter, s);
    // Skip the start-up ring; measure whole seconds of the rest.
    size_t from = rate / 2;
    double ratio = Rms(s.left, from, s.size()) / Rms(in.left, from, in.size());
    double ratioRight = Rms(s.right, from, s.size()) / Rms(in.right, from, in.size());
    if (c.kept) {
        EXPECT_NEAR(ratio, 1.0, 0.06) << c.testHz;
    } else {
        // Two poles: at least 3 octaves from the cutoff is below -30 dB.
        EXPECT_LT(ratio, 0.035) << c.testHz;
    }
    EXPECT_NEAR(ratioRight, ratio, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Types, FilterBand,
    ::testing::Combine(::testing::Values(FilterCase{CFxFilter::lowPass, 1000, 100, true},
                                         FilterCase{CFxFilter::lowPass, 1000, 9000, false},
                                         FilterCase{CFxFilter::highPass, 1000, 9000, true},
                                         FilterCase{CFxFilter::highPass, 1000, 100, false},
                                         FilterCase{CFxFilter::bandPass, 1000, 1000, true},
                                         FilterCase{CFxFilter::bandPass, 1000, 100, false},
                                         FilterCase{CFxFilter::bandPass, 1000, 9000, false},
                                         // The top of the range still filters at the
                                         // lower rate, where it lies above the band.
                                         FilterCase{CFxFilter::lowPass, 20000, 2000, true},
                                         FilterCase{CFxFilter::highPass, 100, 10, false}),
                       ::testing::Values(44100, 22050)));

// The third parameter scales the output directly, and 0 is a valid gain. For gain 2 the expected
// level is 2 * 0.25 / sqrt(2) = 0.354.
TEST(FilterParams, GainScalesAndResonanceLiftsTheCutoff) {
    for (float gain : {0.0f, 0.5f, 2.0f}) {
        CFxFilter filter(CFxFilter::lowPass);
        const float params[6] = {5000, 1, gain, 1, 1, 1};
        filter.SetParams(params);
        filter.Reset();
        Stereo s = Sine(200, 0.25f, 44100, 44100);
        RunUnit(filter, s);
        EXPECT_NEAR(Rms(s.left, 22050, 44100), gain * 0.25 / std::sqrt(2.0), 0.01) << gain;
    }
    // A high "Quality" makes a peak at the cutoff; quality 1 does not.
    double peak[2];
    for (int k = 0; k < 2; ++k) {
        CFxFilter filter(CFxFilter::lowPass);
        const float params[6] = {1000, k == 0 ? 1.0f : 20.0f, 1, 1, 1, 1};
        filter.SetParams(params);
        filter.Reset();
        Stereo s = Sine(1000, 0.1f, 44100, 44100);
        RunUnit(filter, s);
        // Relative to the input, so 1.0 means unchanged. The flattest two-pole low pass sits at
        // about 0.71 at its cutoff.
        peak[k] = Rms(s.left, 22050, 44100) / (0.1 / std::sqrt(2.0));
    }
    EXPECT_LT(peak[0], 1.0);
    EXPECT_GT(peak[1], 2.5);
}

// ---------------------------------------------------------- flange, delay

struct EchoCase {
    int rate;
    int algorithm;
    float params[6];
    size_t lag;  // frames
    // Heights at frame 0 and at the lag for an impulse of 1 on the left.
    float direct, echo;
};

class EchoLag : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoLag, ImpulseComesBackAtTheLag) {
    const EchoCase& c = GetParam();
    CFxFlange flange;
    CFxDelay delay;
    // The casts give both branches the base type, which the conditional needs to yield one
    // reference.
    CFxUnit& unit = c.algorithm == CFxChain::algorithmFlange ? static_cast<CFxUnit&>(flange)
                                                             : static_cast<CFxUnit&>(delay);
    unit.Prepare(c.rate);
    unit.SetParams(c.params);
    unit.Reset();
    // Three lags long, so a second repeat would show. With feedback 0 there must be none, and the
    // frames between the two clicks must be exactly zero.
    Stereo s = Impulse(c.lag * 3);
    RunUnit(unit, s);
    EXPECT_NEAR(s.left[0], c.direct, 1e-6);
    EXPECT_NEAR(s.right[0], 0.5f * c.direct, 1e-6);
    EXPECT_NEAR(s.left[c.lag], c.echo, 1e-5);
    EXPECT_NEAR(s.right[c.lag], 0.5f * c.echo, 1e-5);
    for (size_t i = 1; i < c.lag; ++i) ASSERT_EQ(s.left[i], 0.0f) << i;
    for (size_t i = c.lag + 1; i < s.size(); ++i) ASSERT_EQ(s.left[i], 0.0f) << i;
}

// The lag is seconds times rate, such as 0.01 * 44100 = 441 or 0.12 * 22050 = 2646. For the delay
// the fourth value picks where the seconds stand, in the first entry when 0 and in the sixth when
// 1. The entry not in use holds a different time, so reading the wrong one would move the echo.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, EchoLag,
    ::testing::Values(
        // Flange without sweep or feedback: half direct, half delayed.
        EchoCase{44100, CFxChain::algorithmFlange, {0.01f, 0, 0, 0, 1, 1}, 441, 0.5f, 0.5f},
        EchoCase{22050, CFxChain::algorithmFlange, {0.02f, 0, 0, 0, 1, 1}, 441, 0.5f, 0.5f},
        EchoCase{44100, CFxChain::algorithmFlange, {0.04f, 0, 0, 0, 1, 1}, 1764, 0.5f, 0.5f},
        // Delay in seconds: the direct sound and one echo at "Gain".
        EchoCase{44100, CFxChain::algorithmDelay, {0.05f, 0, 0.5f, 0, 1, 0.125f}, 2205, 1, 0.5f},
        EchoCase{22050, CFxChain::algorithmDelay, {0.2f, 0, 0.75f, 0, 1, 0.125f}, 4410, 1, 0.75f},
        // In sixteenths the sixth value is the delay: 0.1 s is a sixteenth
        // at 150 beats per minute.
        EchoCase{44100, CFxChain::algorithmDelay, {0.05f, 0, 0.5f, 1, 1, 0.1f}, 4410, 1, 0.5f},
        EchoCase{22050, CFxChain::algorithmDelay, {0.05f, 0, 1.0f, 1, 1, 0.12f}, 2646, 1, 1.0f}));

TEST(EchoFeedback, RepeatsDieAwayAtTheLag) {
    CFxDelay delay;
    // Feedback at its top setting must still lose energy on each round, or the delay would never
    // fall silent. Prepare is not called, so the unit runs at its initial 44100, where 0.01 s is
    // 441 frames.
    const float params[6] = {0.01f, 1.0f, 1.0f, 0, 1, 0.125f};
    delay.SetParams(params);
    delay.Reset();
    Stereo s = Impulse(441 * 40);
    RunUnit(delay, s);
    double previous = 2.0;  // the first echo has the impulse's own energy
    for (size_t k = 1; k < 40; ++k) {
        // The repeat's energy sits around its lag (the loop's treble loss
        // spreads it over a few frames).
        double energy = 0.0;
        // Twenty-two frames starting two before the lag, far fewer than the 441 between repeats,
        // so neighbours do not mix.
        for (size_t i = 441 * k - 2; i < 441 * k + 20; ++i) energy += s.left[i] * s.left[i];
        EXPECT_LT(energy, previous) << k;
        EXPECT_GT(energy, 0.0) << k;
        previous = energy;
    }
    EXPECT_LT(previous, 0.3);

    CFxFlange flange;
    const float flangeParams[6] = {0.01f, 0, 0, 1.0f, 1, 1};
    flange.SetParams(flangeParams);
    flange.Reset();
    Stereo f = Impulse(441 * 4);
    RunUnit(flange, f);
    EXPECT_NEAR(f.left[441], 0.5f, 1e-5);
    // The first echo has not been through the feedback path; each later one has passed it once
    // more. A request for 1.0 is held to maxFeedback.
    EXPECT_NEAR(f.left[882], 0.5f * CFxFlange::maxFeedback, 1e-4);
    EXPECT_NEAR(f.left[1323], 0.5f * CFxFlange::maxFeedback * CFxFlange::maxFeedback, 1e-4);
}

TEST(FlangeSweep, LfoMovesTheDelay) {
    // With depth the echo of an impulse no longer lands at the base delay.
    CFxFlange flange;
    const float params[6] = {0.01f, 0.5f, 3.0f, 0, 1, 1};
    flange.SetParams(params);
    flange.Reset();
    Stereo s(44100);
    // Impulses a tenth of a second apart sample the sweep at different phases.
    for (size_t at = 0; at + 1000 < s.size(); at += 4410) s.left[at] = 1.0f;
    RunUnit(flange, s);
    std::vector<size_t> lags;
    for (size_t at = 0; at + 1000 < s.size(); at += 4410) {
        size_t best = 1;
        // Begins past frame 0, where the direct click stands. A thousand frames hold the longest
        // lag, 441 * 1.5 = 661.5, and end well before the next click at 4410. A lag between two
        // frames is spread over its neighbours, so the highest one counts.
        for (size_t i = 2; i < 1000; ++i)
            if (std::fabs(s.left[at + i]) > std::fabs(s.left[at + best])) best = i;
        lags.push_back(best);
    }
    auto [low, high] = std::minmax_element(lags.begin(), lags.end());
    EXPECT_GE(*low, 220u);  // base 441 frames, depth 0.5
    EXPECT_LE(*high, 662u);
    // A fixed delay would satisfy both bounds above; the spread is what proves that the delay
    // moves.
    EXPECT_GT(*high - *low, 200u);
}

// ------------------------------------------------------------- distortion

TEST(Distortion, DriveAddsHarmonicsAndStaysBounded) {
    const int rate = 44100;
    double thd[3];
    const float drives[3] = {0.0f, 3.0f, 20.0f};
    for (int k = 0; k < 3; ++k) {
        CFxDistortion distortion;
        const float params[6] = {drives[k], 1.0f, 0, 1, 1, 1};
        distortion.SetParams(params);
        distortion.Reset();
        Stereo s = Sine(441, 0.5f, rate, rate);
        RunUnit(distortion, s);
        double fundamental = Amplitude(s.left, 4410, 44100, 441, rate);
        // Squares add up as power, and dividing by the fundamental keeps the measure free of the
        // output level, which may change with the drive.
        double harmonics = 0.0;
        for (int h = 2; h <= 9; ++h)
            harmonics += std::pow(Amplitude(s.left, 4410, 44100, 441 * h, rate), 2);
        thd[k] = std::sqrt(harmonics) / fundamental;
    }
    EXPECT_LT(thd[0], thd[1]);
    EXPECT_LT(thd[1], thd[2]);
    EXPECT_GT(thd[2], 0.2);

    // A huge input stays within the chosen output level.
    for (float gain : {0.25f, 1.0f}) {
        CFxDistortion distortion;
        const float params[6] = {20.0f, gain, 0, 1, 1, 1};
        distortion.SetParams(params);
        distortion.Reset();
        // A hundred times the amplitude used above. The second parameter sets the ceiling: at 0.25
        // the peak must lie between 0.2 and 0.2525, so the level is reached as well as kept.
        Stereo s = Sine(441, 50.0f, 4410, rate);
        RunUnit(distortion, s);
        float peak = 0.0f;
        for (float v : s.left) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, gain * 1.01f);
        EXPECT_GT(peak, gain * 0.8f);
    }
}

TEST(Distortion, ToneDarkensTheSound) {
    double top[2];
    for (int k = 0; k < 2; ++k) {
        CFxDistortion distortion;
        // The two runs differ in the third value alone, so the loss at 5000 Hz comes from the tone
        // setting.
        const float params[6] = {3.0f, 1.0f, k == 0 ? 0.0f : 1.0f, 1, 1, 1};
        distortion.SetParams(params);
        distortion.Reset();
        Stereo s = Sine(5000, 0.1f, 44100, 44100);
        RunUnit(distortion, s);
        top[k] = Amplitude(s.left, 4410, 44100, 5000, 44100);
    }
    EXPECT_LT(top[1], 0.5 * top[0]);
}

// ----------------------------------------------------------------- reverb

std::vector<double> WindowRms(const std::vector<float>& v, size_t window) {
    std::vector<double> out;
    // A remainder shorter than one window is dropped.
    for (size_t at = 0; at + window <= v.size(); at += window)
        out.push_back(Rms(v, at, at + window));
    return out;
}

class ReverbTail : public ::testing::TestWithParam<int> {};

TEST_P(ReverbTail, DecaysAndTheGateCutsIt) {
    const int rate = GetParam();
    // Gives the level in steps of a tenth of a second, so three seconds make 30 values and index 4
    // covers 0.4 to 0.5 s.
    auto tail = [&](float gate, float size) {
        CFxReverb reverb;
        reverb.Prepare(rate);
        // Fully wet, open top, so only the tail is measured.
        const float params[6] = {size, 0.25f, 1.0f, 20000, 0.5f, gate};
        reverb.SetParams(params);
        reverb.Reset();
        Stereo s(rate * 3);
        // A burst of noise, 50 ms, the same every time.
        uint32_t seed = 12345;
        for (size_t i = 0; i < static_cast<size_t>(rate / 20); ++i) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same on every
            // machine. The upper 24 bits run from 0 to 16777215, and dividing by 8388608 and
            // taking off 1 brings them into -1 to just below 1.
            seed = seed * 1664525u + 1013904223u;
            s.left[i] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            s.right[i] = s.left[i];
        }
        RunUnit(reverb, s);
        return WindowRms(s.left, rate / 10);
    };
    // Ungated (hold 3 s): the tail sounds for a while and falls steadily.
    std::vector<double> open = tail(3.0f, 0.2f);
    EXPECT_GT(open[3], 1e-3);
    // Starts at 0.2 s, after the burst has ended, because the level may still be building before
    // that.
    for (size_t k = 2; k + 1 < open.size(); ++k) EXPECT_LT(open[k + 1], open[k]) << k;
    EXPECT_LT(open.back(), 0.05 * open[1]);
    // Gate hold 0.2 s: by 0.4 s after the burst the tail is gone.
    std::vector<double> gated = tail(0.2f, 0.2f);
    // Within the hold time the gate must not touch the sound, so this window matches the open run.
    // Once closed it gives exact zero, while the open tail can still be measured half a second in.
    EXPECT_NEAR(gated[1], open[1], 1e-6);
    EXPECT_EQ(gated[4], 0.0);
    EXPECT_EQ(gated[5], 0.0);
    EXPECT_GT(open[5], 1e-3);
    // A bigger room rings longer.
    std::vector<double> big = tail(3.0f, 0.8f);
    EXPECT_GT(big[15], 3.0 * open[15]);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReverbTail, ::testing::Values(44100, 22050));

TEST(Reverb, MixAndCutoffShapeTheWet) {
    const int rate = 44100;
    // Builds a new reverb per call, so no tail carries over from one measurement to the next.
    auto run = [&](float mix, float cutoff, double hz) {
        CFxReverb reverb;
        const float params[6] = {0.2f, 0.0f, mix, cutoff, 0.5f, 3.0f};
        reverb.SetParams(params);
        reverb.Reset();
        Stereo s = Sine(hz, 0.25f, rate, rate);
        RunUnit(reverb, s);
        return s;
    };
    // Mix 0 is the dry sound exactly.
    Stereo dry = run(0.0f, 20000, 300);
    Stereo in = Sine(300, 0.25f, rate, rate);
    // At 44100 a 300 Hz sine repeats every 147 frames. Since 97 shares no factor with 147, these
    // steps reach each point of the wave.
    for (size_t i = 0; i < in.size(); i += 97) ASSERT_FLOAT_EQ(dry.left[i], in.left[i]);
    // A low cutoff takes the treble out of the wet sound.
    double bright = Amplitude(run(1.0f, 20000, 6000).left, 22050, 44100, 6000, rate);
    double dark = Amplitude(run(1.0f, 500, 6000).left, 22050, 44100, 6000, rate);
    EXPECT_LT(dark, 0.05 * bright);
}

// ------------------------------------------------------------------ chain

TEST(ChainOff, PassesBlocksThroughUnchanged) {
    std::vector<int16_t> original = Block16(330, 20000, 4410);
    // The ends of the 16-bit range, where rescaling or clipping on the way through would show
    // first.
    original[10] = 32767;
    original[11] = -32768;
    CFxChain chain;
    std::vector<int16_t> v = original;
    RunChain(chain, v);
    EXPECT_EQ(v, original);

    // Configured but out.
    const float params[6] = {300, 5, 2, 1, 1, 1};
    chain.SetSlot(0, CFxChain::algorithmLowPass, params);
    chain.SetGeometry(CFxChain::geometry5P);
    v = original;
    RunChain(chain, v);
    EXPECT_EQ(v, original);
    EXPECT_FALSE(chain.IsOn());

    // In, the sound changes.
    chain.SetOn(true);
    v = original;
    RunChain(chain, v);
    EXPECT_NE(v, original);
}

TEST(ChainOff, TailsRingOutThenTheChainGoesQuiet) {
    CFxChain chain;
    const float params[6] = {0.05f, 0.3f, 0.5f, 0, 1, 0.125f};
    chain.SetSlot(0, CFxChain::algorithmDelay, params);
    chain.SetOn(true);
    std::vector<int16_t> burst = Block16(500, 16000, 2205);
    RunChain(chain, burst);
    chain.SetOn(false);
    // Reports the switch and not the sound: it is false at once, while echoes are still to come.
    EXPECT_FALSE(chain.IsOn());
    // Silence in: the echoes still come out.
    std::vector<int16_t> quiet(2 * 44100, 0);
    RunChain(chain, quiet);
    EXPECT_GT(Rms16(quiet, 0, 4410, 0), 100.0);
    // Long after, blocks pass untouched.
    std::vector<int16_t> later(2 * 44100 * 3, 0);
    RunChain(chain, later);
    std::vector<int16_t> original = Block16(330, 20000, 4410);
    std::vector<int16_t> v = original;
    RunChain(chain, v);
    EXPECT_EQ(v, original);
}

TEST(ChainOff, ATailLongerThanItsWindowFadesInsteadOfStopping) {
    // Two-second echoes at the highest feedback outlast the longest tail the
    // chain follows, so they are still loud when it stops following them.
    CFxChain chain;
    const float params[6] = {2.0f, 1.0f, 1.0f, 0, 1, 0.125f};
    chain.SetSlot(0, CFxChain::algorithmDelay, params);
    chain.SetMix(1.0f);
    chain.SetOn(true);
    // Two seconds of tone fill the delay once. They hold 200 whole periods, so the repeats join
    // without a step of their own.
    std::vector<int16_t> fill = Block16(100, 8000, 44100 * 2);
    RunChain(chain, fill);
    chain.SetOn(false);
    std::vector<int16_t> quiet(2 * 44100 * 40, 0);
    RunChain(chain, quiet);
    int largest = 0;
    // Stopping at once could step by the full height of the echo.
    for (size_t i = 1; i < quiet.size() / 2; ++i)
        largest = std::max(largest, std::abs(quiet[2 * i] - quiet[2 * (i - 1)]));
    // The echoes themselves step by at most 114 a frame.
    EXPECT_LT(largest, 150);
    EXPECT_GT(Rms16(quiet, 44100 * 25, 44100 * 27, 0), 500.0);
    // Loud up to 27 s and exactly silent from 35 s, so the fade ends somewhere between them.
    EXPECT_EQ(Rms16(quiet, 44100 * 35, 44100 * 40, 0), 0.0);
    // Then the chain is out for good: blocks pass untouched.
    std::vector<int16_t> original = Block16(330, 20000, 4410);
    std::vector<int16_t> v = original;
    RunChain(chain, v);
    EXPECT_EQ(v, original);
}

TEST(ChainRewiring, RapidChangesStayClickFree) {
    // Geometry and algorithms flipped faster than their fades complete, so
    // each change lands on one still under way.
    CFxChain chain;
    LowPassAt(chain, 0, 10000, 0.5f);
    LowPassAt(chain, 1, 10000, 0.5f);
    chain.SetOn(true);
    std::vector<int16_t> v = Block16(100, 8000, 44100);
    RunChain(chain, v, 0, 4410);
    // 37 frames last less than a millisecond. Geometry goes in threes and the algorithm in twos,
    // so six different combinations follow each other before the pattern repeats.
    for (size_t at = 4410, k = 0; at < 40000; at += 37, ++k) {
        chain.SetGeometry(k % 3 == 0 ? CFxChain::geometry5P : CFxChain::geometry5S);
        const float params[6] = {2000, 1, 1, 1, 1, 1};
        if (k % 2 == 0) {
            chain.SetSlot(1, CFxChain::algorithmHighPass, params);
        } else {
            LowPassAt(chain, 1, 10000, 0.5f);
        }
        // Called directly, with a block just as long as the gap between two changes.
        chain.Process(&v[2 * at], 37);
    }
    int largest = 0;
    for (size_t i = 4410; i < 40000; ++i)
        largest = std::max(largest, std::abs(v[2 * i] - v[2 * (i - 1)]));
    EXPECT_LT(largest, 300);
}

TEST(ChainOn, EmptySlotsAndDryMixPassExactly) {
    std::vector<int16_t> original = Block16(330, 30000, 4410);
    // Two ways to be switched on and still exact: mix 0 leaves out the filled slot's sound, and
    // mix 1 sends the signal through a chain with no filled slot.
    for (float mix : {0.0f, 1.0f}) {
        CFxChain chain;
        chain.SetMix(mix);
        if (mix == 0.0f) {
            const float params[6] = {200, 10, 2, 1, 1, 1};
            chain.SetSlot(2, CFxChain::algorithmHighPass, params);
        }
        chain.SetOn(true);
        std::vector<int16_t> v = original;
        RunChain(chain, v);
        EXPECT_EQ(v, original) << mix;
    }
}

TEST(ChainOn, SendAndMixSetTheWetLevel) {
    // A slot that silences everything below 5 kHz; a 200 Hz sine shows only
    // the dry part.
    auto level = [](float send, float mix) {
        CFxChain chain;
        const float params[6] = {5000, 1, 1, 1, 1, 1};
        chain.SetSlot(0, CFxChain::algorithmLowPass, params);
        chain.SetSendGain(send);
        chain.SetMix(mix);
        chain.SetOn(true);
        std::vector<int16_t> v = Block16(200, 10000, 22050);
        RunChain(chain, v);
        return Rms16(v, 11025, 22050, 0) / (10000 / std::sqrt(2.0));
    };
    // The low pass lets 200 Hz through at about unit gain, so the level is (1 - mix) + mix * send.
    // Send 0.5 with mix 0.5 gives 0.5 + 0.25 = 0.75, and with mix 0 the send has no effect.
    EXPECT_NEAR(level(1.0f, 1.0f), 1.0, 0.01);
    EXPECT_NEAR(level(0.5f, 1.0f), 0.5, 0.01);
    EXPECT_NEAR(level(0.0f, 0.0f), 1.0, 0.01);
    EXPECT_NEAR(level(0.5f, 0.5f), 0.75, 0.01);
    // Out-of-range values are clamped.
    EXPECT_NEAR(level(7.0f, 2.0f), 1.0, 0.01);
}

struct GeometryCase {
    int geometry;
    double expected;  // output level over input level
};

// Slot gains 2, 0.5, 1.5, 0.8, 1.2: series steps multiply, parallel groups
// average.
class ChainGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ChainGeometry, SeriesMultipliesParallelAverages) {
    const GeometryCase& c = GetParam();
    const float gains[5] = {2.0f, 0.5f, 1.5f, 0.8f, 1.2f};
    CFxChain chain;
    for (int slot = 0; slot < 5; ++slot) {
        // Wide open low pass: unit gain and almost no phase at 100 Hz.
        const float params[6] = {20000, 1, gains[slot], 1, 1, 1};
        chain.SetSlot(slot, CFxChain::algorithmLowPass, params);
    }
    chain.SetGeometry(c.geometry);
    EXPECT_EQ(chain.Geometry(), c.geometry);
    chain.SetOn(true);
    std::vector<int16_t> v = Block16(100, 8000, 22050);
    RunChain(chain, v);
    // Measured against a fresh input, because the chain has overwritten v. The first quarter
    // second is left out so that the switching on does not count.
    double level = Rms16(v, 11025, 22050, 0) / Rms16(Block16(100, 8000, 22050), 11025, 22050, 0);
    EXPECT_NEAR(level, c.expected, 0.01 * c.expected);
}

// The results are 1.44, 1.17, 2.24, 1.28, 1.2 and 1.725, far enough apart that a wrong wiring
// cannot pass within 1 percent. The highest makes 2.24 * 8000 = 17920, which stays inside 16 bits,
// so clipping does not disturb the measurement.
INSTANTIATE_TEST_SUITE_P(Geometries, ChainGeometry,
                         ::testing::Values(GeometryCase{0, 2.0 * 0.5 * 1.5 * 0.8 * 1.2},
                                           GeometryCase{1, 2.0 * 0.5 * (1.5 + 0.8 + 1.2) / 3},
                                           GeometryCase{2, 2.0 * (0.5 + 1.5 + 0.8) / 3 * 1.2},
                                           GeometryCase{3, (2.0 + 0.5 + 1.5) / 3 * 0.8 * 1.2},
                                           GeometryCase{4, (2.0 + 0.5 + 1.5 + 0.8 + 1.2) / 5},
                                           GeometryCase{5,
                                                        (2.0 + 0.5) / 2 * (1.5 + 0.8) / 2 * 1.2}));

TEST(ChainGeometryEmpty, EmptySlotsDropOutOfAParallelGroup) {
    // Only slot 3 in a five-way parallel group: its sound alone, not diluted.
    CFxChain chain;
    const float params[6] = {20000, 1, 0.5f, 1, 1, 1};
    chain.SetSlot(3, CFxChain::algorithmLowPass, params);
    chain.SetGeometry(CFxChain::geometry5P);
    chain.SetOn(true);
    std::vector<int16_t> v = Block16(100, 8000, 22050);
    RunChain(chain, v);
    // The average runs over the filled slots, so the level is 0.5 / 1 and not 0.5 / 5 = 0.1.
    EXPECT_NEAR(Rms16(v, 11025, 22050, 0) / (8000 / std::sqrt(2.0)), 0.5, 0.01);
    // An unknown algorithm is an empty slot.
    chain.SetSlot(3, 99, params);
    EXPECT_EQ(chain.SlotAlgorithm(3), CFxChain::algorithmNone);
    v = Block16(100, 8000, 22050);
    RunChain(chain, v);
    EXPECT_NEAR(Rms16(v, 11025, 22050, 0) / (8000 / std::sqrt(2.0)), 1.0, 0.01);
}

// A change applied halfway through a steady 100 Hz sine.
struct ClickCase {
    const char* what;
    // Plain function pointers are enough, and the lambdas in the table must therefore capture
    // nothing.
    void (*before)(CFxChain&);
    void (*change)(CFxChain&);
};

class ChainClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ChainClick, SuddenChangeMakesNoStep) {
    const ClickCase& c = GetParam();
    CFxChain chain;
    c.before(chain);
    std::vector<int16_t> v = Block16(100, 8000, 44100);
    RunChain(chain, v, 0, 22050);
    c.change(chain);
    // Goes on in the same buffer, so the first frame after the change directly follows the last
    // one before it.
    RunChain(chain, v, 22050);
    // The sine itself moves at most 2 pi 100 / 44100 * 8000 = 114 a frame;
    // every change here moves the level by thousands, which as a jump would
    // step by that much.
    int largest = 0;
    // Covers 500 frames before the change and 8000 after it, about 0.18 s, in which the fade can
    // show a step.
    for (size_t i = 22050 - 500; i < 22050 + 8000; ++i)
        largest = std::max(largest, std::abs(v[2 * i] - v[2 * (i - 1)]));
    // The limit also has to admit the sine itself after the change: at gain 2 it moves by 2 * 114
    // = 228 a frame.
    EXPECT_LT(largest, 300) << c.what;
    // And the change did take effect.
    EXPECT_GT(std::fabs(Rms16(v, 33075, 44100, 0) - Rms16(v, 11025, 22050, 0)), 1000) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChainClick,
    ::testing::Values(ClickCase{"gain",
                                [](CFxChain& ch) {
                                    LowPassAt(ch, 0, 10000, 0.2f);
                                    ch.SetOn(true);
                                },
                                [](CFxChain& ch) { LowPassAt(ch, 0, 10000, 2.0f); }},
                      ClickCase{"cutoff",
                                [](CFxChain& ch) {
                                    LowPassAt(ch, 0, 10000, 1.0f);
                                    ch.SetOn(true);
                                },
                                [](CFxChain& ch) { LowPassAt(ch, 0, 40, 1.0f); }},
                      ClickCase{"switch on", [](CFxChain& ch) { LowPassAt(ch, 0, 10000, 0.1f); },
                                [](CFxChain& ch) { ch.SetOn(true); }},
                      ClickCase{"switch off",
                                [](CFxChain& ch) {
                                    LowPassAt(ch, 0, 10000, 0.1f);
                                    ch.SetOn(true);
                                },
                                [](CFxChain& ch) { ch.SetOn(false); }},
                      ClickCase{"send", [](CFxChain& ch) { ch.SetOn(true); },
                                [](CFxChain& ch) { ch.SetSendGain(0.1f); }},
                      ClickCase{"mix",
                                [](CFxChain& ch) {
                                    LowPassAt(ch, 0, 10000, 0.1f);
                                    ch.SetOn(true);
                                    ch.SetMix(0.0f);
                                },
                                [](CFxChain& ch) { ch.SetMix(1.0f); }},
                      ClickCase{"algorithm",
                                [](CFxChain& ch) {
                                    LowPassAt(ch, 0, 10000, 1.0f);
                                    ch.SetOn(true);
                                },
                                [](CFxChain& ch) {
                                    const float params[6] = {2000, 1, 1, 1, 1, 1};
                                    ch.SetSlot(0, CFxChain::algorithmHighPass, params);
                                }},
                      ClickCase{
                          "empty a slot",
                          [](CFxChain& ch) {
                              LowPassAt(ch, 0, 10000, 0.2f);
                              ch.SetOn(true);
                          },
                          [](CFxChain& ch) { ch.SetSlot(0, CFxChain::algorithmNone, nullptr); }},
                      ClickCase{"geometry",
                                [](CFxChain& ch) {
                                    LowPassAt(ch, 0, 10000, 0.5f);
                                    LowPassAt(ch, 1, 10000, 0.5f);
                                    ch.SetOn(true);
                                },
                                [](CFxChain& ch) { ch.SetGeometry(CFxChain::geometry5P); }}));

// A busy chain with every algorithm and changes on the way.
void BusyChain(CFxChain& chain) {
    const float lowPass[6] = {3000, 8, 1.2f, 1, 1, 1};
    const float flange[6] = {0.003f, 0.7f, 2.0f, 0.6f, 1, 1};
    const float distortion[6] = {6, 0.5f, 0.3f, 1, 1, 1};
    // The fourth value is 1, so the echo time is the sixth, 0.0625 s, and not the first.
    const float delay[6] = {0.03f, 0.7f, 0.6f, 1, 1, 0.0625f};
    const float reverb[6] = {0.3f, 0.4f, 0.5f, 8000, 0.7f, 0.5f};
    chain.SetSlot(0, CFxChain::algorithmLowPass, lowPass);
    chain.SetSlot(1, CFxChain::algorithmFlange, flange);
    chain.SetSlot(2, CFxChain::algorithmDistortion, distortion);
    chain.SetSlot(3, CFxChain::algorithmDelay, delay);
    chain.SetSlot(4, CFxChain::algorithmReverb, reverb);
    chain.SetGeometry(CFxChain::geometry2P2P1S);
    chain.SetSendGain(0.8f);
    // Below 1, so that the dry sound stays in the output next to the wet one.
    chain.SetMix(0.7f);
    chain.SetOn(true);
}

// Input: a swept tone with bursts, so every part of the chain has work.
std::vector<int16_t> BusyInput(size_t frames) {
    std::vector<int16_t> v(2 * frames);
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        // Adding up the phase keeps the wave continuous while its frequency climbs from 100 to
        // 3100 Hz. Computing it from i alone would bend the sweep.
        phase += 2 * pi * (100.0 + 3000.0 * i / frames) / 44100;
        // Sound for 5000 frames, then silence for 10000, so that both attacks and tails occur.
        double burst = (i / 5000) % 3 == 0 ? 1.0 : 0.0;
        v[2 * i] = static_cast<int16_t>(20000 * burst * std::sin(phase));
        v[2 * i + 1] = static_cast<int16_t>(12000 * burst * std::cos(1.3 * phase));
    }
    return v;
}

// Changes on the way through, on frames that are whole 64-frame blocks.
constexpr size_t changeFrames[] = {19200, 28800, 38400, 48000, 54400};

// Acts on an exact match, so the caller must start a block on each of these frames; a block that
// ran across one would skip its change.
void BusyChanges(CFxChain& chain, size_t at) {
    if (at == changeFrames[0]) {
        const float lowPass[6] = {400, 2, 1.0f, 1, 1, 1};
        chain.SetSlot(0, CFxChain::algorithmLowPass, lowPass);
        chain.SetGeometry(CFxChain::geometry1S3P1S);
    }
    if (at == changeFrames[1]) chain.SetSlot(2, CFxChain::algorithmBandPass, nullptr);
    // Off for 9600 frames, about 0.22 s, so the chain may be switched on again while its tails
    // still ring.
    if (at == changeFrames[2]) chain.SetOn(false);
    if (at == changeFrames[3]) chain.SetOn(true);
    if (at == changeFrames[4]) chain.SetMix(0.2f);
}

// Runs the busy chain with blocks of the given sizes in turn, never across a
// change.
std::vector<int16_t> BusyRun(const std::vector<int>& sizes, size_t frames) {
    std::vector<int16_t> v = BusyInput(frames);
    CFxChain chain;
    BusyChain(chain);
    size_t at = 0;
    for (size_t k = 0; at < frames; ++k) {
        BusyChanges(chain, at);
        size_t next = frames;
        for (size_t change : changeFrames)
            if (change > at) next = std::min(next, change);
        // Takes the next size in turn but stops at the nearest change. From frame 19000 a size of
        // 250 is cut to 200, and the following block starts at 19200. Sizes must be above zero, or
        // the loop would not advance.
        size_t n = std::min<size_t>(sizes[k % sizes.size()], next - at);
        chain.Process(&v[2 * at], static_cast<int>(n));
        at += n;
    }
    return v;
}

TEST(ChainStreaming, OddSizedBlocksGiveTheSameOutput) {
    const size_t frames = 70000;
    std::vector<int16_t> whole = BusyRun({64}, frames);
    // Sizes below, at and above 64 put the block edges at odd places, so whatever the chain
    // carries from call to call must not depend on them.
    std::vector<int16_t> cut = BusyRun({1, 7, 13, 64, 100, 3, 250, 31}, frames);
    ASSERT_EQ(whole.size(), cut.size());
    size_t firstDifference = whole.size();
    // Finds the first differing sample, so a failure reports one index and not two whole
    // recordings.
    for (size_t i = 0; i < whole.size(); ++i)
        if (whole[i] != cut[i]) {
            firstDifference = i;
            break;
        }
    EXPECT_EQ(firstDifference, whole.size());
    // Rules out that the runs agree merely because the chain passed the input through.
    EXPECT_NE(whole, BusyInput(frames));
}

TEST(ChainStreaming, SilenceForAMinuteStaysFiniteAndDiesAway) {
    // Every unit after a loud burst, with the longest feedback, then silence.
    CFxUnit* units[] = {new CFxFilter(CFxFilter::lowPass),
                        new CFxFilter(CFxFilter::bandPass),
                        new CFxFilter(CFxFilter::highPass),
                        new CFxFlange,
                        new CFxDistortion,
                        new CFxDelay,
                        new CFxReverb};
    // One row for each unit, in the order of the array above, so a unit added there needs its row
    // at the same place.
    const float loudest[7][6] = {{100, 40, 4, 1, 1, 1},       {100, 40, 4, 1, 1, 1},
                                 {100, 40, 4, 1, 1, 1},       {0.1f, 1, 5, 1, 1, 1},
                                 {50, 2, 1, 1, 1, 1},         {0.2f, 1, 1, 0, 1, 1},
                                 {1.0f, 0.0f, 1, 20000, 1, 3}};
    for (int u = 0; u < 7; ++u) {
        CFxUnit& unit = *units[u];
        unit.SetParams(loudest[u]);
        unit.Reset();
        Stereo burst = Sine(440, 0.9f, 4410, 44100);
        RunUnit(unit, burst);
        Stereo quiet(44100);
        float last = 0.0f;
        for (int second = 0; second < 60; ++second) {
            // The unit leaves its output in this buffer, so it is cleared before each second;
            // otherwise the tail would be fed back in as input.
            std::fill(quiet.left.begin(), quiet.left.end(), 0.0f);
            std::fill(quiet.right.begin(), quiet.right.end(), 0.0f);
            RunUnit(unit, quiet);
            for (size_t i = 0; i < quiet.size(); ++i) {
                ASSERT_TRUE(std::isfinite(quiet.left[i])) << unit.Descriptor().name;
                // A feedback loop fed with silence shrinks towards subnormal numbers, and
                // arithmetic on those is very slow on many processors.
                ASSERT_NE(std::fpclassify(quiet.left[i]), FP_SUBNORMAL) << unit.Descriptor().name;
                ASSERT_NE(std::fpclassify(quiet.right[i]), FP_SUBNORMAL) << unit.Descriptor().name;
            }
            // Overwritten each second, so the check after the loop sees the sixtieth.
            last = static_cast<float>(Rms(quiet.left, 0, quiet.size()));
        }
        // 60 s is past every tail here, and the declared tail agrees.
        EXPECT_LT(last, 1e-5f) << unit.Descriptor().name;
        EXPECT_LT(unit.TailSeconds(), 60.0f) << unit.Descriptor().name;
        delete units[u];
    }
}

TEST(ChainSaturation, LoudOutputClipsInsteadOfWrapping) {
    CFxChain chain;
    LowPassAt(chain, 0, 20000, 4.0f);
    chain.SetOn(true);
    // 30000 * 4 = 120000 is far outside 16 bits. A wrapping conversion would come out with the
    // wrong sign on many frames, while clipping holds at the two ends.
    std::vector<int16_t> v = Block16(100, 30000, 44100);
    RunChain(chain, v);
    int top = 0, bottom = 0;
    for (size_t i = 22050; i < 44100; ++i) {
        top = std::max<int>(top, v[2 * i]);
        bottom = std::min<int>(bottom, v[2 * i]);
        // No wrap: the sign follows the input's.
        double x = std::sin(2.0 * pi * 100 * i / 44100);
        // The filter delays the wave a little, so close to a zero crossing the signs may differ
        // and those frames are left out.
        if (std::fabs(x) > 0.2) {
            ASSERT_EQ(v[2 * i] > 0, x > 0) << i;
        }
    }
    EXPECT_EQ(top, 32767);
    EXPECT_EQ(bottom, -32768);
}

TEST(ChainSettings, BadValuesAreRefused) {
    CFxChain chain;
    const float params[6] = {NAN, INFINITY, -5, 1, 1, 1};
    chain.SetSlot(-1, CFxChain::algorithmLowPass, params);
    chain.SetSlot(5, CFxChain::algorithmLowPass, params);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(chain.SlotAlgorithm(slot), CFxChain::algorithmNone);
    // Bad numbers do not keep a valid slot empty: the algorithm goes in, with values the chain can
    // use.
    chain.SetSlot(0, CFxChain::algorithmLowPass, params);
    EXPECT_EQ(chain.SlotAlgorithm(0), CFxChain::algorithmLowPass);
    chain.SetGeometry(6);
    chain.SetGeometry(-1);
    EXPECT_EQ(chain.Geometry(), 0);
    chain.SetSendGain(NAN);
    chain.SetMix(NAN);
    chain.SetOn(true);
    std::vector<int16_t> v = Block16(100, 8000, 22050);
    // A missing buffer and a count of zero or less must do nothing.
    chain.Process(nullptr, 64);
    chain.Process(v.data(), 0);
    chain.Process(v.data(), -5);
    RunChain(chain, v);
    // Gain 0 (clamped from -5) silences the slot once the switch has settled.
    EXPECT_EQ(Rms16(v, 17640, 22050, 0), 0.0);
}

TEST(ChainSettings, InitClearsEverything) {
    CFxChain chain;
    BusyChain(chain);
    std::vector<int16_t> v = BusyInput(10000);
    // Loads the delay and the reverb with sound that Init then has to remove.
    RunChain(chain, v);
    chain.Init();
    EXPECT_FALSE(chain.IsOn());
    EXPECT_EQ(chain.Geometry(), 0);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(chain.SlotAlgorithm(slot), CFxChain::algorithmNone);
    // A delay put back after Init starts from silence: no old echoes.
    const float delay[6] = {0.05f, 0.5f, 1.0f, 0, 1, 0.125f};
    chain.SetSlot(0, CFxChain::algorithmDelay, delay);
    chain.SetOn(true);
    std::vector<int16_t> quiet(2 * 22050, 0);
    RunChain(chain, quiet);
    EXPECT_EQ(Rms16(quiet, 0, 22050, 0), 0.0);
}

TEST(ChainSettings, PresetsAndRates) {
    CFxChain chain;
    EXPECT_EQ(chain.CurrentPreset(), -1);
    // Returns 1 for numbers from 0 up to presetCount - 1 and 0 outside them. SetPreset passes over
    // a bad number and keeps the preset chosen before.
    EXPECT_EQ(chain.InitPreset(0), 1);
    EXPECT_EQ(chain.InitPreset(11), 1);
    EXPECT_EQ(chain.InitPreset(-1), 0);
    EXPECT_EQ(chain.InitPreset(CFxChain::presetCount), 0);
    chain.SetPreset(3);
    EXPECT_EQ(chain.CurrentPreset(), 3);
    chain.SetPreset(99);
    EXPECT_EQ(chain.CurrentPreset(), 3);

    // At 22050 Hz the same delay in seconds is half the frames.
    chain.Prepare(22050);
    EXPECT_EQ(chain.SampleRate(), 22050);
    const float delay[6] = {0.02f, 0, 1.0f, 0, 1, 0.125f};
    chain.SetSlot(0, CFxChain::algorithmDelay, delay);
    chain.SetOn(true);
    // Let the switch settle, then one click.
    std::vector<int16_t> settle(2 * 11025, 0);
    RunChain(chain, settle);
    std::vector<int16_t> v(2 * 1000, 0);
    v[0] = 10000;
    // Given as one call, longer than the 64 frames used elsewhere. 0.02 s at 22050 is 441 frames,
    // and at gain 1 without feedback the echo repeats the click's exact value there, with zero on
    // both sides.
    chain.Process(v.data(), 1000);
    EXPECT_EQ(v[0], 10000);
    EXPECT_EQ(v[2 * 440], 0);
    EXPECT_EQ(v[2 * 441], 10000);
    EXPECT_EQ(v[2 * 442], 0);
}

}  // namespace
}  // namespace korvan
