#include "Engine/audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "sound_test_files.h"

namespace korvan {
namespace {

std::vector<int32_t> Resample(const std::vector<int32_t>& in, int channels, double ratio) {
    CResampler resampler(ratio, channels);
    std::vector<int32_t> out;
    resampler.Process(in.data(), in.size() / size_t(channels), out);
    resampler.Flush(out);
    return out;
}

std::vector<int32_t> SineValues(double hz, double rate, double level, size_t frames) {
    std::vector<int32_t> v;
    for (size_t n = 0; n < frames; ++n)
        v.push_back(int32_t(std::lround(level * 2147483647.0 *
                                        std::sin(2 * std::numbers::pi * hz * double(n) / rate))));
    return v;
}

std::vector<double> Scaled(const std::vector<int32_t>& v) {
    std::vector<double> x;
    for (int32_t s : v) x.push_back(s / 2147483648.0);
    return x;
}

TEST(Resampler, TableShape) {
    const std::vector<double>& wing = CResampler::Table();
    EXPECT_EQ(CResampler::kTableEntries, 1201);
    ASSERT_EQ(wing.size(), 602u);  // entries 600..1200 of the full table and a zero guard
    EXPECT_NEAR(wing[0], 1.0, 1e-12);
    double whole = wing[0];
    for (int k = 1; k <= 5; ++k) {
        whole += 2 * wing[size_t(120 * k)];
        EXPECT_NEAR(wing[size_t(120 * k)], 0.0, 1e-12) << k;  // zero crossings
    }
    EXPECT_NEAR(whole, 1.0, 1e-12);
    EXPECT_LT(wing[60], 1.0);
    EXPECT_LT(wing[180], 0.0);  // first side lobe
    EXPECT_EQ(wing[601], 0.0);
}

TEST(Resampler, LengthRule) {
    struct Case {
        uint64_t in;
        double ratio;
        uint64_t out;
    };
    const Case cases[] = {
        {0, 2.0, 0},
        {1, 2.0, 2},
        {100, 2.0, 200},
        {101, 0.5, 51},
        {100, 0.5, 50},
        {1, 0.25, 1},
        {3, 3.0, 9},
        {44100, 48000.0 / 44100, 48000},
        // The step rounds to 8559804 units, a shade short of 44100 / 48000's,
        // so one more output position falls inside the input.
        {48000, 44100.0 / 48000, 44101},
        {11025, 4.0, 44100},
        // Likewise 1426634 units for 8000 / 44100.
        {8000, 44100.0 / 8000, 44101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CResampler::OutputFrames(c.in, c.ratio), c.out) << c.in << " x " << c.ratio;
        std::vector<int32_t> in(c.in * 2, 1 << 24);
        EXPECT_EQ(Resample(in, 2, c.ratio).size(), 2 * c.out) << c.in << " x " << c.ratio;
    }
}

// Unity gain: a pass-band tone keeps its level. 0.1 dB covers the Kaiser
// filter's pass-band ripple and the linear reading between table entries; a
// missing gain correction on widening is 6 dB or more.
TEST(Resampler, UnityGainInThePassBand) {
    struct Case {
        double from, to, hz;
    };
    const Case cases[] = {{22050, 44100, 2000}, {8000, 44100, 1000},  {44100, 22050, 3000},
                          {48000, 44100, 5000}, {96000, 44100, 4000}, {44100, 48000, 7000},
                          {11025, 44100, 2500}};
    for (const Case& c : cases) {
        const auto in = SineValues(c.hz, c.from, 0.5, size_t(c.from / 4));
        const auto out = Resample(in, 1, c.to / c.from);
        const test::SineFit fit = test::FitSine(Scaled(out), c.hz, c.to, 200);
        const double gainDb = 20 * std::log10(fit.amplitude / 0.5);
        EXPECT_NEAR(gainDb, 0.0, 0.1) << c.from << " -> " << c.to;
        EXPECT_NEAR(fit.frequency, c.hz, c.hz * 1e-3) << c.from << " -> " << c.to;
        EXPECT_GT(fit.snrDb, 60) << c.from << " -> " << c.to;
    }
}

TEST(Resampler, SilenceAndDcStayExact) {
    const std::vector<int32_t> zeros(1000, 0);
    for (int32_t v : Resample(zeros, 1, 0.37)) ASSERT_EQ(v, 0);
    const std::vector<int32_t> dc(4000, 1 << 28);
    const auto out = Resample(dc, 1, 2.0);
    for (size_t j = 100; j + 100 < out.size(); ++j) ASSERT_NEAR(out[j], 1 << 28, (1 << 28) * 1e-3);
}

// A tone above the new Nyquist rate must not fold back into the band. The
// cutoff sits at the new Nyquist rate and five zero crossings give a
// transition band about a fifth of it wide on each side, so a tone at 1.5
// times the new Nyquist is well into the stop band; the Kaiser window at
// beta 6.8 keeps its side lobes near -70 dB, and 55 dB leaves room for the
// linear reading between table entries.
TEST(Resampler, AttenuatesAboveTheNewNyquist) {
    struct Case {
        double from, to, hz;
    };
    const Case cases[] = {{44100, 22050, 16537.5},
                          {48000, 22050, 16537.5},
                          {96000, 44100, 33075},
                          {44100, 8000, 6000}};
    for (const Case& c : cases) {
        const auto in = SineValues(c.hz, c.from, 0.5, size_t(c.from / 2));
        const auto out = Resample(in, 1, c.to / c.from);
        double energy = 0;
        for (size_t j = 400; j + 400 < out.size(); ++j) energy += double(out[j]) * out[j];
        const double rms = std::sqrt(energy / double(out.size() - 800)) / 2147483648.0;
        const double attenuationDb = 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
        EXPECT_LT(attenuationDb, -55) << c.from << " -> " << c.to << " at " << c.hz;
    }
}

// Images of an up-sampled tone (mirrored about the old Nyquist rate) stay
// down too; the tones sit below the transition band, which starts near 80 %
// of the old Nyquist rate.
TEST(Resampler, AttenuatesImagesWhenGoingUp) {
    struct Case {
        double from, to, hz;
    };
    const Case cases[] = {{22050, 44100, 5000}, {8000, 44100, 2000}, {11025, 48000, 3000}};
    for (const Case& c : cases) {
        const auto in = SineValues(c.hz, c.from, 0.5, size_t(c.from / 2));
        const auto out = Scaled(Resample(in, 1, c.to / c.from));
        const test::SineFit tone = test::FitSine(out, c.hz, c.to, 400);
        const test::SineFit image = test::FitSine(out, c.from - c.hz, c.to, 400);
        EXPECT_NEAR(20 * std::log10(tone.amplitude / 0.5), 0.0, 0.1) << c.from << " -> " << c.to;
        EXPECT_LT(20 * std::log10(image.amplitude / 0.5), -55) << c.from << " -> " << c.to;
    }
}

TEST(Resampler, BlocksGiveTheSameOutputAsOneCall) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> noise(-(1 << 30), 1 << 30);
    std::vector<int32_t> stereo(2 * 9001);
    for (auto& v : stereo) v = noise(random);
    const size_t blocks[] = {1, 7, 13, 0, 1000, 3, 4097, 2};
    for (double ratio : {2.0, 0.5, 44100.0 / 48000, 44100.0 / 8000, 0.3}) {
        const std::vector<int32_t> whole = Resample(stereo, 2, ratio);
        CResampler resampler(ratio, 2);
        std::vector<int32_t> pieces;
        size_t at = 0;
        for (size_t b = 0; at < 9001; ++b) {
            const size_t n = std::min(blocks[b % 8], size_t(9001) - at);
            resampler.Process(stereo.data() + 2 * at, n, pieces);
            at += n;
        }
        resampler.Flush(pieces);
        EXPECT_EQ(pieces, whole) << ratio;
        // Flushed, it starts over: a second signal gives the same output again.
        std::vector<int32_t> again;
        resampler.Process(stereo.data(), 9001, again);
        resampler.Flush(again);
        EXPECT_EQ(again, whole) << ratio;
    }
}

TEST(Resampler, ChannelsStaySeparate) {
    std::vector<int32_t> stereo;
    const auto left = SineValues(1000, 22050, 0.5, 5000);
    for (int32_t v : left) {
        stereo.push_back(v);
        stereo.push_back(0);
    }
    const auto out = Resample(stereo, 2, 2.0);
    std::vector<int32_t> mono = Resample(left, 1, 2.0);
    ASSERT_EQ(out.size(), 2 * mono.size());
    for (size_t j = 0; j < mono.size(); ++j) {
        ASSERT_EQ(out[2 * j], mono[j]) << j;
        ASSERT_EQ(out[2 * j + 1], 0) << j;
    }
}

TEST(Resampler, FullScaleOvershootClips) {
    // A full-scale square wave rings above full scale after filtering.
    std::vector<int32_t> square;
    for (int n = 0; n < 2000; ++n) square.push_back((n / 20) % 2 ? INT32_MIN : INT32_MAX);
    const auto out = Resample(square, 1, 3.0);
    bool clipped = false;
    for (int32_t v : out) clipped |= v == INT32_MAX || v == INT32_MIN;
    EXPECT_TRUE(clipped);
}

}  // namespace
}  // namespace korvan
