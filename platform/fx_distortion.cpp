#include "fx_distortion.h"

#include <numbers>

namespace korvan {

namespace {

const CFxDescriptor distortionDescriptor = {
    17,
    "Distortion",
    {"Overdrive", "Gain", "Unused", "Unused", "Unused", "Unused"},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {50.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {3.0f, 0.25f, 0.0f, 1.0f, 1.0f, 1.0f},
};

constexpr float smoothSeconds = 0.02f;
// Tone 0 leaves only the harshest fold-over out; tone 1 is a warm amp.
constexpr float openToneHz = 12000.0f;
constexpr float darkToneHz = 1500.0f;

}  // namespace

CFxDistortion::CFxDistortion() {
    SetParams(nullptr);
    Prepare(kMixerRate);
}

const CFxDescriptor& CFxDistortion::Descriptor() const {
    return distortionDescriptor;
}

float CFxDistortion::SoftClip(float x) {
    return std::tanh(x);
}

void CFxDistortion::Prepare(int rate) {
    sampleRate = rate;
    drive.SetTime(smoothSeconds, rate);
    level.SetTime(smoothSeconds, rate);
    tone.SetTime(smoothSeconds, rate);
    toneFor = -1.0f;
    makeUpFor = -1.0f;
    Reset();
}

void CFxDistortion::Reset() {
    toneState[0] = toneState[1] = 0.0f;
    drive.Snap();
    level.Snap();
    tone.Snap();
}

void CFxDistortion::ParamsChanged() {
    drive.SetTarget(1.0f + params[0]);
    level.SetTarget(params[1]);
    tone.SetTarget(params[2]);
}

void CFxDistortion::Process(float* left, float* right, int frameCount) {
    float* channel[2] = {left, right};
    for (int i = 0; i < frameCount; ++i) {
        float d = drive.Next();
        float out = level.Next();
        float t = tone.Next();
        if (t != toneFor) {
            // Cutoff moves in octaves between the two tone ends.
            float hz = openToneHz * std::pow(darkToneHz / openToneHz, t);
            hz = std::min(hz, 0.45f * static_cast<float>(sampleRate));
            toneCoefficient = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * hz / sampleRate);
            toneFor = t;
        }
        // Dividing by the clipped drive keeps a full-scale peak at full scale
        // whatever the drive, so "Gain" alone sets the level.
        if (d != makeUpFor) {
            makeUp = 1.0f / SoftClip(d);
            makeUpFor = d;
        }
        for (int c = 0; c < 2; ++c) {
            float y = SoftClip(d * channel[c][i]) * makeUp;
            toneState[c] = FlushDenormal(toneState[c] + toneCoefficient * (y - toneState[c]));
            channel[c][i] = toneState[c] * out;
        }
    }
}

}  // namespace korvan
