/*
 * Passes the song's notes, volume and voice commands on to a synthesiser that may be absent.
 * Without one, commands are dropped and a sample look-up gives null, so the song can call these
 * methods without checking first.
 */
#include "Engine/song_voices.h"

#include "Engine/synth.h"

namespace korvan {

void CSynthVoices::NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int16_t transpose,
                          uint32_t positionTicks) {
    if (synth_) synth_->NoteOn(channel, key, velocity, transpose, positionTicks);
}

void CSynthVoices::NoteOff(uint8_t channel, uint8_t key, uint8_t mode) {
    if (synth_) synth_->NoteOff(channel, key, mode);
}

void CSynthVoices::SetMasterVolume(float v) {
    if (synth_) synth_->SetMasterVolume(v);
}

void CSynthVoices::StopAllVoices() {
    if (synth_) synth_->StopAllVoices();
}

void CSynthVoices::FadeAllVoices(uint32_t ms) {
    if (synth_) synth_->FadeAllVoices(ms);
}

// Reading 0 without a synthesiser lets ContinueRingOut end an uncut stop at once.
int CSynthVoices::ActiveVoices() const {
    return synth_ ? synth_->ActiveVoices() : 0;
}

void CSynthVoices::BuildKeyMap(std::span<CSample* const> samples) {
    if (synth_) synth_->BuildKeyMap(samples);
}

CSample* CSynthVoices::LookupSample(int channel, int key) const {
    return synth_ ? synth_->LookupSample(channel, key) : nullptr;
}

}  // namespace korvan
