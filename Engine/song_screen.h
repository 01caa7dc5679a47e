// What the song asks of the screen while it plays: lights, lamps, meters and
// the track panel. The screen object implements it; the song holds it as
// `screen` and runs without one (null) in tests and renders.
#pragma once

#include <cstdint>

namespace korvan {

class CScene;
class CTrk;

class CSongScreen {
  public:
    virtual ~CSongScreen() = default;

    // Pad lights and indicators from the live scene record.
    virtual void ShowSongStates(const CScene& live) = 0;
    virtual void UpdatePadLights() = 0;
    virtual void RedrawAllLights() = 0;
    virtual void LightTransportButton(int button) = 0;
    // Beat 1 to 4; bar 1 to 8, or 0 when the bar lamp is unchanged.
    virtual void ShowPosition(int beat, int bar) = 0;
    // Peak levels 0 to 32767.
    virtual void UpdateMeters(int left, int right) = 0;

    // The track panel.
    virtual void ShowTrack(const CTrk* track) = 0;
    virtual void ShowTempo(int bpm) = 0;
    virtual void ShowPan(int pan) = 0;
    virtual void ShowVolume(int volume) = 0;
    virtual void ShowPitch(int pitch) = 0;
    // The panel's left knob is in tempo mode.
    virtual bool LeftKnobShowsTempo() const = 0;
    // A current track is on the panel; RefreshPanel redraws it.
    virtual bool ShowsCurrentTrack() const = 0;
    virtual void RefreshPanel() = 0;

    // The mixing page is up; redraw it (with its help picture when shown).
    virtual bool ShowsMixingPage() const = 0;
    virtual void RedrawMixingPage() = 0;
    // Draws every picture of the mixing page and the font once, so they are
    // in memory before playback.
    virtual void PreloadPictures() = 0;
};

}  // namespace korvan
