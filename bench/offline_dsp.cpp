// Offline routine speed in times real time on ten seconds of 44.1 kHz mono:
// the time stretcher, the phase vocoder's time scale and pitch shift, and the
// pitch shift the track effects use (resampler, then the stretcher to win the
// length back). bench/offline_vs_sox.sh times the sox program's tempo and
// pitch effects on the same signal for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Engine/audio/phase_vocoder.h"
#include "Engine/audio/resampler.h"
#include "Engine/audio/reverb_effect.h"
#include "Engine/audio/time_stretch.h"

namespace {

constexpr double kRate = 44100;
constexpr double kSeconds = 10;

// A chord with a slow tremolo, 16-bit values in the 32-bit form.
const std::vector<int32_t>& Signal() {
    static const std::vector<int32_t> signal = [] {
        std::vector<int32_t> v(size_t(kRate * kSeconds));
        for (size_t n = 0; n < v.size(); ++n) {
            const double t = double(n) / kRate;
            double x = 0;
            for (double hz : {220.0, 277.2, 329.6, 440.0})
                x += std::sin(2 * std::numbers::pi * hz * t);
            x *= 0.2 * (0.75 + 0.25 * std::sin(2 * std::numbers::pi * 3 * t));
            v[n] = int32_t(std::lround(x * 32767)) * 65536;
        }
        return v;
    }();
    return signal;
}

void RealTime(benchmark::State& state) {
    state.counters["x realtime"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TimeStretch(benchmark::State& state) {
    const double factor = double(state.range(0)) / 100;
    const std::vector<int32_t>& in = Signal();
    std::vector<int32_t> out;
    for (auto _ : state) {
        korvan::CTimeStretcher stretcher;
        stretcher.Prepare(kRate, factor, 2, in.size());
        out.resize(stretcher.OutputValues());
        stretcher.Process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    RealTime(state);
}
BENCHMARK(BM_TimeStretch)->Arg(125)->Arg(80)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PhaseVocoderTime(benchmark::State& state) {
    const double factor = double(state.range(0)) / 100;
    const int size = int(state.range(1));
    const std::vector<int32_t>& in = Signal();
    const size_t frames = korvan::CPhaseVocoder::OutputBytes(2 * in.size(), factor) / 2;
    std::vector<int32_t> out(frames);
    for (auto _ : state) {
        korvan::CPhaseVocoder vocoder;
        vocoder.Prepare(kRate, factor, 1.0, size, in.size(), frames);
        vocoder.Process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    RealTime(state);
}
BENCHMARK(BM_PhaseVocoderTime)
    ->Args({125, 2048})
    ->Args({125, 16384})
    ->Args({80, 2048})
    ->Unit(benchmark::kMillisecond);

// Up three half steps (300 cents) on the phase vocoder.
void BM_PhaseVocoderPitch(benchmark::State& state) {
    const std::vector<int32_t>& in = Signal();
    std::vector<int32_t> out(in.size());
    const double pitch = std::pow(2.0, 3.0 / 12);
    for (auto _ : state) {
        korvan::CPhaseVocoder vocoder;
        vocoder.Prepare(kRate, 1.0, pitch, int(state.range(0)), in.size(), in.size());
        vocoder.Process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    RealTime(state);
}
BENCHMARK(BM_PhaseVocoderPitch)->Arg(2048)->Unit(benchmark::kMillisecond);

// Up three half steps the way the pitch-shift effect does it with time
// correction: resample by r, then stretch by 1 / r.
void BM_PitchShiftWithTimeCorrection(benchmark::State& state) {
    const std::vector<int32_t>& in = Signal();
    const double r = std::pow(1.059463094, -3);
    std::vector<int32_t> resampled, out;
    for (auto _ : state) {
        korvan::CResampler resampler(r, 1);
        resampled.clear();
        resampler.Process(in.data(), in.size(), resampled);
        resampler.Flush(resampled);
        korvan::CTimeStretcher stretcher;
        stretcher.Prepare(kRate, 1 / r, 2, resampled.size());
        out.resize(stretcher.OutputValues());
        stretcher.Process(resampled.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    RealTime(state);
}
BENCHMARK(BM_PitchShiftWithTimeCorrection)->Unit(benchmark::kMillisecond);

void BM_Reverb(benchmark::State& state) {
    const std::vector<int32_t>& in = Signal();
    korvan::CReverbEffect::Settings settings;
    settings.count = 5;
    settings.firstDelaySeconds = 0.3;
    settings.feedback = 0.9;
    settings.cutoffHz = 10000;
    std::vector<int32_t> out;
    for (auto _ : state) {
        korvan::CReverbEffect reverb;
        reverb.Prepare(kRate, settings, in.size());
        out.resize(reverb.OutputFrames());
        reverb.Process(in.data(), out.data(), in.size());
        reverb.Tail(out.data() + in.size(), reverb.TailFrames());
        benchmark::DoNotOptimize(out.data());
    }
    RealTime(state);
}
BENCHMARK(BM_Reverb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
