// How control changes move the panel's knobs: an absolute control spread
// over the knob's range with pick-up (the knob follows only once the control
// has met the value it has, so nothing jumps), and the two kinds of relative
// encoder stepping from the value it has. The values go to the song through
// the setters a mouse drag of the knob uses. User-interface thread.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/midi_map.h"

namespace korvan {

class CSong;

// What an absolute control's 0 to 127 covers: the pan 0 to 127, the volume
// 0 to 100, the pitch -24 to 24 and the tempo 60 to 187 beats per minute
// (one a step; the keys and the mouse reach the rest of 1 to 999).
struct CKnobRange {
    int low = 0, high = 127;
};
CKnobRange KnobRange(CMidiTarget::Kind knob);
// The knob value of an absolute control value 0 to 127 (rounded).
int AbsoluteKnobValue(CMidiTarget::Kind knob, int controlValue);
// The step of a relative encoder's value: two's complement (1 to 63 up, 65
// to 127 down as -63 to -1) or offset 64 (value - 64); 0 for an absolute control.
int EncoderDelta(CMidiSource::Mode mode, int controlValue);

// Pick-up of one absolute control.
class CKnobPickup {
  public:
    // The control now stands for `wanted`, the knob holds `current`: the
    // value to set, or none while the control has not met the knob. It meets
    // it when it lands on it or passes it since its last value; it keeps it
    // while nothing else moves the knob.
    std::optional<int> Take(int wanted, int current);

  private:
    bool heard_ = false;
    int lastWanted_ = 0;
    bool caught_ = false;
    int lastSet_ = 0;
};

// The knobs of the panel as control changes move them.
class CMidiKnobs {
  public:
    // A control change of `binding` (a knob target) with `controlValue`
    // moves the knob track's pan, volume or pitch, or the tempo.
    void Apply(CSong& song, const CMidiBinding& binding, int controlValue);

    // The value the knob now has in `song` (the knob track's; the tempo
    // rounded); none without a knob track.
    static std::optional<int> Current(const CSong& song, CMidiTarget::Kind knob);
    static void Set(CSong& song, CMidiTarget::Kind knob, int value);

  private:
    CKnobPickup pickups_[4];
};

}  // namespace korvan
