/*
 * Tests the phase vocoder, which changes a sound's length without its pitch or its pitch without
 * its length. Prepare checks the arguments and derives window and hops, and Process then turns the
 * whole input into an output whose length was fixed beforehand. The tests cover that derivation,
 * then the frequency and level of processed tones, use from several threads, and the routine that
 * works on audio objects.
 */
#include "Engine/audio/phase_vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

// Runs a whole signal through a fresh vocoder. OutputBytes works on bytes, so the 16-bit frame
// count is doubled going in and halved coming out. EXPECT is used since ASSERT cannot return from
// a function that has a result.
std::vector<int32_t> Vocode(const std::vector<int32_t>& in, double time, double pitch, int size) {
    CPhaseVocoder vocoder;
    const size_t frames = CPhaseVocoder::OutputBytes(2 * in.size(), time) / 2;
    EXPECT_EQ(vocoder.Prepare(kRate, time, pitch, size, in.size(), frames), 0);
    std::vector<int32_t> out(frames);
    vocoder.Process(in.data(), out.data());
    return out;
}

TEST(PhaseVocoder, HopsAndWindows) {
    struct Case {
        double time, pitch;
        int size;
        int window, analysisHop, synthesisHop;
    };
    // The window is size / 2 - 1 and the larger hop is size / 16. The other hop is that value
    // divided by the stretch or shift and truncated: at 16384 points and time 1.25, 1024 / 1.25 =
    // 819.2 gives 819; at 2048 points and pitch 1.5, 128 / 1.5 gives 85. Ratios below 1 shrink the
    // synthesis hop instead.
    const Case cases[] = {
        {2.0, 1.0, 2048, 1023, 64, 128}, {1.0, 1.0, 2048, 1023, 128, 128},
        {0.5, 1.0, 2048, 1023, 128, 64}, {1.25, 1.0, 16384, 8191, 819, 1024},
        {1.0, 1.5, 2048, 1023, 85, 128}, {1.0, 0.5, 2048, 1023, 128, 64},
        {1.5, 1.0, 32, 15, 1, 2},
    };
    for (const Case& c : cases) {
        CPhaseVocoder vocoder;
        ASSERT_EQ(vocoder.Prepare(kRate, c.time, c.pitch, c.size, 1000, 1000), 0) << c.size;
        EXPECT_EQ(vocoder.AnalysisWindow(), c.window) << c.time << " " << c.pitch << " " << c.size;
        EXPECT_EQ(vocoder.AnalysisHop(), c.analysisHop) << c.time << " " << c.pitch;
        EXPECT_EQ(vocoder.SynthesisHop(), c.synthesisHop) << c.time << " " << c.pitch;
    }
    CPhaseVocoder shift;
    ASSERT_EQ(shift.Prepare(kRate, 1.0, 1.5, 2048, 1000, 1000), 0);
    EXPECT_EQ(shift.SynthesisSize(), 1366);  // 2048 / 1.5 to the nearest even number
}

TEST(PhaseVocoder, BadArguments) {
    struct Case {
        double time, pitch;
        int size;
    };
    // Time 2.0 and pitch 1.5 are each accepted alone, but not together. Size 1000 is not a power
    // of two, and 8 is refused although it is one. With time 1e6 the analysis hop, 128 / 1e6,
    // truncates to 0, and the input would never advance.
    const Case cases[] = {
        {2.0, 1.5, 2048}, {0.0, 1.0, 2048}, {1.0, -1.0, 2048}, {1.5, 1.0, 1000},
        {1.5, 1.0, 8},    {1.5, 1.0, 0},    {1e6, 1.0, 2048}};  // the hop comes out 0
    for (const Case& c : cases) {
        CPhaseVocoder vocoder;
        EXPECT_EQ(vocoder.Prepare(kRate, c.time, c.pitch, c.size, 1000, 1000), 4)
            << c.time << " " << c.pitch << " " << c.size;
    }
}

TEST(PhaseVocoder, OutputBytes) {
    EXPECT_EQ(CPhaseVocoder::OutputBytes(88200, 2.0), 176400u);
    EXPECT_EQ(CPhaseVocoder::OutputBytes(1001, 0.5), 501u);  // trunc(500.5 + 0.5)
    EXPECT_EQ(CPhaseVocoder::OutputBytes(1000, 1.0), 1000u);
}

// The stretch keeps the tone within a bin (fs / N = 21.5 Hz at 2048 points)
// and its level within 10 %.
TEST(PhaseVocoder, TimeScaleKeepsThePitch) {
    const std::vector<int32_t> in = To16Bit(Sine(440, kRate, 0.5, 44100));
    struct Case {
        double time;
        int size;
    };
    for (const Case c : {Case{2.0, 2048}, Case{0.5, 2048}, Case{1.25, 16384}, Case{0.8, 1024}}) {
        const std::vector<int32_t> out = Vocode(in, c.time, 1.0, c.size);
        ASSERT_EQ(out.size(), size_t(44100 * c.time + 0.5)) << c.time;
        // Measuring 8000 frames either side of the middle keeps clear of the ends; even the
        // shortest output, 22050 frames at time 0.5, has room for it.
        const size_t mid = out.size() / 2;
        EXPECT_NEAR(ToneFrequency(out, kRate, mid - 8000, mid + 8000), 440, kRate / c.size)
            << c.time;
        EXPECT_NEAR(Rms(out, mid - 8000, mid + 8000) / Rms(in, 10000, 30000), 1.0, 0.1) << c.time;
    }
}

TEST(PhaseVocoder, PitchShiftMovesTheToneAndKeepsTheLength) {
    const std::vector<int32_t> in = To16Bit(Sine(440, kRate, 0.5, 44100));
    // The last ratio is 2^(1/12), one equal-tempered semitone.
    for (double pitch : {1.5, 0.75, 1.059463094}) {
        const std::vector<int32_t> out = Vocode(in, 1.0, pitch, 2048);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_NEAR(ToneFrequency(out, kRate, 14000, 30000), 440 * pitch, kRate / 2048) << pitch;
        EXPECT_GT(Rms(out, 14000, 30000), 0.2) << pitch;
    }
}

TEST(PhaseVocoder, PreparedVocodersRunOnAnyThread) {
    // Plans are made on this thread; executing them on two others at once
    // gives what one run here gives.
    const std::vector<int32_t> in = To16Bit(Noise(30000, 0.5));
    const std::vector<int32_t> expected = Vocode(in, 1.5, 1.0, 2048);
    // Each thread has its own vocoder and output; they share just the input, which is only read.
    // Both are prepared before either thread starts.
    CPhaseVocoder a, b;
    ASSERT_EQ(a.Prepare(kRate, 1.5, 1.0, 2048, in.size(), expected.size()), 0);
    ASSERT_EQ(b.Prepare(kRate, 1.5, 1.0, 2048, in.size(), expected.size()), 0);
    std::vector<int32_t> outA(expected.size()), outB(expected.size());
    std::thread ta([&] { a.Process(in.data(), outA.data()); });
    std::thread tb([&] { b.Process(in.data(), outB.data()); });
    // The threads hold references to locals, so both must finish before the outputs are compared
    // or go out of scope.
    ta.join();
    tb.join();
    EXPECT_EQ(outA, expected);
    EXPECT_EQ(outB, expected);
}

TEST(PhaseVocoder, Routine) {
    const std::vector<int32_t> in = To16Bit(Sine(440, kRate, 0.5, 22050));
    std::vector<int32_t> out;
    ASSERT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectPhaseVocoder(s, d, 2.0, 1.0, 2048);
                  },
                  out, 2),
              0);
    EXPECT_EQ(out.size(), 44100u);
    // Changing time and pitch together is refused here as well, with the same code 4 that Prepare
    // gives.
    EXPECT_EQ(RunOverMemory(
                  in, kRate, 1,
                  [](CAudioObject* s, CAudioObject* d) {
                      return AudioObjectPhaseVocoder(s, d, 2.0, 2.0, 2048);
                  },
                  out, 2),
              4);
    // A fixed destination that is too small reports the object's own code.
    const CSoundInfo format = MakeSoundInfo(kRate, 2, kStyleSignedLinear, 1);
    // The destination holds 200 bytes, or 100 samples, while doubling 22050 samples needs 88200
    // bytes. The expected code 2 comes from the failed write and differs from the 4 for bad
    // arguments.
    std::vector<int16_t> pcm(22050, 1000), small(100);
    CAudioObject* source = AudioObjectCreateMemIn(format, pcm.data(), pcm.size());
    CAudioObject* destination = AudioObjectCreateMemOut(format, small.data(), 200);
    // EXPECT rather than ASSERT, so that a failure still reaches the two closes below; these are
    // raw pointers with no owner to close them.
    EXPECT_EQ(AudioObjectPhaseVocoder(source, destination, 2.0, 1.0, 2048), 2);
    AudioObjectClose(source);
    AudioObjectClose(destination);
}

}  // namespace
}  // namespace korvan
