// Mixing speed of 32 voices at pitch steps that are not the sample's own
// speed, as times real time at 44100 Hz ("realtime" counter), on the
// vectorised path (the widest kernel that runs), each kernel, and the plain
// path, with the effect chain off and on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/fx_chain.h"
#include "platform/mixer.h"

namespace korvan {
namespace {

constexpr int kVoices = 32;
constexpr int kBlocksPerIteration = 64;

const std::vector<int16_t>& Source() {
    static const std::vector<int16_t> source = [] {
        std::vector<int16_t> out(44100 * 20);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220 * i / 44100.0) +
                                          3000 * std::sin(2 * M_PI * 1330 * i / 44100.0));
        return out;
    }();
    return source;
}

// Keeps all 32 voices sounding, each at its own step between about 0.6 and
// 1.9 times the own speed.
void TopUpVoices() {
    static int next = 0;
    const std::vector<int16_t>& source = Source();
    while (MixerActiveVoices() < kVoices) {
        MixerPlayRequest r;
        int v = next++ % kVoices;
        r.start = source.data() + v * 1001;
        r.frameCount = static_cast<uint32_t>(source.size() / 2);
        r.frameCountAgain = r.frameCount;
        r.pitchStep = static_cast<uint32_t>(40009 + v * 2719);
        r.volumeLevel = static_cast<int16_t>(-2048 * 3 - v * 37);
        r.panLevel = static_cast<int16_t>((v % 9 - 4) * 1500);
        if (MixerPlaySample(&r, 1) == 0) break;
    }
}

void MixVoices(benchmark::State& state, bool vectorised, bool chainOn,
               MixKernel kernel = BestMixKernel()) {
    MixerClose();
    MixerOpen(kVoices, 44100);
    if (vectorised)
        MixerUseKernel(kernel);
    else
        MixerDisableMMX();
    MixerInitRealTimeDSP();
    if (chainOn) {
        // Reverb: size, surface, mix, cutoff, diffusion, gate.
        MixerSetRealTimeDSP(0, CFxChain::algorithmReverb, 0.8f, 0.4f, 0.5f, 8000.0f, 0.7f, 2.0f);
        // Delay: 250 ms, feedback, gain, milliseconds, sixteenth.
        MixerSetRealTimeDSP(1, CFxChain::algorithmDelay, 0.25f, 0.5f, 0.6f, 0.0f, 0.125f, 0.0f);
        MixerSetProcessingGeometry(CFxChain::geometry5S);
        MixerSetFXGain(1.0f);
        MixerSetFXMix(0.5f);
        MixerSetDSPOn();
    } else {
        MixerSetDSPOff();
    }
    alignas(16) int16_t block[kMixerBlockFrames * 2];
    for (auto _ : state) {
        TopUpVoices();
        for (int b = 0; b < kBlocksPerIteration; ++b) {
            MixerSynthesizeBlock(block);
            MixerProcessBuffer(block);
        }
        benchmark::DoNotOptimize(block);
    }
    const double seconds =
        static_cast<double>(state.iterations()) * kBlocksPerIteration * kMixerBlockFrames / 44100.0;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    MixerDestroyAll();
    MixerClose();
}

void BM_Mix32Voices_Vectorised_ChainOff(benchmark::State& state) {
    MixVoices(state, true, false);
}
void BM_Mix32Voices_Plain_ChainOff(benchmark::State& state) {
    MixVoices(state, false, false);
}
void BM_Mix32Voices_Vectorised_ReverbDelay(benchmark::State& state) {
    MixVoices(state, true, true);
}
void BM_Mix32Voices_Plain_ReverbDelay(benchmark::State& state) {
    MixVoices(state, false, true);
}

// Each kernel on its own, with the chain off ("skipped" where it does not run).
void BM_Mix32Voices_Kernel_ChainOff(benchmark::State& state) {
    const MixKernel kernel = static_cast<MixKernel>(state.range(0));
    state.SetLabel(MixKernelName(kernel));
    if (!MixKernelRuns(kernel)) {
        state.SkipWithError("the kernel does not run here");
        return;
    }
    MixVoices(state, true, false, kernel);
}

BENCHMARK(BM_Mix32Voices_Vectorised_ChainOff);
BENCHMARK(BM_Mix32Voices_Kernel_ChainOff)
    ->Arg(int(MixKernel::plain))
    ->Arg(int(MixKernel::sse2))
    ->Arg(int(MixKernel::sse41))
    ->Arg(int(MixKernel::avx2));
BENCHMARK(BM_Mix32Voices_Plain_ChainOff);
BENCHMARK(BM_Mix32Voices_Vectorised_ReverbDelay);
BENCHMARK(BM_Mix32Voices_Plain_ReverbDelay);

}  // namespace
}  // namespace korvan

BENCHMARK_MAIN();
