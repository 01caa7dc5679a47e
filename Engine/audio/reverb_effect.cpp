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
    // Each test is phrased so that a NaN fails it. A delay ratio of at most 1 means no later line
    // is longer than the first.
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
    // At 48000 Hz with a first delay of 0.25 s and a ratio of 0.5, the sections get 12000, 6000
    // and 3000 frames.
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
        // Only a strictly longer line replaces the choice, so among equal lines the earliest
        // section's gain decides the tail.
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
    // Falls linearly from 1 at 0 Hz to 0 at half the sample rate: a cutoff of 11025 Hz at 44100 Hz
    // gives 0.5.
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
        // Sections already built are dropped too, so a failed call leaves no partly sized chain
        // behind.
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

inline double CReverbEffect::Section::Pass(double v) {
    const double m = Truncated(lowPass.Process(line[position]));
    const int32_t w = Stored(v + m * gain);
    line[position] = w;
    position = position + 1 == line.size() ? 0 : position + 1;
    return Truncated(m - w * gain);
}

double CReverbEffect::Chain(double v) {
    for (Section& s : sections) v = s.Pass(v);
    return v;
}

// The sections in series over a block of values, skewed: at step k section
// s takes value k - s, which section s - 1 gave at the step before. Each
// section still takes its values in order, so every value is what the chain
// gives one value at a time, while the sections' filters, which each wait on
// their own last value, overlap.
void CReverbEffect::ChainBlock(double* v, size_t count) {
    const size_t sectionCount = sections.size();
    for (size_t k = 0; k + 1 < count + sectionCount; ++k) {
        const size_t first = k >= count ? k - count + 1 : 0;
        const size_t last = std::min(k, sectionCount - 1);
        for (size_t i = first; i <= last; ++i) v[k - i] = sections[i].Pass(v[k - i]);
    }
}

void CReverbEffect::Process(const int32_t* in, int32_t* out, size_t count) {
    double v[kBlockFrames];
    for (size_t start = 0; start < count; start += kBlockFrames) {
        const size_t n = std::min(kBlockFrames, count - start);
        for (size_t i = 0; i < n; ++i) v[i] = in[start + i];
        ChainBlock(v, n);
        for (size_t i = 0; i < n; ++i) {
            const double dry = in[start + i];
            out[start + i] = Stored(dry * (1 - wetMix) + v[i] * wetMix);
        }
    }
}

void CReverbEffect::Tail(int32_t* out, size_t count) {
    double v[kBlockFrames];
    for (size_t start = 0; start < count; start += kBlockFrames) {
        const size_t n = std::min(kBlockFrames, count - start);
        std::fill(v, v + n, 0.0);
        ChainBlock(v, n);
        for (size_t i = 0; i < n; ++i, ++tailDone) {
            double r = v[i] * wetMix;
            const size_t j = inputFrames + tailDone;
            if (j + kEndFadeFrames > outputFrames)
                r *= double(outputFrames - j) / double(kEndFadeFrames);
            out[start + i] = Stored(r);
        }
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
            // Sized for input and tail together: the working values fill the front and are
            // processed in place, and the tail goes straight after them.
            out.resize(reverb.OutputFrames());
            for (size_t i = 0; i < in.size(); ++i) out[i] = ToWorking(in[i]);
            reverb.Process(out.data(), out.data(), in.size());
            reverb.Tail(out.data() + in.size(), reverb.TailFrames());
            FinishWorking(out);
            return int(routineSuccess);
        });
}

}  // namespace korvan
