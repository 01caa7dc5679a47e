/*
 * Adds a decaying echo to a signal and lengthens the output to hold it. Prepare sizes the line and
 * fixes the output length, Process mixes the input with what the line held one delay ago, and Tail
 * keeps the line circulating on silence while it fades. Process and Tail share the line and its
 * position, so all input must go through before the first tail frame.
 */
#include "Engine/audio/delay_effect.h"

#include <algorithm>
#include <cmath>

#include "Engine/audio/routine_io.h"

namespace korvan {

namespace {
constexpr double kMaxLineFrames = 1 << 26;

// Truncating toward zero lets a decaying echo reach exact silence, since a magnitude below 1
// becomes 0; the bounds fit 32 bits.
int32_t Stored(double v) {
    return int32_t(std::clamp(std::trunc(v), -2147483520.0, 2147483520.0));
}
}  // namespace

size_t CDelayEffect::LineFrames(double sampleRate, double delaySeconds) {
    const double frames = sampleRate * delaySeconds;
    // The negated comparisons also turn away a NaN, which must not reach the cast.
    if (!(frames >= 1) || !(frames < kMaxLineFrames)) return 0;
    return size_t(frames);
}

int64_t CDelayEffect::TailPasses(double feedback) {
    if (!(feedback > 0)) return 1;
    // Feedback of 1 or more never dies away; the time limit ends the tail.
    if (feedback >= 1) return INT64_MAX / 4;
    // Solves feedback^n = 0.05 for n and rounds to nearest: 0.5 gives 4.32, so 4 passes. Feedback
    // below about 0.0025 rounds to 0, which means no tail.
    return int64_t(std::log(kTailThreshold) / std::log(feedback) + 0.5);
}

size_t CDelayEffect::OutputFrames(size_t inputFrames, double sampleRate, double delaySeconds,
                                  double feedback) {
    const size_t length = LineFrames(sampleRate, delaySeconds);
    const double cap = std::trunc(sampleRate * kMaxTailSeconds);
    // Multiplied as doubles because the pass count for feedback of 1 or more would overflow an
    // integer. At 44,100 Hz, 0.25 s and feedback 0.5 the tail is 4 * 11025 = 44100 frames, under
    // the cap of 132300.
    const double tail = std::min(cap, double(TailPasses(feedback)) * double(length));
    return inputFrames + size_t(tail);
}

int CDelayEffect::Prepare(double sampleRate, double delaySeconds, double echoLevel,
                          double feedbackLevel, size_t frames) {
    const size_t length = LineFrames(sampleRate, delaySeconds);
    if (length == 0) return routineOutOfMemory;  // reported as any line that cannot be made
    try {
        line.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return routineOutOfMemory;
    }
    echo = echoLevel;
    feedback = feedbackLevel;
    passes = TailPasses(feedback);
    inputFrames = frames;
    outputFrames = OutputFrames(frames, sampleRate, delaySeconds, feedback);
    Reset();
    return routineSuccess;
}

void CDelayEffect::Reset() {
    std::fill(line.begin(), line.end(), 0);
    position = 0;
    tailDone = 0;
}

void CDelayEffect::Process(const int32_t* in, int32_t* out, size_t count) {
    const size_t length = line.size();
    for (size_t i = 0; i < count; ++i) {
        const double r = line[position];
        const int32_t x = in[i];
        // The slot is read before it is overwritten, so r is one line length old. The echo level
        // goes to the output only, not into the line: 1000 with feedback 0.5 and echo 0.8 returns
        // as 800, then 400.
        line[position] = Stored(x + r * feedback);
        out[i] = Stored(x + std::trunc(r * echo));
        position = position + 1 == length ? 0 : position + 1;
    }
}

void CDelayEffect::Tail(int32_t* out, size_t count) {
    const size_t length = line.size();
    // Past the output when the time limit cuts the tail before its last pass.
    const double lastPass = double(passes - 1) * double(length);
    const size_t lastPassStart =
        passes < 1 || lastPass >= double(outputFrames) ? outputFrames : size_t(lastPass);
    for (size_t i = 0; i < count; ++i, ++tailDone) {
        const double u = line[position];
        line[position] = Stored(u * feedback);
        double r = std::trunc(u * echo);
        // The last pass ramps down to 0 on its final frame. Without feedback the single pass is
        // the whole echo, so it keeps its level.
        if (tailDone >= lastPassStart && feedback > 0) {
            const size_t p = tailDone - lastPassStart;  // index within the pass
            // A one-frame line has nothing to ramp over.
            r = length > 1 ? std::trunc(r * double(length - 1 - p) / double(length - 1)) : 0;
        }
        const size_t j = inputFrames + tailDone;  // output frame
        // Adding on the left avoids an unsigned wrap when the output is shorter than the fade.
        if (j + kEndFadeFrames > outputFrames)
            r = std::trunc(r * double(outputFrames - j) / double(kEndFadeFrames));
        out[i] = Stored(r);
        position = position + 1 == length ? 0 : position + 1;
    }
}

int AudioObjectDelayProcess(CAudioObject* source, CAudioObject* destination, double delaySeconds,
                            double echoLevel, double feedback) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CDelayEffect delay;
            if (int code = delay.Prepare(input.rate, delaySeconds, echoLevel, feedback, in.size()))
                return code;
            out.resize(delay.OutputFrames());
            for (size_t i = 0; i < in.size(); ++i) out[i] = ToWorking(in[i]);
            delay.Process(out.data(), out.data(), in.size());
            delay.Tail(out.data() + in.size(), delay.TailFrames());
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace korvan
