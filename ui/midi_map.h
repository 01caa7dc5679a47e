// The MIDI bindings of the mixing page: which note or control change of a
// controller stands for which live control (a pad, the lock, a modifier, a
// scene, the transport, a knob, the X/Y pad). The map is kept as text, one
// binding a line:
//
//   note 1 60 = pad A1
//   cc 1 7 absolute = knob volume
//   cc 1 16 relative = knob tempo       (two's complement encoder)
//   cc 1 17 offset = xy x               (offset-64 encoder)
//   cc 1 64 = lock                      (a switch: 64 and up is pressed)
//   connect hardware                    (every hardware source is connected)
//
// with "#" comments. Reading is strict: a bad line is reported with its
// number and reason and skipped, never guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/midi_message.h"

namespace korvan {

// What a binding drives.
struct CMidiTarget {
    enum Kind : uint8_t {
        none,
        pad,  // index 0 to 15: "pad A1" to "pad A8" are tracks 1 to 8, "pad B1" to "pad B8" 9 to 16
        centrePad,
        lock,
        modifierA,
        modifierB,
        modifierC,
        play,
        stop,
        record,
        scene,       // index 0 to 7
        storeScene,  // index 0 to 7
        timingStart,
        leftKnobLeft,
        leftKnobRight,
        rightKnobDown,
        rightKnobUp,
        leftKnobJumpLeft,
        leftKnobJumpRight,
        rightKnobJumpDown,
        rightKnobJumpUp,
        panMode,
        tempoMode,
        volumeMode,
        pitchMode,
        clearPerformance,
        // Continuous controls, moved by control changes only.
        knobTempo,
        knobPan,
        knobVolume,
        knobPitch,
        xyX,
        xyY,
        // The X/Y pad pressed (effects on) and released.
        xyPress,
    };

    Kind kind = none;
    int index = 0;

    bool operator==(const CMidiTarget&) const = default;
    bool IsContinuous() const { return kind >= knobTempo && kind <= xyY; }
    bool IsKnob() const { return kind >= knobTempo && kind <= knobPitch; }
    // The name as the map writes it ("pad B3", "store scene 2", "knob pan").
    std::string Name() const;
    // The target of a name; none for a name that is not one.
    static CMidiTarget FromName(std::string_view name);
};

// What a binding listens to.
struct CMidiSource {
    enum Kind : uint8_t { note, control };
    // How a control change's value is read.
    enum Mode : uint8_t {
        button,    // a switch: 64 and up pressed, below released
        absolute,  // 0 to 127 over the control's range
        relative,  // an encoder: 1 to 63 up, 127 to 65 down (two's complement)
        offset,    // an encoder: 65 and up up, 63 and down down (offset 64)
    };

    Kind kind = note;
    int channel = 1;  // 1 to 16
    int number = 0;   // the note or the controller, 0 to 127
    Mode mode = button;

    bool operator==(const CMidiSource&) const = default;
    // The same note or controller on the same channel (the mode aside).
    bool SameInput(const CMidiSource& other) const {
        return kind == other.kind && channel == other.channel && number == other.number;
    }
    bool Matches(const CMidiMessage& message) const;
    // The source a message comes from (control changes as `mode`).
    static CMidiSource Of(const CMidiMessage& message, Mode mode = button);
};

struct CMidiBinding {
    CMidiSource source;
    CMidiTarget target;
    bool operator==(const CMidiBinding&) const = default;
    // The binding as one line of the map, without its end of line.
    std::string Line() const;
};

class CMidiMap {
  public:
    static constexpr const char* kFileName = "midi-map.txt";

    struct CBadLine {
        int line = 0;  // counted from 1
        std::string text;
        std::string reason;
    };

    // One line: a binding (true with `binding` set), a blank, comment or
    // option line (true, `binding` empty), or a fault (false with `reason`).
    static bool ParseLine(std::string_view line, std::optional<CMidiBinding>& binding,
                          bool& connectHardware, std::string& reason);

    // Reads a whole map in place of this one; the bad lines come back.
    std::vector<CBadLine> Parse(std::string_view text);
    // The map as its file holds it: a short header, the option, the bindings.
    std::string Format() const;

    // Adds a binding; one bound before to the same note or controller goes.
    void Bind(const CMidiBinding& binding);
    // The binding a message drives, or null.
    const CMidiBinding* Find(const CMidiMessage& message) const;
    // Whether any control change is bound to `target`.
    bool HasControlFor(CMidiTarget::Kind target) const;
    void Clear() { bindings_.clear(); }
    const std::vector<CMidiBinding>& Bindings() const { return bindings_; }

    // Every hardware source is connected to the studio's sequencer port.
    bool connectHardware = false;

  private:
    std::vector<CMidiBinding> bindings_;
};

}  // namespace korvan
