// Runs one offline routine over a WAV file and writes the result as a WAV
// file, so that its time can be set beside other programs that also read
// and write files (bench/offline_vs_peers.sh, bench/stretch_quality.sh).
//
//   bench_offline_tool speed IN OUT RATIO     resample to RATIO x the rate, keep the rate
//                                             (the pitch shift: 0.5 is an octave up)
//   bench_offline_tool rate IN OUT HZ         resample to HZ and write at HZ (streamed)
//   bench_offline_tool stretch IN OUT FACTOR  time stretcher, length x FACTOR
//   bench_offline_tool vocoder IN OUT FACTOR [WINDOW]  phase vocoder, length x FACTOR
//   bench_offline_tool reverb IN OUT [FIRST_DELAY FEEDBACK MIX CUTOFF_HZ COUNT]
//                                             defaults are the Reverb effect's: 0.3 s, 0.9,
//                                             0.5, 10000 Hz, 5 sections (3-second tail)
//
// Prints the wall time of the whole run (open, read, process, write) to
// standard error; exits 0 on success, 1 on a usage error, 2 on a failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/phase_vocoder.h"
#include "Engine/audio/resampler.h"
#include "Engine/audio/reverb_effect.h"
#include "Engine/audio/routine_io.h"
#include "Engine/audio/time_stretch.h"

namespace {

using namespace korvan;

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_offline_tool speed|rate|stretch|vocoder|reverb IN.wav OUT.wav "
                 "[values]\n");
    return 1;
}

double Arg(int argc, char** argv, int index, double fallback) {
    if (index >= argc) return fallback;
    char* end = nullptr;
    const double v = std::strtod(argv[index], &end);
    return end && *end == '\0' ? v : fallback;
}

// The resampler over every channel; `ratio` is new rate / old rate.
int Resample(CAudioObject* in, CAudioObject* out, double ratio) {
    return RunRoutine(
        in, out,
        [&](const CRoutineInput&, std::span<const int32_t> values, std::vector<int32_t>& result) {
            CResampler resampler(ratio, 1);
            result.reserve(size_t(CResampler::OutputFrames(values.size(), ratio)));
            resampler.Process(values.data(), values.size(), result);
            resampler.Flush(result);
            return int(routineSuccess);
        });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string routine = argv[1];
    const auto start = std::chrono::steady_clock::now();
    if (!SoundLibraryReady()) {
        std::fprintf(stderr, "the sound library cannot start\n");
        return 2;
    }
    CAudioObject* in = AudioObjectCreateFileIn(argv[2]);
    if (!in || AudioObjectError(in) != 0) {
        std::fprintf(stderr, "cannot read %s (error %d)\n", argv[2], in ? AudioObjectError(in) : 2);
        if (in) AudioObjectClose(in);
        return 2;
    }
    CSoundInfo format = in->format;
    if (routine == "rate") {
        const double hz = Arg(argc, argv, 4, 0);
        if (!(hz > 0)) return Usage();
        format.rate = float(hz);
    }
    CAudioObject* out = AudioObjectCreateFileOut(format, argv[3], fileTypeWav);
    if (!out || AudioObjectError(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        AudioObjectClose(in);
        if (out) AudioObjectClose(out);
        return 2;
    }

    int code = -1;
    if (routine == "speed") {
        code = Resample(in, out, Arg(argc, argv, 4, 1.0));
    } else if (routine == "rate") {
        // The product's own rate conversion: the copy streams block by block.
        code = AudioObjectCopy(in, out);
    } else if (routine == "stretch") {
        code = AudioObjectTimeStretch(in, out, Arg(argc, argv, 4, 1.0));
    } else if (routine == "vocoder") {
        code = AudioObjectPhaseVocoder(in, out, Arg(argc, argv, 4, 1.0), 1.0,
                                       int(Arg(argc, argv, 5, 2048)));
    } else if (routine == "reverb") {
        code = AudioObjectReverb(in, out, int(Arg(argc, argv, 8, 5)), Arg(argc, argv, 4, 0.3), 0.78,
                                 Arg(argc, argv, 6, 0.5), Arg(argc, argv, 5, 0.9), 1.0,
                                 Arg(argc, argv, 7, 10000));
    }
    AudioObjectClose(in);
    const int closed = AudioObjectClose(out);
    if (code == -1) {
        std::remove(argv[3]);
        return Usage();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s: %.1f ms\n", routine.c_str(), ms);
    if (code != 0 || closed != 0) {
        std::fprintf(stderr, "%s failed with code %d\n", routine.c_str(), code ? code : closed);
        return 2;
    }
    return 0;
}
