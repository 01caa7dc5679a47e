/*
 * Runs a stereo echo in which each side has its own delay line; what the line returns is added to
 * the input and also fed back through a one-pole low pass. Parameter changes only set smoother
 * targets, which Process follows one step per frame. Prepare sizes the lines and rate-dependent
 * values, then ends in Reset, which clears the sound and snaps the smoothers.
 */
#include "fx_delay.h"

#include <numbers>

namespace korvan {

namespace {

const CFxDescriptor delayDescriptor = {
    4,
    "Digital Delay",
    {"Delay Time", "Feedback", "Gain", "0(msec); 1(16ths)", "Unused", "Unused"},
    {0.001f, 0.0f, 0.0f, 0.0f, 0.0f, 0.001f},
    {CFxDelay::maxDelaySeconds, 1.0f, 1.0f, 1.0f, 1.0f, CFxDelay::maxDelaySeconds},
    {0.05f, 0.5f, 0.5f, 0.0f, 1.0f, 0.125f},
};

// A change of delay time glides like tape speeding up, rather than jumping.
constexpr float delaySmoothSeconds = 0.06f;
constexpr float smoothSeconds = 0.02f;
// Treble lost by each echo on its way round.
constexpr float loopCutoffHz = 8000.0f;

}  // namespace

CFxDelay::CFxDelay() {
    SetParams(nullptr);
    Prepare(kMixerRate);
}

const CFxDescriptor& CFxDelay::Descriptor() const {
    return delayDescriptor;
}

float CFxDelay::DelaySeconds() const {
    return params[3] >= 0.5f ? params[5] : params[0];
}

void CFxDelay::Prepare(int rate) {
    sampleRate = rate;
    int maxDelay = static_cast<int>(std::ceil(maxDelaySeconds * PreparedRate(rate))) + 2;
    for (CFxDelayLine& line : lines) line.Allocate(maxDelay);
    delaySamples.SetTime(delaySmoothSeconds, rate);
    feedback.SetTime(smoothSeconds, rate);
    gain.SetTime(smoothSeconds, rate);
    float hz = std::min(loopCutoffHz, 0.45f * static_cast<float>(rate));
    loopCoefficient = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * hz / rate);
    // The delay target is held in samples, so it must be worked out again for the new rate before
    // Reset snaps to it.
    ParamsChanged();
    Reset();
}

void CFxDelay::Reset() {
    for (CFxDelayLine& line : lines) line.Clear();
    loopState[0] = loopState[1] = 0.0f;
    delaySamples.Snap();
    feedback.Snap();
    gain.Snap();
}

void CFxDelay::ParamsChanged() {
    delaySamples.SetTarget(DelaySeconds() * static_cast<float>(sampleRate));
    feedback.SetTarget(params[1] * maxFeedback);
    gain.SetTarget(params[2]);
}

void CFxDelay::Process(float* left, float* right, int frameCount) {
    float* channel[2] = {left, right};
    for (int i = 0; i < frameCount; ++i) {
        float delay = delaySamples.Next();
        float fb = feedback.Next();
        float echo = gain.Next();
        for (int c = 0; c < 2; ++c) {
            float x = channel[c][i];
            // Read comes before this frame's Write. The output takes the unfiltered read, so only
            // sound that goes round again loses treble.
            float delayed = lines[c].Read(delay);
            loopState[c] = FlushDenormal(loopState[c] + loopCoefficient * (delayed - loopState[c]));
            lines[c].Write(x + fb * loopState[c]);
            channel[c][i] = x + echo * delayed;
        }
    }
}

float CFxDelay::TailSeconds() const {
    float fb = params[1] * maxFeedback;
    // Counts passes until the loop is down to 1e-5; the test keeps log away from zero. Feedback
    // 0.5 gives fb 0.475, about 15.5 repeats, and with a 0.05 s delay a tail near 0.83 s.
    float repeats = fb > 1e-4f ? std::log(1e-5f) / std::log(fb) : 1.0f;
    return (repeats + 1.0f) * DelaySeconds() + 0.01f;
}

}  // namespace korvan
