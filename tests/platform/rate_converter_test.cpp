/*
 * Checks CRateConverter by what comes out of it: interleaved stereo frames go in through Push, are
 * drained through Pull, and the collected output is measured. At equal rates the samples are
 * compared for equality; at differing rates a sine is judged by its pitch, its level and its frame
 * count. The same tone goes through two converters with different push and pull sizes, which must
 * agree exactly.
 */
#include "platform/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace korvan {
namespace {

// A stereo sine of `hz` at `rate`, the right side at half the left's level.
std::vector<float> Sine(double hz, int rate, size_t frames) {
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float v = float(0.5 * std::sin(2 * M_PI * hz * double(i) / rate));
        out[2 * i] = v;
        out[2 * i + 1] = 0.5f * v;
    }
    return out;
}

// Converts all of `input` in pushes of `pushFrames`, pulling `pullFrames`
// at a time.
std::vector<float> Convert(CRateConverter& c, const std::vector<float>& input, size_t pushFrames,
                           size_t pullFrames) {
    std::vector<float> out, pulled(pullFrames * 2);
    size_t at = 0;
    const size_t frames = input.size() / 2;
    while (at < frames) {
        // Push is offered no more than Room() allows and returns the frames it took, so `at` moves
        // on by what was really accepted. Draining until Pull gives 0 comes before the next push;
        // frames still held at the end are not fetched, so the output can be slightly short.
        at += c.Push(input.data() + 2 * at, std::min(pushFrames, std::min(frames - at, c.Room())));
        for (size_t got; (got = c.Pull(pulled.data(), pullFrames)) > 0;)
            out.insert(out.end(), pulled.begin(), pulled.begin() + long(got * 2));
    }
    return out;
}

double Rms(const std::vector<float>& v, int side, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[2 * i + side]) * v[2 * i + side];
    return std::sqrt(sum / double(to - from));
}

double Frequency(const std::vector<float>& v, int side, int rate) {
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = 1; i < v.size() / 2; ++i) {
        const float a = v[2 * (i - 1) + side], b = v[2 * i + side];
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++cycles;
        }
    }
    return cycles * rate / (last - first);
}

// At equal rates every frame comes through unchanged.
TEST(RateConverter, EqualRatesPassEveryFrameUnchanged) {
    std::vector<float> input(2 * 1000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(std::sin(0.37 * double(i)) * 0.8);
    CRateConverter c;
    c.Prepare(44100, 44100, 2, 300);
    const std::vector<float> out = Convert(c, input, 97, 61);
    ASSERT_GE(out.size(), input.size() - 2 * 2);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], input[i]) << i;
}

struct RateCase {
    int from, to;
    double hz;
    double levelDb;  // largest level change allowed
};

class RateConverterRates : public ::testing::TestWithParam<RateCase> {};

// A tone keeps its pitch and, well below the lower rate's band edge, its
// level; how the input is split does not change the output.
TEST_P(RateConverterRates, ToneKeepsPitchAndLevelInAnySplit) {
    const RateCase& r = GetParam();
    const std::vector<float> input = Sine(r.hz, r.from, size_t(r.from));
    CRateConverter whole, split;
    whole.Prepare(r.from, r.to, 2, size_t(r.from));
    split.Prepare(r.from, r.to, 2, 512);
    const std::vector<float> a = Convert(whole, input, input.size() / 2, size_t(r.to) * 2);
    const std::vector<float> b = Convert(split, input, 301, 67);
    ASSERT_EQ(a, b);
    const size_t expected = size_t(double(r.to));
    ASSERT_NEAR(double(a.size() / 2), double(expected), 4.0);
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        EXPECT_NEAR(Frequency(a, side, r.to), r.hz, r.hz * 1e-5);
        // A sine's RMS is its peak over the square root of 2, and the right side was made at half
        // level. The 100 frames left out at either end keep edge effects out of the average.
        const double want = (side == 0 ? 0.5 : 0.25) / std::sqrt(2.0);
        const double got = Rms(a, side, 100, a.size() / 2 - 100);
        EXPECT_LT(std::abs(20 * std::log10(got / want)), r.levelDb) << got << " vs " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RateConverterRates,
    ::testing::Values(RateCase{44100, 48000, 1000, 0.01}, RateCase{44100, 48000, 5000, 0.1},
                      RateCase{22050, 48000, 1000, 0.05}, RateCase{48000, 44100, 1000, 0.01},
                      RateCase{44100, 96000, 1000, 0.01}, RateCase{44100, 32000, 1000, 0.02}),
    [](const auto& info) {
        // The tone belongs in the name because two cases share 44100 to 48000, and test names must
        // differ.
        return std::to_string(info.param.from) + "_to_" + std::to_string(info.param.to) + "_" +
               std::to_string(int(info.param.hz)) + "hz";
    });

}  // namespace
}  // namespace korvan
