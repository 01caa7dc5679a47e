// MIDI input through JACK: one MIDI input port the user connects controllers
// to, and when asked a connection from every hardware MIDI source (JACK's
// physical MIDI outputs), those that appear later included. JACK's process
// callback (its real-time thread) copies the cycle's channel messages onto
// a lock-free queue that the user-interface thread drains; nothing in the
// callback waits or allocates.
#pragma once

#include <atomic>
#include <string>

#include "platform/midi_queue.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace korvan {

class CJackMidiInput {
  public:
    static constexpr const char* kClientName = "korvan-midi";
    static constexpr const char* kPortName = "midi_in";

    CJackMidiInput() = default;
    ~CJackMidiInput() { Close(); }
    CJackMidiInput(const CJackMidiInput&) = delete;
    CJackMidiInput& operator=(const CJackMidiInput&) = delete;

    // Opens a client on the running JACK server (none is started) with the
    // port; false with the reason in `error`.
    bool Open(bool connectHardware, std::string& error);
    void Close();
    bool IsOpen() const { return client_ != nullptr; }
    // The port's full name ("korvan-midi:midi_in"), "" while closed.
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
    static int Process(uint32_t frames, void* self);
    // JACK's notification thread.
    static void PortRegistered(uint32_t port, int registered, void* self);
    static void ServerGone(void* self);
    void ConnectHardwareSources();

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    bool connectHardware_ = false;
    std::atomic<bool> portsChanged_{false};
    // The server shut down: the client is only closed any more.
    std::atomic<bool> serverGone_{false};
    CMidiQueue queue_;
};

}  // namespace korvan
