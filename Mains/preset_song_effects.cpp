#include "Mains/preset_song_effects.h"

#include "Engine/real_time_dsp_presets.h"

namespace korvan {

void CPresetSongEffects::SetTempo(double bpm) {
    presets_.SetTempo(float(bpm));
}

void CPresetSongEffects::StartFxRecording() {
    presets_.StartFxRecording();
}

void CPresetSongEffects::StartFxReplay() {
    presets_.StartFxReplay();
}

void CPresetSongEffects::ReplayNow() {
    presets_.ReplayNow();
}

// The presets keep no mark of a finished recording of their own; the
// recorded actions themselves are what ClearFxEvents throws away.
void CPresetSongEffects::ClearFxRecordingMark() {}

void CPresetSongEffects::ClearFxEvents() {
    presets_.ClearFxEvents();
}

}  // namespace korvan
