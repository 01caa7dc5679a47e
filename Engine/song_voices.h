// Where the sequencer's notes go: the synthesiser during playback and the
// audio renders. The song reaches the synthesiser only through this, so a
// test can record the note stream.
#pragma once

#include <cstdint>
#include <span>

namespace korvan {

class CSample;
class CSynth;

class CSongVoices {
  public:
    virtual ~CSongVoices() = default;
    virtual void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int16_t transpose,
                        uint32_t positionTicks) = 0;
    virtual void NoteOff(uint8_t channel, uint8_t key, uint8_t mode) = 0;
    virtual void SetMasterVolume(float v) = 0;
    virtual void StopAllVoices() = 0;
    // Every sounding voice fades out over `ms` and ends (a stop's release).
    virtual void FadeAllVoices(uint32_t ms) { (void)ms; }
    virtual int ActiveVoices() const = 0;
    virtual void BuildKeyMap(std::span<CSample* const> samples) = 0;
    // The sample the key map gives (channel, key), or null.
    virtual CSample* LookupSample(int channel, int key) const = 0;
};

// The synthesiser as the song's voices.
class CSynthVoices : public CSongVoices {
  public:
    explicit CSynthVoices(CSynth* synth = nullptr) : synth_(synth) {}
    void SetSynth(CSynth* synth) { synth_ = synth; }
    CSynth* Synth() const { return synth_; }

    void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int16_t transpose,
                uint32_t positionTicks) override;
    void NoteOff(uint8_t channel, uint8_t key, uint8_t mode) override;
    void SetMasterVolume(float v) override;
    void StopAllVoices() override;
    void FadeAllVoices(uint32_t ms) override;
    int ActiveVoices() const override;
    void BuildKeyMap(std::span<CSample* const> samples) override;
    CSample* LookupSample(int channel, int key) const override;

  private:
    CSynth* synth_;
};

}  // namespace korvan
