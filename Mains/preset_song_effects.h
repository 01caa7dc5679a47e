// The song's link to the real-time effect presets while it plays live: the
// tempo and the recording and replay of the effect pad's actions.
#pragma once

#include "Engine/song_effects.h"

namespace korvan {

class CRealTimeDSPPresets;

class CPresetSongEffects : public CSongEffects {
  public:
    explicit CPresetSongEffects(CRealTimeDSPPresets& presets) : presets_(presets) {}

    void SetTempo(double bpm) override;
    void StartFxRecording() override;
    void StartFxReplay() override;
    void ReplayNow() override;
    void ClearFxRecordingMark() override;
    void ClearFxEvents() override;

  private:
    CRealTimeDSPPresets& presets_;
};

}  // namespace korvan
