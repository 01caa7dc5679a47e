// MIDI learn on the mixing page: the control the user touches (a click on
// the page or a key of the key map) and the next MIDI message received make
// one binding. A touch offers a button, a continuous control or both: the
// left knob's buttons offer "left knob left" for a note and the tempo or pan
// knob (by its mode) for a control change; the X/Y pad offers its press for
// a note and its x, then its y, for control changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/display_surface.h"
#include "ui/midi_map.h"

namespace korvan {

class CMixingScreen;

struct CLearnTouch {
    CMidiTarget button;
    CMidiTarget control;
    bool Empty() const {
        return button.kind == CMidiTarget::none && control.kind == CMidiTarget::none;
    }
    bool operator==(const CLearnTouch&) const = default;
};

// The touch a command of the key map stands for; empty for a command no
// binding drives (the editing commands).
CLearnTouch LearnTouchForCommand(uint32_t command, int leftKnobMode, int rightKnobMode);
// The touch a click at (x, y) of the mixing page stands for; `fxPad` is the
// X/Y pad's area (null: none).
CLearnTouch LearnTouchAt(const CMixingScreen& screen, int x, int y, const CRect* fxPad);
// The binding a touch and a note on or control change make; false when
// they do not fit (a note for a knob alone, a note off).
bool LearnBinding(const CLearnTouch& touch, const CMidiMessage& message, const CMidiMap& map,
                  CMidiBinding& binding);

// Learn armed: a touch and a message, in either order, make the binding,
// and learn ends with it. A pair that does not fit (a note for a knob)
// forgets the message and waits for another.
class CMidiLearn {
  public:
    enum class Result : uint8_t { waiting, bound, noFit };

    void Arm();
    void Disarm();
    bool Armed() const { return armed_; }
    // A control touched; `binding` is set when the result is bound.
    Result Touch(const CLearnTouch& touch, const CMidiMap& map, CMidiBinding& binding);
    // A message received (note offs are ignored).
    Result Hear(const CMidiMessage& message, const CMidiMap& map, CMidiBinding& binding);

  private:
    Result Try(const CMidiMap& map, CMidiBinding& binding);

    bool armed_ = false;
    std::optional<CLearnTouch> touch_;
    std::optional<CMidiMessage> heard_;
};

// The line the mixing page's tooltips end with while a MIDI input is open
// ("" for none): it names the learn key.
const std::string& MidiLearnTooltipHint();
void SetMidiLearnTooltipHint(std::string hint);

}  // namespace korvan
