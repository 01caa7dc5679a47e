// MIDI input through JACK: one MIDI input port on the studio's JACK client
// that the user connects controllers to, and when asked a connection from
// every hardware MIDI source (JACK's physical MIDI outputs), those that
// appear later included. The client's cycle (JACK's real-time thread) copies
// the cycle's channel messages onto a lock-free queue that the user-interface
// thread drains; nothing in the cycle waits or allocates.
#pragma once

#include <cstdint>
#include <string>

#include "platform/midi_queue.h"

namespace korvan {

class CJackMidiInput {
  public:
    static constexpr const char* kPortName = "midi_in";

    CJackMidiInput() = default;
    ~CJackMidiInput() { Close(); }
    CJackMidiInput(const CJackMidiInput&) = delete;
    CJackMidiInput& operator=(const CJackMidiInput&) = delete;

    // Opens the port on the running JACK server (none is started); false
    // with the reason in `error`.
    bool Open(bool connectHardware, std::string& error);
    void Close();
    bool IsOpen() const { return port_ >= 0; }
    // The port's full name ("korvan:midi_in"), "" while closed.
    std::string PortName() const;

    // User-interface thread: the next message waiting.
    bool Next(CMidiMessage& message) { return queue_.Pop(message); }
    // User-interface thread: connects hardware sources that appeared since
    // (JACK's callbacks may not connect ports themselves).
    void Service();

    // JACK's process thread: the channel messages of one cycle's MIDI
    // buffer onto `queue`.
    static void ReadCycle(void* midiBuffer, CMidiQueue& queue);

  private:
    static void OnCycle(void* self, uint32_t frames);

    int port_ = -1;
    int cycle_ = -1;
    bool acquired_ = false;
    bool connectHardware_ = false;
    uint64_t portsSeen_ = 0;
    CMidiQueue queue_;
};

}  // namespace korvan
