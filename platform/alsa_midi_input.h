// MIDI input through the ALSA sequencer: a client named for the studio with
// one writable port that the user connects controllers to, and, when asked,
// a connection from every hardware source there is now and every one that
// appears later. A reading thread of its own turns the sequencer's events
// into messages on a lock-free queue that the user-interface thread drains.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/midi_queue.h"

typedef struct _snd_seq snd_seq_t;

namespace korvan {

class CAlsaMidiInput {
  public:
    static constexpr const char* kClientName = "Korvan Studio";
    static constexpr const char* kPortName = "MIDI in";

    CAlsaMidiInput() = default;
    ~CAlsaMidiInput() { Close(); }
    CAlsaMidiInput(const CAlsaMidiInput&) = delete;
    CAlsaMidiInput& operator=(const CAlsaMidiInput&) = delete;

    // Whether the sequencer device is there at all (/dev/snd/seq).
    static bool SequencerPresent();

    // Opens the client and its port and starts the reading thread; false
    // with the reason in `error` (no sequencer, no permission).
    bool Open(bool connectHardware, std::string& error);
    void Close();
    bool IsOpen() const { return seq_ != nullptr; }
    // The sequencer address of the port ("client:port"), "" while closed.
    std::string Address() const;
    // User-interface thread: the next message waiting.
    bool Next(CMidiMessage& message) { return queue_.Pop(message); }

  private:
    // Reading thread.
    void Read();
    // Before the reading thread starts, and on it: connections from hardware
    // sources (true when one was made).
    int ConnectHardwareSources();
    bool ConnectIfHardware(int client, int port);

    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    bool connectHardware_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    CMidiQueue queue_;
};

}  // namespace korvan
