#include "Engine/audio/reverb_effect.h"

#include <algorithm>
#include <cmath>

#include "Engine/audio/routine_io.h"

namespace korvan {

namespace {
constexpr double kMaxLineFrames = 1 << 26;

// Truncation through the integer conversion: the default instruction set has
// no rounding instruction, and a library call per value was most of the
// reverb's time. Only the sign of a zero can differ from std::trunc, and no
// zero's sign survives into a stored value.
inline double Truncated(double v) {
    return double(int64_t(v));
}

inline int32_t Stored(double v) {
    if (v >= 2147483520.0) return 2147483520;
    if (v <= -2147483520.0) return -2147483520;
    return v == v ? int32_t(v) : 0;
}

bool Usable(double sampleRate, const CReverbEffect::Settings& s) {
    return sampleRate > 0 && s.count >= 1 && s.count <= CReverbEffect::kMaxSections &&
           s.firstDelaySeconds >= 0 && sampleRate * s.firstDelaySeconds < kMaxLineFrames &&
           s.delayRatio >= 0 && s.delayRatio <= 1 && std::isfinite(s.feedback) &&
           std::isfinite(s.feedbackRatio);
}

double SectionGain(const CReverbEffect::Settings& s, int i) {
    return s.feedback * std::pow(s.feedbackRatio, i);
}
}  // namespace

size_t CReverbEffect::LineFrames(double sampleRate, const Settings& settings, int section) {
    const double frames = std::trunc(sampleRate * settings.firstDelaySeconds *
                                     std::pow(settings.delayRatio, section));
    // A line shorter than a frame would have nowhere to hold its echo.
    return frames >= 1 && frames < kMaxLineFrames ? size_t(frames) : 1;
}

size_t CReverbEffect::OutputFrames(size_t inputFrames, double sampleRate,
                                   const Settings& settings) {
    if (!Usable(sampleRate, settings)) return 0;
    size_t longest = 0;
    double gain = 0;
    for (int i = 0; i < settings.count; ++i) {
        const size_t frames = LineFrames(sampleRate, settings, i);
        if (frames > longest) {
            longest = frames;
            gain = SectionGain(settings, i);
        }
    }
    const double cap = std::trunc(sampleRate * kMaxTailSeconds);
    double tail;
    if (gain <= 0)
        tail = double(longest);
    else if (gain >= 1)
        tail = cap;  // never dies away
    else
        tail = std::trunc(double(longest) * std::log(kTailThreshold) / std::log(gain));
    return inputFrames + size_t(std::min(cap, tail));
}

double CReverbEffect::LowPassCoefficient(double sampleRate, double cutoffHz) {
    if (cutoffHz < 0) return 1.0;
    if (cutoffHz >= sampleRate / 2) return 0.0;
    return 1 - 2 * cutoffHz / sampleRate;
}

int CReverbEffect::Prepare(double sampleRate, const Settings& settings, size_t frames) {
    if (!Usable(sampleRate, settings)) return routineOutOfMemory;  // as any state not made
    try {
        sections.resize(size_t(settings.count));
        for (int i = 0; i < settings.count; ++i) {
            Section& s = sections[size_t(i)];
            s.line.assign(LineFrames(sampleRate, settings, i), 0);
            s.gain = SectionGain(settings, i);
            s.lowPass.SetCoefficient(LowPassCoefficient(sampleRate, settings.cutoffHz));
        }
    } catch (const std::bad_alloc&) {
        sections.clear();
        return routineOutOfMemory;
    }
    wetMix = settings.wetMix;
    inputFrames = frames;
    outputFrames = OutputFrames(frames, sampleRate, settings);
    Reset();
    return routineSuccess;
}

void CReverbEffect::Reset() {
    for (Section& s : sections) {
        std::fill(s.line.begin(), s.line.end(), 0);
        s.position = 0;
        s.lowPass.Reset();
    }
    tailDone = 0;
}

double CReverbEffect::Chain(double v) {
    for (Section& s : sections) {
        const double m = Truncated(s.lowPass.Process(s.line[s.position]));
        const int32_t w = Stored(v + m * s.gain);
        s.line[s.position] = w;
        v = Truncated(m - w * s.gain);
        s.position = s.position + 1 == s.line.size() ? 0 : s.position + 1;
    }
    return v;
}

void CReverbEffect::Process(const int32_t* in, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double dry = in[i];
        const double v = Chain(dry);
        out[i] = Stored(dry * (1 - wetMix) + v * wetMix);
    }
}

void CReverbEffect::Tail(int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, ++tailDone) {
        double r = Chain(0) * wetMix;
        const size_t j = inputFrames + tailDone;
        if (j + kEndFadeFrames > outputFrames)
            r *= double(outputFrames - j) / double(kEndFadeFrames);
        out[i] = Stored(r);
    }
}

int AudioObjectReverb(CAudioObject* source, CAudioObject* destination, int count,
                      double firstDelaySeconds, double delayRatio, double wetMix, double feedback,
                      double feedbackRatio, double cutoffHz) {
    const CReverbEffect::Settings settings{count,    firstDelaySeconds, delayRatio, wetMix,
                                           feedback, feedbackRatio,     cutoffHz};
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CReverbEffect reverb;
            if (int code = reverb.Prepare(input.rate, settings, in.size())) return code;
            out.resize(reverb.OutputFrames());
            for (size_t i = 0; i < in.size(); ++i) out[i] = ToWorking(in[i]);
            reverb.Process(out.data(), out.data(), in.size());
            reverb.Tail(out.data() + in.size(), reverb.TailFrames());
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace korvan
