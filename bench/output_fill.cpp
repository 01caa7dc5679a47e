// Output latency and underruns of the audio output under the studio's own
// timing, at the High, Med. and Low performance sets. The disk audio driver
// plays the queue in real time into a file; the loop below stands in for the
// main loop: an idle step about every millisecond runs the song update's
// fills (Fill, Fill, then FillMax of the display refresh), and now and then
// the step stalls for 5 to 20 ms as picture drawing does.
//
// Measured per set:
// - note latency: the queued audio after the update's two fills, in ms: a
//   note started by this step's tick is mixed behind it (the device's own
//   buffer not counted);
// - cushion: the queued audio after the refresh's largest fill, which has to
//   last through the drawing that follows;
// - dry checks: idle steps that found the queue empty before filling;
// - guard blocks: blocks the mixer's underrun guard mixed because the fills
//   came late (stalls, or the process held up by the system);
// - longest gap: the longest time between two idle steps' fills, stalls and
//   any hold-up of the process by the system included;
// - underruns: runs of silence in what the device played. Every voice plays
//   a loop that never crosses zero, so a silent frame between the first and
//   the last sound can only be the device's padding of an empty queue.
//
// A plain program rather than a Google Benchmark one: each set is one long
// run against the wall clock.
//
// The disk driver sleeps whole milliseconds per device buffer, so it plays a
// little faster than real time; the table shows its speed ("played xrt").
// --device-delay MS sets that sleep (SDL_DISKAUDIODELAY) to bracket it; the
// value is for 44.1 kHz and doubled at 22.05 kHz, where the same device
// buffer lasts twice as long.
//
//   bench_output_fill [--seconds N] [--set high|med|low|all] [--driver 0|2]
//                     [--device-delay MS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Engine/performance.h"
#include "platform/audio_output.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"

namespace korvan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVoices = 4;
constexpr int kOwnSpeedStep = 65535;
constexpr int kLoopFrames = 22050;  // half a second at 44.1 kHz
constexpr int kIdleSleepUs = 1000;
constexpr int kStallMinMs = 5, kStallMaxMs = 20;
constexpr int kStallGapMinMs = 50, kStallGapMaxMs = 150;

struct Options {
    double seconds = 60;
    std::vector<int> sets{0, 1, 2};
    int driver = kMixerTypeDefault;
    int deviceDelayMs = 0;  // 0: the driver's own
};

struct Result {
    const char* name = "";
    int rate = 0;
    int fill = 0, normal = 0, most = 0;
    long idleSteps = 0;
    long stalls = 0;
    long blocksQueued = 0;
    double noteMeanMs = 0, noteMaxMs = 0;  // after the update's two fills
    double cushionMeanMs = 0;              // after the refresh's largest fill
    double minBeforeMs = 0;                // lowest level found before filling
    double longestGapMs = 0;               // longest time between two steps' fills
    long dryChecks = 0;
    int64_t guardBlocks = 0;  // during the run, the tail not counted
    long underruns = 0;
    double silentMs = 0;
    double playedRealTime = 0;  // device speed: frames played / rate / wall time
    bool ok = false;
    std::string error;
};

// One loop for all voices, laid end to end for the whole run so that a voice
// plays it over and over without a restart: two tones over an offset, always
// above zero.
std::vector<int16_t> LoopedSource(double seconds) {
    // The fastest voice reads 1.3 frames per output frame, and the output at
    // 22050 Hz steps twice as far.
    const size_t frames = static_cast<size_t>((seconds + 5) * 44100 * 2.7);
    std::vector<int16_t> loop(kLoopFrames);
    for (int i = 0; i < kLoopFrames; ++i) {
        // Whole numbers of periods in the loop, so the seam is smooth.
        double t = static_cast<double>(i) / kLoopFrames;
        loop[i] = static_cast<int16_t>(9000 + 4000 * std::sin(2 * M_PI * 110 * t) +
                                       2500 * std::sin(2 * M_PI * 347 * t));
    }
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i) out[i] = loop[i % kLoopFrames];
    return out;
}

void StartVoices(const std::vector<int16_t>& source) {
    static const double steps[kVoices] = {1.0, 0.75, 1.25, 1.3};
    for (int v = 0; v < kVoices; ++v) {
        MixerPlayRequest r;
        r.start = source.data() + v * 1237;
        r.frameCount = static_cast<uint32_t>(source.size() - v * 1237);
        r.frameCountAgain = r.frameCount;
        r.pitchStep = static_cast<uint32_t>(kOwnSpeedStep * steps[v]);
        r.volumeLevel = static_cast<int16_t>(-2048 * 2);
        r.panLevel = 0;
        MixerPlaySample(&r, 1);
    }
}

double QueuedMs(int rate) {
    return MixerQueuedFrames() * 1000.0 / rate;
}

void BusyWait(Clock::duration d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
    }
}

// Silent runs between the first and the last sounding frame of the played
// file; frames are 16-bit stereo.
void CountSilence(const std::string& path, int rate, Result& result, double wallSeconds) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const size_t frames = bytes.size() / 4;
    std::vector<int16_t> samples(frames * 2);
    std::memcpy(samples.data(), bytes.data(), frames * 4);
    auto silent = [&](size_t f) { return samples[2 * f] == 0 && samples[2 * f + 1] == 0; };
    size_t first = 0;
    while (first < frames && silent(first)) ++first;
    size_t last = frames;
    while (last > first && silent(last - 1)) --last;
    long runs = 0, silentFrames = 0;
    bool inRun = false;
    for (size_t f = first; f < last; ++f) {
        if (silent(f)) {
            ++silentFrames;
            if (!inRun) ++runs;
            inRun = true;
        } else {
            inRun = false;
        }
    }
    result.underruns = runs;
    result.silentMs = silentFrames * 1000.0 / rate;
    result.playedRealTime = wallSeconds > 0 ? frames / static_cast<double>(rate) / wallSeconds : 0;
}

Result RunSet(int set, const Options& options, const std::vector<int16_t>& source) {
    static const char* const names[] = {"High", "Med.", "Low"};
    Result result;
    result.name = names[set];

    CPerformance perf;
    if (set == 0) perf.SetHigh();
    if (set == 1) perf.SetMedium();
    if (set == 2) perf.SetLow();
    perf.audioDriver = static_cast<int16_t>(options.driver);
    perf.Apply();
    const CProcessSettings& settings = GetProcessSettings();
    result.rate = settings.use44k ? 44100 : 22050;
    result.fill = settings.latencyFill;
    result.normal = settings.latencyNormal;
    result.most = settings.latencyMax;

    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("korvan_output_fill_" + std::to_string(::getpid()) + "_" + std::to_string(set) + ".raw"))
            .string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    if (options.deviceDelayMs > 0) {
        const int delay = options.deviceDelayMs * (result.rate == 44100 ? 1 : 2);
        setenv("SDL_DISKAUDIODELAY", std::to_string(delay).c_str(), 1);
    }

    MixerOpen(settings.maxVoices, result.rate);
    if (MixerError() > 256) {
        result.error = "MixerOpen failed: " + std::to_string(MixerError());
        return result;
    }
    if (settings.mmxEnabled)
        MixerEnableMMX();
    else
        MixerDisableMMX();

    int32_t outputOpen = 0, driverIsWave = 0, driverIsAsio = 0, lastFillTime = 0;
    CAudioOutput output(outputOpen, driverIsWave, driverIsAsio, lastFillTime);
    output.SetDriver(settings.audioDriver);
    StartVoices(source);
    const auto opened = Clock::now();
    if (output.OpenOutput() != 1) {
        result.error = "OpenOutput failed";
        MixerClose();
        return result;
    }
    std::mt19937 random(12345 + set);
    std::uniform_int_distribution<int> stallMs(kStallMinMs, kStallMaxMs);
    std::uniform_int_distribution<int> stallGapMs(kStallGapMinMs, kStallGapMaxMs);
    auto nextStall = opened + std::chrono::milliseconds(stallGapMs(random));
    const auto end = opened + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(options.seconds));
    double noteSumMs = 0, cushionSumMs = 0;
    double minBefore = 1e9;
    bool filledOnce = false;
    bool wasDry = false;
    auto lastFill = Clock::now();
    while (Clock::now() < end) {
        const double before = QueuedMs(result.rate);
        if (filledOnce) {
            minBefore = std::min(minBefore, before);
            const bool dry = before == 0;
            if (dry && !wasDry) ++result.dryChecks;
            wasDry = dry;
        }
        // The song update fills twice, then the display refresh fills to the
        // largest amount before anything is drawn.
        const auto fillTime = Clock::now();
        if (filledOnce)
            result.longestGapMs =
                std::max(result.longestGapMs,
                         std::chrono::duration<double, std::milli>(fillTime - lastFill).count());
        lastFill = fillTime;
        result.blocksQueued += output.Fill();
        result.blocksQueued += output.Fill();
        const double note = QueuedMs(result.rate);
        result.blocksQueued += output.FillMax();
        filledOnce = true;
        cushionSumMs += QueuedMs(result.rate);
        noteSumMs += note;
        result.noteMaxMs = std::max(result.noteMaxMs, note);
        ++result.idleSteps;

        const auto now = Clock::now();
        if (now >= nextStall) {
            BusyWait(std::chrono::milliseconds(stallMs(random)));
            ++result.stalls;
            nextStall = Clock::now() + std::chrono::milliseconds(stallGapMs(random));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(kIdleSleepUs));
        }
    }
    result.guardBlocks = MixerGuardBlocks();
    // Let the device play what is queued, so the file ends with sound.
    const double tailMs = QueuedMs(result.rate) + 50;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(tailMs));
    const double wall = std::chrono::duration<double>(Clock::now() - opened).count();
    // A failed fill closes the output and says so.
    const bool stayedOpen = outputOpen == 1;
    output.CloseOutput();
    MixerStopSample(0, 0);
    MixerClose();

    if (result.idleSteps > 0) {
        result.noteMeanMs = noteSumMs / result.idleSteps;
        result.cushionMeanMs = cushionSumMs / result.idleSteps;
    }
    result.minBeforeMs = minBefore < 1e9 ? minBefore : 0;
    CountSilence(path, result.rate, result, wall);
    std::filesystem::remove(path);
    result.ok = stayedOpen;
    if (!stayedOpen) result.error = "the output closed during the run";
    return result;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
            if (!(options.seconds > 0)) return false;
        } else if (arg == "--set" && i + 1 < argc) {
            std::string set = argv[++i];
            if (set == "high")
                options.sets = {0};
            else if (set == "med")
                options.sets = {1};
            else if (set == "low")
                options.sets = {2};
            else if (set == "all")
                options.sets = {0, 1, 2};
            else
                return false;
        } else if (arg == "--driver" && i + 1 < argc) {
            options.driver = std::atoi(argv[++i]);
            if (options.driver != kMixerTypeDefault && options.driver != kMixerTypeLowLatency)
                return false;
        } else if (arg == "--device-delay" && i + 1 < argc) {
            options.deviceDelayMs = std::atoi(argv[++i]);
            if (options.deviceDelayMs <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace korvan

int main(int argc, char** argv) {
    using namespace korvan;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--seconds N] [--set high|med|low|all] [--driver 0|2] "
                     "[--device-delay MS]\n",
                     argv[0]);
        return 2;
    }
    const std::vector<int16_t> source = LoopedSource(options.seconds);
    std::printf(
        "output fill: %.0f s per set, disk driver (delay %s), driver type %d, %d voices, idle "
        "step every %d us, stalls of %d-%d ms every %d-%d ms\n",
        options.seconds,
        options.deviceDelayMs > 0 ? std::to_string(options.deviceDelayMs).c_str() : "own",
        options.driver, kVoices, kIdleSleepUs, kStallMinMs, kStallMaxMs, kStallGapMinMs,
        kStallGapMaxMs);
    std::vector<Result> results;
    for (int set : options.sets) {
        results.push_back(RunSet(set, options, source));
        const Result& r = results.back();
        if (!r.ok) std::fprintf(stderr, "%s: %s\n", r.name, r.error.c_str());
        std::fflush(stdout);
    }
    std::printf("%-5s %6s %12s %8s %7s %9s %7s %10s %9s %11s %10s %5s %9s %10s %10s %9s\n", "set",
                "rate", "fill/nrm/max", "steps", "stalls", "blocks", "guard", "note mean",
                "note max", "cushion ms", "low ms", "dry", "underrun", "silent ms", "played xrt",
                "gap ms");
    int status = 0;
    for (const Result& r : results) {
        if (!r.ok) {
            std::printf("%-5s failed: %s\n", r.name, r.error.c_str());
            status = 1;
            continue;
        }
        char latencies[32];
        std::snprintf(latencies, sizeof(latencies), "%d/%d/%d", r.fill, r.normal, r.most);
        std::printf(
            "%-5s %6d %12s %8ld %7ld %9ld %7lld %10.2f %9.2f %11.2f %10.2f %5ld %9ld %10.2f "
            "%10.4f %9.2f\n",
            r.name, r.rate, latencies, r.idleSteps, r.stalls, r.blocksQueued,
            static_cast<long long>(r.guardBlocks), r.noteMeanMs, r.noteMaxMs, r.cushionMeanMs,
            r.minBeforeMs, r.dryChecks, r.underruns, r.silentMs, r.playedRealTime, r.longestGapMs);
    }
    return status;
}
