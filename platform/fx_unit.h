// One real-time effect algorithm as the chain sees it: a descriptor, a
// Prepare that does all allocation, a Process that never allocates, a Reset
// and the tail length. Shared helpers for the algorithms live here too.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/mixer.h"

namespace korvan {

// Which algorithm a unit runs and the ranges of its six parameters; values
// outside a range are clamped on the way in.
struct CFxDescriptor {
    int algorithmCode;
    const char* name;
    const char* paramNames[6];
    float paramMin[6];
    float paramMax[6];
    float paramDefault[6];
};

class CFxUnit {
  public:
    static constexpr int paramCount = 6;
    // Delay lines are sized for this rate at least, so the mixer's two rates
    // share one allocation.
    static constexpr int maxPreparedRate = kMixerRate;

    virtual ~CFxUnit() = default;

    virtual const CFxDescriptor& Descriptor() const = 0;
    // Allocates for `sampleRate` and resets. Not on the audio path.
    virtual void Prepare(int sampleRate) = 0;
    // Clears all sound state; parameters jump to their targets.
    virtual void Reset() = 0;
    // New parameter targets, clamped to the descriptor's ranges (null or not
    // a number: the defaults); the unit glides to them.
    void SetParams(const float values[paramCount]) {
        const CFxDescriptor& d = Descriptor();
        for (int i = 0; i < paramCount; ++i) {
            float v = values ? values[i] : d.paramDefault[i];
            if (!std::isfinite(v)) v = d.paramDefault[i];
            params[i] = std::clamp(v, d.paramMin[i], d.paramMax[i]);
        }
        ParamsChanged();
    }
    // Stereo in place, any frame count. Never allocates.
    virtual void Process(float* left, float* right, int frameCount) = 0;
    // Seconds the output can keep sounding after the input stops, with the
    // current settings.
    virtual float TailSeconds() const = 0;

    float Param(int i) const { return params[i]; }

  protected:
    // Called after the targets change.
    virtual void ParamsChanged() = 0;
    float params[paramCount] = {};
};

// One-pole glide towards a target, one step per sample; lands exactly on the
// target once close, so it never sits on denormal differences.
class CFxSmoother {
  public:
    // Time constant in seconds at `sampleRate`.
    void SetTime(float seconds, int sampleRate) {
        coefficient = 1.0f - std::exp(-1.0f / (seconds * static_cast<float>(sampleRate)));
    }
    void SetTarget(float t) { target = t; }
    void Snap(float t) { target = value = t; }
    void Snap() { value = target; }
    float Next() {
        // Settled, a step would leave the value as it is.
        if (value == target) return value;
        float step = (target - value) * coefficient;
        value += step;
        if (std::fabs(target - value) <= 1e-6f * (std::fabs(target) + 1e-3f)) value = target;
        return value;
    }
    float Value() const { return value; }
    float Target() const { return target; }
    bool Settled() const { return value == target; }

  private:
    float coefficient = 1.0f;
    float target = 0.0f;
    float value = 0.0f;
};

// Values this small are flushed in feedback paths, so decaying state never
// turns into slow denormal arithmetic.
inline float FlushDenormal(float x) {
    return std::fabs(x) < 1e-20f ? 0.0f : x;
}

// Circular delay line read with linear interpolation.
class CFxDelayLine {
  public:
    // Room for `maxDelaySamples` of delay.
    void Allocate(int maxDelaySamples) {
        buffer.assign(static_cast<size_t>(maxDelaySamples) + 2, 0.0f);
        writePos = 0;
    }
    void Clear() {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        writePos = 0;
    }
    int MaxDelay() const { return static_cast<int>(buffer.size()) - 2; }
    void Write(float x) {
        buffer[writePos] = x;
        if (++writePos == static_cast<int>(buffer.size())) writePos = 0;
    }
    // A read position: the whole samples back and the fraction between them.
    struct CTap {
        int whole = 1;
        float fraction = 0.0f;
    };
    // The position `delay` samples ago, 1 <= delay <= MaxDelay (clamped),
    // worked out once for the many reads of a delay that stays.
    CTap TapFor(float delay) const {
        float maxDelay = static_cast<float>(MaxDelay());
        if (!(delay >= 1.0f)) delay = 1.0f;
        if (delay > maxDelay) delay = maxDelay;
        int whole = static_cast<int>(delay);
        float fraction = delay - static_cast<float>(whole);
        // Seconds times the rate rarely lands exactly on a whole frame in
        // float; a hair's breadth off is read as the whole frame.
        constexpr float nearWhole = 1e-3f;
        if (fraction > 1.0f - nearWhole && whole < MaxDelay()) {
            ++whole;
            fraction = 0.0f;
        } else if (fraction < nearWhole) {
            fraction = 0.0f;
        }
        return {whole, fraction};
    }
    float Read(const CTap& tap) const {
        int size = static_cast<int>(buffer.size());
        int a = writePos - tap.whole;
        if (a < 0) a += size;
        int b = a - 1;
        if (b < 0) b += size;
        return buffer[a] + (buffer[b] - buffer[a]) * tap.fraction;
    }
    // The sample written `delay` samples ago, 1 <= delay <= MaxDelay (clamped).
    float Read(float delay) const { return Read(TapFor(delay)); }
    // Integer delay, 1 <= delay <= MaxDelay.
    float ReadWhole(int delay) const {
        int size = static_cast<int>(buffer.size());
        int a = writePos - delay;
        if (a < 0) a += size;
        return buffer[a];
    }

  private:
    std::vector<float> buffer;
    int writePos = 0;
};

inline int PreparedRate(int sampleRate) {
    return sampleRate > CFxUnit::maxPreparedRate ? sampleRate : CFxUnit::maxPreparedRate;
}

}  // namespace korvan
