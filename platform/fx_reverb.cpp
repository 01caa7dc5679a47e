/*
 * Turns a stereo signal into room sound one sample at a time: the mono sum runs through parallel
 * combs on each side, then all-passes, a low pass and a gate, and is mixed with the dry signal.
 * Prepare allocates for the largest room, so size changes in Process only move read taps through
 * UpdateRoom. New parameters set smoother targets that Process glides to, while Reset snaps the
 * smoothers and rebuilds what is derived from them.
 */
#include "fx_reverb.h"

namespace korvan {

namespace {

const CFxDescriptor reverbDescriptor = {
    5,
    "Reverb",
    {"Size", "Surface", "Mix", "Cutoff Freq.", "Diffusion", "Gate"},
    {0.001f, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 20000.0f, 1.0f, 3.0f},
    {0.015f, 0.25f, 0.5f, 20000.0f, 0.5f, 1.0f},
};

// Comb and all-pass lengths at room scale 1, in samples at 44100 Hz; spread
// apart and without common factors so their echoes do not line up.
constexpr float combTuning[CFxReverb::combCount] = {1123, 1187, 1279, 1361, 1427, 1493, 1559, 1621};
constexpr float allPassTuning[CFxReverb::allPassCount] = {557, 443, 347, 227};
// The right side's lines are this much longer, which makes the tail wide.
constexpr float stereoSpread = 23;
constexpr float tuningRate = float(kMixerRate);
// Room scale runs from a closet (0.3) to a hall (2) as "Size" goes 0 to 1.
constexpr float minScale = 0.3f;
constexpr float scaleRange = 1.7f;
constexpr float maxScale = minScale + scaleRange;

constexpr float sizeSmoothSeconds = 0.1f;
constexpr float smoothSeconds = 0.02f;
constexpr float gateOpenSeconds = 0.002f;
constexpr float gateCloseSeconds = 0.04f;
constexpr float envelopeReleaseSeconds = 0.01f;

// The square root makes the low end change quickest: size 0.25 already gives 0.3 + 1.7 * 0.5 =
// 1.15.
float ScaleFor(float size) {
    return minScale + scaleRange * std::sqrt(size);
}

}  // namespace

CFxReverb::CFxReverb() {
    // The targets must be set before Prepare, whose Reset snaps the smoothers to them.
    SetParams(nullptr);
    Prepare(kMixerRate);
}

const CFxDescriptor& CFxReverb::Descriptor() const {
    return reverbDescriptor;
}

float CFxReverb::DecaySecondsFor(float roomSize) {
    return 0.25f + 5.75f * std::sqrt(roomSize);
}

void CFxReverb::Prepare(int rate) {
    sampleRate = rate;
    float prepared = static_cast<float>(PreparedRate(rate)) / tuningRate;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < combCount; ++i) {
            // Both sides get the spread and the largest scale: at the tuning rate the longest comb
            // needs (1621 + 23) * 2 = 3288 samples.
            float longest = (combTuning[i] + stereoSpread) * maxScale * prepared;
            combs[c][i].Allocate(static_cast<int>(std::ceil(longest)) + 2);
        }
        for (int i = 0; i < allPassCount; ++i) {
            // Follows the rate but not the room size. At half the tuning rate 557 becomes 278.5
            // and rounds to 279; 1 is the shortest delay ReadWhole takes.
            float length = (allPassTuning[i] + stereoSpread * c) * rate / tuningRate;
            allPassLength[c][i] = std::max(1, static_cast<int>(std::lround(length)));
            allPasses[c][i].Allocate(allPassLength[c][i]);
        }
    }
    size.SetTime(sizeSmoothSeconds, rate);
    surface.SetTime(smoothSeconds, rate);
    mix.SetTime(smoothSeconds, rate);
    logCutoff.SetTime(smoothSeconds, rate);
    diffusion.SetTime(smoothSeconds, rate);
    envelopeRelease = 1.0f - std::exp(-1.0f / (envelopeReleaseSeconds * rate));
    gateOpenStep = 1.0f / (gateOpenSeconds * rate);
    gateCloseStep = 1.0f / (gateCloseSeconds * rate);
    Reset();
}

void CFxReverb::Reset() {
    for (int c = 0; c < 2; ++c) {
        for (CFxDelayLine& comb : combs[c]) comb.Clear();
        for (CFxDelayLine& allPass : allPasses[c]) allPass.Clear();
        for (float& damped : combDamped[c]) damped = 0.0f;
        toneFilters[c].Reset();
    }
    size.Snap();
    surface.Snap();
    mix.Snap();
    logCutoff.Snap();
    diffusion.Snap();
    gate = 1.0f;
    envelope = 0.0f;
    quietSamples = 0;
    // Process recomputes these only while a smoother moves, and after the snaps none does, so the
    // taps, feedback and filters must be set here.
    UpdateRoom(size.Value());
    for (CFxSvf& filter : toneFilters)
        filter.SetCoefficients(std::exp2(logCutoff.Value()), 0.70710678f, sampleRate);
}

void CFxReverb::ParamsChanged() {
    size.SetTarget(params[0]);
    surface.SetTarget(params[1]);
    mix.SetTarget(params[2]);
    // The cutoff glides in octaves, so a sweep sounds even; the 20 Hz minimum keeps the logarithm
    // finite.
    logCutoff.SetTarget(std::log2(params[3]));
    diffusion.SetTarget(params[4]);
}

void CFxReverb::UpdateRoom(float roomSize) {
    float scale = ScaleFor(roomSize) * static_cast<float>(sampleRate) / tuningRate;
    float decaySamples = DecaySecondsFor(roomSize) * static_cast<float>(sampleRate);
    float power = 0.0f;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < combCount; ++i) {
            float length = (combTuning[i] + stereoSpread * c) * scale;
            combTap[c][i] = combs[c][i].TapFor(length);
            // Every comb loses 60 dB in the same time, whatever its length.
            float fb = std::exp(-6.9077553f * length / decaySamples);
            // 6.9077553 is ln 1000, so the gain over decaySamples multiplies up to 0.001, or -60
            // dB. A comb a tenth that long gets about 0.5.
            combFeedback[c][i] = fb;
            // The comb's squared echoes summed as a geometric series; fb stays below 1 because the
            // length is positive.
            power += 1.0f / (1.0f - fb * fb);
        }
    }
    // Keeps the tail about as loud as the input for every size; the extra
    // lift makes up for what the damping takes on average.
    wetScale = 1.5f / std::sqrt(power / 2.0f);
}

void CFxReverb::Process(float* left, float* right, int frameCount) {
    const float holdSamples = params[5] * static_cast<float>(sampleRate);
    float* channel[2] = {left, right};
    for (int i = 0; i < frameCount; ++i) {
        if (!size.Settled()) UpdateRoom(size.Next());
        if (!logCutoff.Settled()) {
            float hz = std::exp2(logCutoff.Next());
            for (CFxSvf& filter : toneFilters) filter.SetCoefficients(hz, 0.70710678f, sampleRate);
        }
        float damp = 0.05f + 0.85f * surface.Next();
        float wetAmount = mix.Next();
        float g = 0.2f + 0.55f * diffusion.Next();

        float inL = channel[0][i], inR = channel[1][i];
        float peak = std::max(std::fabs(inL), std::fabs(inR));
        // Jumps to a new peak at once but falls gradually, so the zero crossings of a loud tone do
        // not count as quiet.
        envelope =
            peak > envelope ? peak : FlushDenormal(envelope + envelopeRelease * (peak - envelope));
        if (envelope > gateThreshold) {
            quietSamples = 0;
            gate = std::min(1.0f, gate + gateOpenStep);
        } else if (static_cast<float>(++quietSamples) > holdSamples) {
            gate = std::max(0.0f, gate - gateCloseStep);
        }

        float input = 0.5f * (inL + inR);
        for (int c = 0; c < 2; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < combCount; ++k) {
                // Read before write, as the tap counts back from the write position. The damped
                // value is fed back while the raw one is summed, so each round dulls the echo
                // further.
                float out = combs[c][k].Read(combTap[c][k]);
                combDamped[c][k] = FlushDenormal(out + damp * (combDamped[c][k] - out));
                combs[c][k].Write(input + combFeedback[c][k] * combDamped[c][k]);
                sum += out;
            }
            float wet = sum * wetScale;
            for (int k = 0; k < allPassCount; ++k) {
                float delayed = allPasses[c][k].ReadWhole(allPassLength[c][k]);
                // g lies between 0.2 and 0.75, so this feedback loop dies away too.
                float w = FlushDenormal(wet + g * delayed);
                allPasses[c][k].Write(w);
                wet = delayed - g * w;
            }
            float low, band, high;
            toneFilters[c].Tick(wet, low, band, high);
            float dry = channel[c][i];
            channel[c][i] = dry * (1.0f - wetAmount) + low * gate * wetAmount;
        }
    }
}

float CFxReverb::TailSeconds() const {
    // 100 dB of decay, or the gate's hold and close when that comes first.
    float ring = DecaySecondsFor(params[0]) * (100.0f / 60.0f);
    // Seven release times bring an envelope of 1 to about 0.0009, just under the threshold. At the
    // defaults ring is about 1.59 and gated 1.11, giving 1.21 seconds.
    float gated = params[5] + gateCloseSeconds + envelopeReleaseSeconds * 7.0f;
    return std::min(ring, gated) + 0.1f;
}

}  // namespace korvan
