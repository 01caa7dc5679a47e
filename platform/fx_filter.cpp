/*
 * Filters both sides with one state-variable filter each, set to identical coefficients, and picks
 * the low, band or high response by type. Frequency glides as a base-2 logarithm and quality as
 * given; UpdateCoefficients turns their current values into filter coefficients. Process calls it
 * only while one of them is moving, so Reset has to call it as well.
 */
#include "fx_filter.h"

#include <numbers>

namespace korvan {

namespace {

constexpr float smoothSeconds = 0.02f;
// Low and high pass at "Quality" 1 give the flattest (maximally flat) pass band.
constexpr float flattestQ = 0.70710678f;

const CFxDescriptor lowPassDescriptor = {
    11,
    "Low Pass Filter",
    {"Frequency", "Quality", "Gain", "Unused", "Unused", "Unused"},
    {20.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
    {20000.0f, 40.0f, 4.0f, 1.0f, 1.0f, 1.0f},
    {1000.0f, 5.0f, 1.0f, 1.0f, 1.0f, 1.0f},
};
const CFxDescriptor highPassDescriptor = {
    12,
    "High Pass Filter",
    {"Frequency", "Quality", "Gain", "Unused", "Unused", "Unused"},
    {20.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
    {20000.0f, 40.0f, 4.0f, 1.0f, 1.0f, 1.0f},
    {1000.0f, 5.0f, 1.0f, 1.0f, 1.0f, 1.0f},
};
const CFxDescriptor bandPassDescriptor = {
    13,
    "Band Pass Filter",
    {"Frequency", "Quality", "Gain", "Unused", "Unused", "Unused"},
    {20.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
    {20000.0f, 40.0f, 4.0f, 1.0f, 1.0f, 1.0f},
    {1000.0f, 5.0f, 1.0f, 1.0f, 1.0f, 1.0f},
};

}  // namespace

// Frequency is held below 0.45 of the rate because the tangent runs off to infinity at half the
// rate. q must be above zero, since k is its reciprocal.
void CFxSvf::SetCoefficients(float frequency, float q, int rate) {
    float limit = 0.45f * static_cast<float>(rate);
    if (frequency > limit) frequency = limit;
    if (frequency < 1.0f) frequency = 1.0f;
    float g = std::tan(std::numbers::pi_v<float> * frequency / static_cast<float>(rate));
    k = 1.0f / q;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// The type is set before the body runs because Prepare reaches UpdateCoefficients, which chooses
// the resonance by it.
CFxFilter::CFxFilter(Type type) : type(type) {
    SetParams(nullptr);
    Prepare(kMixerRate);
}

const CFxDescriptor& CFxFilter::Descriptor() const {
    switch (type) {
        case lowPass:
            return lowPassDescriptor;
        case bandPass:
            return bandPassDescriptor;
        case highPass:
            break;
    }
    return highPassDescriptor;
}

// Quality 5 gives a Q of 5 for band pass, but 0.707 * sqrt(5), about 1.58, for low and high pass.
float CFxFilter::ResonanceFor(Type type, float quality) {
    if (type == bandPass) return quality;
    return flattestQ * std::sqrt(quality);
}

void CFxFilter::Prepare(int rate) {
    sampleRate = rate;
    logFrequency.SetTime(smoothSeconds, rate);
    quality.SetTime(smoothSeconds, rate);
    gain.SetTime(smoothSeconds, rate);
    Reset();
}

void CFxFilter::Reset() {
    filters[0].Reset();
    filters[1].Reset();
    logFrequency.Snap();
    quality.Snap();
    gain.Snap();
    // Must follow the snaps, as it reads the smoothers' current values. Without it a settled
    // filter would keep coefficients from an earlier rate or setting.
    UpdateCoefficients();
}

void CFxFilter::ParamsChanged() {
    // Cutoff glides in octaves, so a sweep sounds even across the range.
    logFrequency.SetTarget(std::log2(params[0]));
    quality.SetTarget(params[1]);
    gain.SetTarget(params[2]);
}

void CFxFilter::UpdateCoefficients() {
    float frequency = std::exp2(logFrequency.Value());
    float q = ResonanceFor(type, quality.Value());
    filters[0].SetCoefficients(frequency, q, sampleRate);
    filters[1].SetCoefficients(frequency, q, sampleRate);
}

void CFxFilter::Process(float* left, float* right, int frameCount) {
    for (int i = 0; i < frameCount; ++i) {
        // Both smoothers step together, and the costly tan and exp2 are skipped once both have
        // settled.
        if (!logFrequency.Settled() || !quality.Settled()) {
            logFrequency.Next();
            quality.Next();
            UpdateCoefficients();
        }
        float level = gain.Next();
        float* channel[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            float low, band, high;
            filters[c].Tick(channel[c][i], low, band, high);
            // The band response peaks at Q, so scaling by the damping, 1/Q, brings the centre
            // frequency back to unity gain.
            float y = type == lowPass ? low : type == highPass ? high : filters[c].Damping() * band;
            channel[c][i] = y * level;
        }
    }
}

float CFxFilter::TailSeconds() const {
    // The ring of the resonance: envelope time constant 2Q / (2 pi f), to
    // about -100 dB.
    float q = ResonanceFor(type, params[1]);
    // Band pass at 20 Hz and quality 40 gives tau of about 0.64 s and a tail near 7.3 s.
    float tau = q / (std::numbers::pi_v<float> * params[0]);
    return 11.5f * tau + 0.01f;
}

}  // namespace korvan
