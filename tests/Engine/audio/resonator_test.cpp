#include "Engine/audio/resonator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

// Steady-state gain of a tone through the resonator (working range in and out).
double ToneGain(int type, double centre, double q, double gain, double toneHz) {
    CResonator r;
    r.SetCoefficients(type, centre / kRate, q, gain);
    const std::vector<int32_t> in = Working(Sine(toneHz, kRate, 0.25, 22050));
    std::vector<int32_t> out(in.size());
    r.Process(in.data(), out.data(), in.size());
    return Rms(out, 11025, 22050) / Rms(in, 11025, 22050);
}

TEST(Resonator, BandPassPeaksAtItsCentre) {
    // Of tones around the centre, the one at the centre passes loudest, and
    // an octave away passes far less.
    for (double centre : {300.0, 1000.0, 4000.0}) {
        const double atCentre = ToneGain(resonatorBandPass, centre, 8, 1.0, centre);
        for (double ratio : {0.8, 0.9, 0.95, 1.05, 1.1, 1.25})
            EXPECT_LT(ToneGain(resonatorBandPass, centre, 8, 1.0, centre * ratio), atCentre)
                << centre << " x " << ratio;
        EXPECT_LT(ToneGain(resonatorBandPass, centre, 8, 1.0, centre / 2), atCentre / 4) << centre;
        EXPECT_LT(ToneGain(resonatorBandPass, centre, 8, 1.0, centre * 2), atCentre / 4) << centre;
    }
}

TEST(Resonator, LowAndHighPassEnds) {
    struct Case {
        int type;
        double toneHz;
        double expected, tolerance;
    };
    // Cutoff 1 kHz, Q 0.7: far pass band at the gain, far stop band well down.
    const Case cases[] = {
        {resonatorLowPass, 50, 1.5, 0.02},  // gain 1.5 at low frequencies
        {resonatorLowPass, 12000, 0.0, 0.03},
        {resonatorHighPass, 15000, 1.5, 0.2},  // the pass band reaches the gain near Nyquist
        {resonatorHighPass, 50, 0.0, 0.01},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ToneGain(c.type, 1000, 0.7, 1.5, c.toneHz), c.expected, c.tolerance)
            << c.type << " at " << c.toneHz;
}

TEST(Resonator, UnknownTypeIsSilentAndZeroQDoesNotBlowUp) {
    CResonator r;
    r.SetCoefficients(3, 0.02, 1, 1);
    EXPECT_EQ(r.Process(1000000), 0);
    r.SetCoefficients(resonatorBandPass, 0.02, 0, 1);
    for (int i = 0; i < 100; ++i) EXPECT_LT(std::abs(r.Process(1000000)), 2000000);
}

TEST(Resonator, OutputsAreRoundedHalfUp) {
    // Low pass with r = 0 (Q 0): y = gain * x, rounded by adding 0.5 and truncating.
    CResonator r;
    r.SetCoefficients(resonatorLowPass, 0.1, 0, 0.5);
    EXPECT_EQ(r.Process(3), 2);    // 1.5 -> 2
    EXPECT_EQ(r.Process(-3), -1);  // -1.5 + 0.5 truncates to -1
}

TEST(Resonator, BlocksGiveTheSameOutput) {
    const std::vector<int32_t> in = Working(Noise(20000, 0.5));
    CResonator whole;
    whole.SetCoefficients(resonatorBandPass, 0.05, 4, 1);
    std::vector<int32_t> once(in.size());
    whole.Process(in.data(), once.data(), in.size());
    CResonator blocks;
    blocks.SetCoefficients(resonatorBandPass, 0.05, 4, 1);
    EXPECT_EQ(
        InBlocks(in, [&](const int32_t* i, int32_t* o, size_t n) { blocks.Process(i, o, n); }),
        once);
}

TEST(FilterRoutine, FiltersWithinTheCeilingAndKeepsLength) {
    const std::vector<int32_t> in = Sine(1000, kRate, 0.9, 4410);
    std::vector<int32_t> out;
    // Gain 2 at the centre would pass full scale; the limiter holds it.
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectFilter(s, d, resonatorBandPass, 1000, 8, 2.0);
                  },
                  out),
              0);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_LE(Peak(out), 8388607 << 8);
    EXPECT_GT(Peak(out, 2000), (8388607 << 8) / 2);
}

TEST(FilterRoutine, ObjectCodes) {
    const std::vector<int32_t> pcm = Sine(100, kRate, 0.5, 100);
    const CSoundInfo format = MakeSoundInfo(kRate, -1, kStyleSignedLinear, 1);
    CAudioObject* in = AudioObjectCreateMemIn(format, pcm.data(), pcm.size());
    CAudioObject* out = AudioObjectCreateMemOut(format, nullptr, 0);
    CAudioObject* noRate = AudioObjectCreateMemIn(MakeSoundInfo(0, -1, 2, 1), pcm.data(), 100);
    struct Case {
        CAudioObject* source;
        CAudioObject* destination;
        int code;
    };
    const Case cases[] = {
        {in, nullptr, 8}, {nullptr, out, 4}, {out, out, 4}, {in, in, 4}, {noRate, out, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioObjectFilter(c.source, c.destination, 0, 500, 1, 1), c.code);
    EXPECT_EQ(out->valueCount, 0u);  // nothing written by a failed call
    EXPECT_EQ(AudioObjectFilter(in, out, 0, 500, 1, 1), 0);
    EXPECT_EQ(out->valueCount, 100u);
    AudioObjectClose(in);
    AudioObjectClose(out);
    AudioObjectClose(noRate);
}

TEST(FilterRoutine, StereoChannelsAreFilteredApart) {
    // Left a tone, right silence: the right stays silent.
    const std::vector<int32_t> tone = Sine(500, kRate, 0.5, 2000);
    std::vector<int32_t> in;
    for (int32_t v : tone) {
        in.push_back(v);
        in.push_back(0);
    }
    std::vector<int32_t> out;
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 2,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectFilter(s, d, resonatorLowPass, 2000, 1, 1);
                  },
                  out),
              0);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 1; i < out.size(); i += 2) ASSERT_EQ(out[i], 0) << i;
    EXPECT_GT(Peak(out), 1 << 29);
}

}  // namespace
}  // namespace korvan
