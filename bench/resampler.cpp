// Resampler throughput in input frames per second, for the conversions the
// sample loader meets. bench/resampler_vs_sox.sh times the sox program's
// rate effect on the same signal for comparison.
#include "Engine/audio/resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<int32_t> Tone(size_t frames, int channels) {
    std::vector<int32_t> v;
    for (size_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            v.push_back(int32_t(1e9 * std::sin(2 * std::numbers::pi * 0.0123 * double(n + c))));
    return v;
}

void BM_Resample(benchmark::State& state) {
    const double from = double(state.range(0)), to = double(state.range(1));
    const int channels = int(state.range(2));
    const size_t frames = size_t(from) * 10;  // ten seconds
    const std::vector<int32_t> in = Tone(frames, channels);
    std::vector<int32_t> out;
    for (auto _ : state) {
        korvan::CResampler resampler(to / from, channels);
        out.clear();
        resampler.Process(in.data(), frames, out);
        resampler.Flush(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Resample)
    ->Args({22050, 44100, 1})
    ->Args({22050, 44100, 2})
    ->Args({48000, 44100, 1})
    ->Args({96000, 44100, 1})
    ->Args({8000, 44100, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
