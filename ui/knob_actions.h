// The two knobs of the track panel: the left one sets the tempo or the
// current track's pan, the right one its volume or pitch, by the knob modes
// the screen keeps. Steps, jumps, mode switches and mouse drags.
#pragma once

#include <cstdint>

namespace korvan {

class CMixingScreen;
class CSong;

class CKnobActions {
  public:
    static constexpr int kPanCentre = 63;
    static constexpr int kPanHigh = 127;
    static constexpr int kVolumeHigh = 100;
    static constexpr int kPitchRange = 24;
    static constexpr float kTempoJump = 10.0f;

    // Values at a mouse press on a knob control, from which a drag counts.
    struct CPress {
        int x = 0;
        int pan = kPanCentre, volume = 75, pitch = 0;
        float tempo = 120.0f;
    };

    CKnobActions(CSong& song, CMixingScreen& screen) : song_(song), screen_(screen) {}

    // True for the commands that move a knob or switch its mode: 24, 25 and
    // 83 to 90, 93, 94.
    static bool IsKnobCommand(uint32_t command);
    // True for the single steps 24, 25, 83 and 85.
    static bool IsStep(uint32_t command);
    // Carries out a knob command; nothing for any other.
    void Perform(uint32_t command);
    // The stopped page's own button codes: 32779 to 32786.
    void PerformButtonCode(uint32_t code);

    CPress Capture(int x) const;
    // A drag of the knob of track control `control` (CMixingScreen) to `x`.
    void Drag(int control, const CPress& press, int x);

  private:
    void ShowLeft();
    void ShowRight();

    CSong& song_;
    CMixingScreen& screen_;
};

}  // namespace korvan
