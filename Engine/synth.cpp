/*
 * Turns note messages into sample playback through a table of channel and key. BuildKeyMap must
 * fill the table before notes can sound; NoteOn and NoteOff then look up the same entry, while
 * stops, fades and voice counts go to the mixer as a whole.
 */
#include "Engine/synth.h"

#include <algorithm>
#include <cmath>

#include "Engine/half_step.h"
#include "Engine/sample.h"
#include "platform/mixer.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CSynth, CObject, 9)

CSynth::CSynth() {
    // Step 0 leaves the pitch alone; entry i holds the half-step factor to the power i, or its
    // inverse.
    pitchUp[0] = pitchDown[0] = 1.0f;
    for (int i = 1; i < kPitchSteps; ++i) {
        const double x = std::pow(kHalfStepFactor, i);
        pitchUp[i] = static_cast<float>(x);
        pitchDown[i] = static_cast<float>(1.0 / x);
    }
}

void CSynth::BuildKeyMap(std::span<CSample* const> samples) {
    std::fill(&keyMap[0][0], &keyMap[0][0] + kChannels * kKeys, nullptr);
    for (CSample* sample : samples) {
        if (!sample || sample->hasData != 1) continue;
        sample->ResetVoices();
        const int channel = sample->channel;
        const int low = sample->lowKey;
        const int high = std::min<int>(sample->highKey, kKeys - 1);
        if (low > sample->highKey || channel >= kChannels) continue;
        // The first sample to claim a key keeps it, so the order of the span decides overlaps.
        for (int k = low; k <= high; ++k)
            if (!keyMap[channel][k]) keyMap[channel][k] = sample;
    }
}

CSample* CSynth::LookupSample(int channel, int key) const {
    if (channel < 0 || channel >= kChannels || key < 0 || key >= kKeys) return nullptr;
    return keyMap[channel][key];
}

void CSynth::NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int16_t transpose,
                    uint32_t positionTicks) {
    CSample* sample = LookupSample(channel, key);
    if (!sample) return;
    sample->SetPitch(key, transpose, pitchUp, pitchDown);
    // The scale is in 256ths: velocity 100 at scale 128 gives 50, and 256 leaves it unchanged.
    const uint32_t v = (uint32_t{velocity} * volumeScale) >> 8;
    sample->SetVolume(v & 0xFF);
    // A sample with all of its voices sounding refuses the note.
    sample->Play(key, positionTicks);
}

void CSynth::NoteOff(uint8_t channel, uint8_t key, uint8_t mode) {
    if (CSample* sample = LookupSample(channel, key)) sample->Stop(key, mode);
}

void CSynth::StopAllVoices() {
    MixerStopSample(0, 0);
}

void CSynth::FadeAllVoices(uint32_t ms) {
    MixerFadeAllSamples(static_cast<int>(ms));
}

int CSynth::ActiveVoices() const {
    return MixerActiveVoices();
}

void CSynth::SetMasterVolume(float v) {
    if (!(v > 0.0f)) v = 0.0f;  // NaN too
    if (v > 1.0f) v = 1.0f;
    masterVolume = v;
    // Adding a half rounds to the nearest step, so 0.999 gives 256.
    volumeScale = static_cast<uint16_t>(std::trunc(v * 256.0f + 0.5f));
}

}  // namespace korvan
