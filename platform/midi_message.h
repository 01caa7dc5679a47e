// One channel message from a MIDI controller as the input sources deliver
// it: the status byte and its two data bytes. Only the messages a binding
// can use come through (note on, note off, control change); a note on with
// velocity 0 arrives as the note off it means.
#pragma once

#include <cstdint>

namespace korvan {

struct CMidiMessage {
    enum Kind : uint8_t { noteOff = 0x80, noteOn = 0x90, controlChange = 0xB0 };

    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;

    Kind MessageKind() const { return Kind(status & 0xF0); }
    // 1 to 16, as the user counts channels.
    int Channel() const { return (status & 0x0F) + 1; }
    bool operator==(const CMidiMessage&) const = default;

    // The message for three raw bytes; false for one no binding uses
    // (system messages, pitch bend, aftertouch, a data byte above 127).
    static bool FromBytes(uint8_t status, uint8_t data1, uint8_t data2, CMidiMessage& out) {
        const uint8_t kind = status & 0xF0;
        if ((kind != noteOff && kind != noteOn && kind != controlChange) || data1 > 127 ||
            data2 > 127)
            return false;
        out.status = status;
        out.data1 = data1;
        out.data2 = data2;
        if (kind == noteOn && data2 == 0) out.status = uint8_t(noteOff | (status & 0x0F));
        return true;
    }
};

}  // namespace korvan
