// Where the sequencer's messages go while a MIDI export runs instead of the
// synthesiser. The exporter keeps a channel's pitch bend waiting until the
// channel's next note.
#pragma once

#include <cstdint>

namespace korvan {

class CSongMidiExport {
  public:
    virtual ~CSongMidiExport() = default;
    // One message (three bytes, two for a program change, the rest of the
    // buffer for a system-exclusive or meta message) at `tick`.
    virtual void ExportMessage(const uint8_t* bytes, uint32_t length, uint32_t tick) = 0;
};

}  // namespace korvan
