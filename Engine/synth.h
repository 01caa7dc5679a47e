// The synthesiser front end between the sequencer and the mixer: which sample
// answers each (channel, key), the semitone ratio tables the samples' pitch
// uses, one master volume for every note. The one instance is made at start-up
// and driven by the song, or by the track preview's thread while the song is
// stopped; there is no lock.
#pragma once

#include <cstdint>
#include <span>

#include "Engine/serial_object.h"

namespace korvan {

class CSample;

class CSynth : public CObject {
    KORVAN_DECLARE_SERIAL(CSynth)

  public:
    static constexpr int kChannels = 16;
    static constexpr int kKeys = 128;
    static constexpr int kPitchSteps = 128;

    CSynth();

    // Refills the key map from `samples` (entries may be null); every sample
    // entered has its voice slots reset. Earlier samples keep shared keys;
    // a sample whose channel lies outside 0 to 15 is skipped and key ranges
    // are clipped to 0 to 127.
    void BuildKeyMap(std::span<CSample* const> samples);
    // Null for no sample or a channel or key out of range.
    CSample* LookupSample(int channel, int key) const;

    // Velocity 0 to 127 as the sequencer scaled it; transpose in semitones.
    void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int16_t transpose,
                uint32_t positionTicks);
    // Mode 0x80 frees the voice's slot and lets the mixer voice run out.
    void NoteOff(uint8_t channel, uint8_t key, uint8_t mode);
    void StopAllVoices();
    // Every sounding voice fades out over `ms` and ends.
    void FadeAllVoices(uint32_t ms);
    int ActiveVoices() const;
    // Clamped to 0 to 1.0.
    void SetMasterVolume(float v);

    CSample* keyMap[kChannels][kKeys] = {};
    float pitchUp[kPitchSteps] = {};
    float pitchDown[kPitchSteps] = {};
    float masterVolume = 1.0f;
    uint16_t volumeScale = 256;
    int32_t outputOpen = 0;
    // 1 while an export renders offline; the effect panel is left alone then.
    int32_t offlineRender = 0;
    int32_t driverIsWave = 0;
    int32_t driverIsAsio = 0;
    int32_t lastFillTime = -1;
};

}  // namespace korvan
