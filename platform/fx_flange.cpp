/*
 * Mixes each side equally with a copy of itself read from a delay line whose length a sine sweeps.
 * Both sides share one phase, advanced once per frame after both are done, and the delayed sound
 * feeds back into its own line. Prepare allocates the lines and Reset clears them, snaps the
 * smoothers and restarts the sweep.
 */
#include "fx_flange.h"

#include <numbers>

namespace korvan {

namespace {

const CFxDescriptor flangeDescriptor = {
    3,
    "Flange",
    {"Delay Time", "Depth", "LFO Speed", "Feedback", "Unused", "Unused"},
    {0.0001f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {CFxFlange::maxDelaySeconds, 1.0f, 20.0f, 1.0f, 1.0f, 1.0f},
    {0.002f, 0.5f, 0.25f, 0.5f, 1.0f, 1.0f},
};

// Delay time glides slowly (it bends pitch), the rest quicker.
constexpr float delaySmoothSeconds = 0.05f;
constexpr float smoothSeconds = 0.02f;

}  // namespace

CFxFlange::CFxFlange() {
    SetParams(nullptr);
    Prepare(kMixerRate);
}

const CFxDescriptor& CFxFlange::Descriptor() const {
    return flangeDescriptor;
}

void CFxFlange::Prepare(int rate) {
    sampleRate = rate;
    // Full depth at the sine's peak doubles the base delay, hence twice the longest setting, plus
    // a few spare samples.
    int maxDelay = static_cast<int>(std::ceil(2.0f * maxDelaySeconds * PreparedRate(rate))) + 4;
    for (CFxDelayLine& line : lines) line.Allocate(maxDelay);
    delaySeconds.SetTime(delaySmoothSeconds, rate);
    depth.SetTime(smoothSeconds, rate);
    speed.SetTime(smoothSeconds, rate);
    feedback.SetTime(smoothSeconds, rate);
    Reset();
}

void CFxFlange::Reset() {
    for (CFxDelayLine& line : lines) line.Clear();
    delaySeconds.Snap();
    depth.Snap();
    speed.Snap();
    feedback.Snap();
    phase = 0.0;
}

void CFxFlange::ParamsChanged() {
    // Kept in seconds and multiplied by the rate in Process, so a new rate needs no new target.
    delaySeconds.SetTarget(params[0]);
    depth.SetTarget(params[1]);
    speed.SetTarget(params[2]);
    feedback.SetTarget(params[3] * maxFeedback);
}

void CFxFlange::Process(float* left, float* right, int frameCount) {
    const float rate = static_cast<float>(sampleRate);
    float* channel[2] = {left, right};
    for (int i = 0; i < frameCount; ++i) {
        float base = delaySeconds.Next() * rate;
        float sweep = depth.Next();
        float hz = speed.Next();
        float fb = feedback.Next();
        for (int c = 0; c < 2; ++c) {
            // The right side runs a quarter turn ahead. At phase 0 with 2 ms, depth 0.5 and 44100
            // Hz, left reads 88.2 samples back and right 132.3.
            double turn = phase + 0.25 * c;
            float lfo = static_cast<float>(std::sin(2.0 * std::numbers::pi * turn));
            float delayed = lines[c].Read(base * (1.0f + sweep * lfo));
            float x = channel[c][i];
            lines[c].Write(FlushDenormal(x + fb * delayed));
            channel[c][i] = 0.5f * (x + delayed);
        }
        phase += static_cast<double>(hz) / sampleRate;
        // One subtraction is enough because a frame advances the phase by far less than a turn.
        if (phase >= 1.0) phase -= 1.0;
    }
}

float CFxFlange::TailSeconds() const {
    // Repeats until the feedback has taken the loop down by 100 dB.
    float fb = params[3] * maxFeedback;
    // Uses the sweep's longest possible delay whatever the depth. With 2 ms and a loop gain of
    // 0.5, about 16.6 repeats give a tail near 0.08 s.
    float longest = 2.0f * params[0];
    float repeats = fb > 1e-4f ? std::log(1e-5f) / std::log(fb) : 1.0f;
    return (repeats + 1.0f) * longest + 0.01f;
}

}  // namespace korvan
