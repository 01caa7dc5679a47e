/*
 * Mixes a signal with delayed copies of itself whose delays are swept by oscillators, which gives
 * both the flanger and the chorus. A line is created once for a sample rate; each run then
 * configures the voices, clears the line and processes the signal. The delayed voices share one
 * line, into which the input and their feedback are written.
 */
#include "Engine/audio/mod_delay.h"

#include <algorithm>
#include <cmath>

#include "Engine/audio/routine_io.h"

namespace korvan {

namespace {
// The longest line anyone asks for is a fraction of a second; this only
// keeps a hostile value from sizing a line of gigabytes.
constexpr double kMaxLineFrames = 1 << 26;
}  // namespace

int CModulatedDelay::CreateLine(double rate, double lineDepth, double delay) {
    // Leaves room for the delay stretched by the depth, plus one frame: 44,100 Hz, 0.01 s and
    // depth 1 give 883 frames. A delay of 0 still gets a line of one frame.
    const double frames = rate * delay * (lineDepth + 1) + 1;
    if (!(rate > 0) || !(delay >= 0) || !(lineDepth >= 0) || !(frames < kMaxLineFrames))
        return routineWrongKind;
    try {
        line.assign(size_t(frames), 0);
    } catch (const std::bad_alloc&) {
        return routineOutOfMemory;
    }
    sampleRate = rate;
    Reset();
    return routineSuccess;
}

void CModulatedDelay::Configure(int voiceTotal, double feedbackLevel, double sweepDepth,
                                double delay, double variation, double lfoRate, int lfoShape,
                                double startPhase, size_t frames) {
    // The total counts the direct signal as a voice, so 2 means one delayed copy and 1 leaves the
    // input without any.
    voiceCount = std::clamp(voiceTotal, 1, kMaxVoices) - 1;
    feedback = feedbackLevel;
    depth = sweepDepth;
    delaySeconds = delay;
    amplitudeVariation = variation;
    totalFrames = frames;
    for (int v = 0; v < voiceCount; ++v) {
        // Each oscillator its own seed, so the chorus voices wander apart.
        const uint32_t seed = uint32_t(2 * v + 1);
        voices[size_t(v)].delayLfo.Prepare(lfoShape, lfoRate, sampleRate, startPhase, seed);
        voices[size_t(v)].amplitudeLfo.Prepare(lfoShape, lfoRate, sampleRate, startPhase, seed + 1);
    }
    // The line is cleared here as well, so a state used for a second signal carries no echo over
    // from the first.
    Reset();
}

void CModulatedDelay::Reset() {
    std::fill(line.begin(), line.end(), 0);
    writePosition = 0;
    frameIndex = 0;
    for (int v = 0; v < voiceCount; ++v) {
        voices[size_t(v)].delayLfo.Reset();
        voices[size_t(v)].amplitudeLfo.Reset();
    }
}

void CModulatedDelay::Process(const int32_t* in, int32_t* out, size_t count) {
    const size_t length = line.size();
    if (length < 1) {
        std::copy(in, in + count, out);
        frameIndex += count;
        return;
    }
    // The far neighbour may be the frame about to be overwritten (L frames old), no older.
    const double maxDelay = double(length) - 1e-9;
    // Signed, because a signal shorter than the fade starts inside it: with 400 frames the start
    // is -600, and the first frame's voices are already scaled by 0.4.
    const int64_t fadeStart = int64_t(totalFrames) - int64_t(kEndFadeFrames);
    for (size_t i = 0; i < count; ++i, ++frameIndex) {
        const int32_t x = in[i];
        double acc = x;
        double mixed = x;
        for (int v = 0; v < voiceCount; ++v) {
            Voice& voice = voices[size_t(v)];
            const double lfoDelay = voice.delayLfo.Next();
            const double lfoAmplitude = voice.amplitudeLfo.Next();
            // The oscillator moves the delay between (1 - depth) and 1 times the full delay. At
            // 44,100 Hz, 0.01 s and depth 0.5 that is 220.5 to 441 frames; the fraction is handled
            // by interpolating between two neighbours.
            const double delay = std::clamp(
                (lfoDelay * depth + 1 - depth) * sampleRate * delaySeconds, 0.0, maxDelay);
            const size_t k = size_t(delay);
            const double f = delay - double(k);
            // The line is written backwards, so older frames lie at higher indices.
            const double s1 = line[(writePosition + k) % length];
            const double s2 = line[(writePosition + k + 1) % length];
            double s = std::trunc(s1 + (s2 - s1) * f);
            if (amplitudeVariation != 0)
                s = std::trunc(s * (1 - lfoAmplitude * amplitudeVariation));
            // Feedback takes the voice before the end fade, so the fade shapes only what is heard
            // and not what circulates in the line.
            acc = std::trunc(acc + s * feedback);
            if (int64_t(frameIndex) >= fadeStart)
                s *= 1 - double(int64_t(frameIndex) - fadeStart) / double(kEndFadeFrames);
            mixed += s;
        }
        // Written after the voices have read, because this slot still holds the oldest frame,
        // which the longest delay may need.
        line[writePosition] = int32_t(std::clamp(acc, -2147483520.0, 2147483520.0));
        writePosition = writePosition == 0 ? length - 1 : writePosition - 1;
        out[i] = int32_t(std::clamp(mixed, -2147483520.0, 2147483520.0));
    }
}

int AudioFlangerCreate(CModulatedDelay& state, double sampleRate, double depth,
                       double delaySeconds) {
    return state.CreateLine(sampleRate, depth, delaySeconds);
}

int AudioChorusCreate(CModulatedDelay& state, double sampleRate, double delaySeconds) {
    // Depth 1 matches the sweep the chorus runs with, and makes the line about twice as long as
    // the delay.
    return state.CreateLine(sampleRate, 1.0, delaySeconds);
}

namespace {

int RunModulatedDelay(CAudioObject* source, CAudioObject* destination, CModulatedDelay& state,
                      int voices, double feedback, double depth, double delaySeconds,
                      double amplitudeVariation, double lfoRate, int shape, double startPhase) {
    if (state.LineFrames() == 0) return routineWrongKind;  // never created
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            // The line was sized in frames for one rate, so an input at another rate is refused
            // before anything is configured.
            if (input.rate != state.SampleRate()) return int(routineWrongKind);
            state.Configure(voices, feedback, depth, delaySeconds, amplitudeVariation, lfoRate,
                            shape, startPhase, in.size());
            out.resize(in.size());
            for (size_t i = 0; i < in.size(); ++i) out[i] = ToWorking(in[i]);
            state.Process(out.data(), out.data(), out.size());
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace

int AudioObjectFlanger(CAudioObject* source, CAudioObject* destination, CModulatedDelay& state,
                       double feedback, double depth, double delaySeconds, double lfoRate,
                       double startPhase) {
    // One delayed copy beside the direct signal, swept by a sine at constant level.
    return RunModulatedDelay(source, destination, state, 2, feedback, depth, delaySeconds, 0.0,
                             lfoRate, lfoSine, startPhase);
}

int AudioObjectChorus(CAudioObject* source, CAudioObject* destination, CModulatedDelay& state,
                      int voices, double feedback, double delaySeconds, double amplitudeVariation,
                      double lfoRate) {
    // Depth 1 sweeps each voice over the whole range from no delay to the full one. The start
    // phase is 0 because random ramps do not use it.
    return RunModulatedDelay(source, destination, state, voices, feedback, 1.0, delaySeconds,
                             amplitudeVariation, lfoRate, lfoRandomRamp, 0.0);
}

}  // namespace korvan
