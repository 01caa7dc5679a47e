// The studio's one JACK client: the low-latency driver type's connection to
// a JACK server. Every part that talks to JACK (the mixer's output ports, the
// recording studio's input pair, MIDI ports) shares this client: each user
// registers its own ports and a cycle callback, and the client runs all the
// callbacks from JACK's process thread once per cycle, in the order they
// were added.
//
// The client connects to the server that JACK_DEFAULT_SERVER names (else the
// default server) and never starts a server itself. It is opened by the
// first Acquire and closed by the last Release; while it is open it is
// active. When the server goes away the client is marked lost: IsConnected
// turns false and the cycle callbacks stop; the next Acquire after the last
// Release connects again.
//
// Using it from another part, for example a MIDI input port:
//
//   CJackClient& jack = CJackClient::Get();
//   if (!jack.Acquire()) return false;                 // no server
//   int port = jack.RegisterPort("midi_in", CJackClient::PortKind::midi,
//                                CJackClient::PortDirection::input);
//   int cycle = jack.AddCycleCallback(&OnCycle, this);  // OnCycle(this, frames)
//   ...
//   // Inside OnCycle, on JACK's process thread:
//   //   void* buffer = CJackClient::Get().PortBuffer(port, frames);
//   //   jack_midi_get_event_count(buffer) ... (libjack's own MIDI calls)
//   ...
//   jack.RemoveCycleCallback(cycle);  // returns once OnCycle can no longer run
//   jack.UnregisterPort(port);
//   jack.Release();
//
// Threads: every member is called from an ordinary thread (normally the
// user-interface thread), except PortBuffer, SampleRate, BufferFrames and
// IsConnected, which the cycle callbacks may call. A cycle callback runs on
// JACK's real-time process thread: it must not allocate, do I/O or wait on a
// lock that other threads hold for long.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvan {

class CJackClient {
  public:
    enum class PortKind { audio, midi };
    enum class PortDirection { input, output };
    // Thread: JACK's process thread. `frames` is the cycle's length, at most
    // BufferFrames().
    using CycleCallback = void (*)(void* user, uint32_t frames);

    // Most ports and cycle callbacks at once, over all users.
    static constexpr int kMaxPorts = 16;
    static constexpr int kMaxCycleCallbacks = 8;

    static CJackClient& Get();

    // Counts a user in, connecting and activating the client for the first
    // one. False (and nothing counted) when no server answers.
    bool Acquire();
    // Counts a user out; the last one closes the client, which unregisters
    // every port left.
    void Release();
    // The client is open and its server still runs.
    bool IsConnected() const;

    // The server's rate and period; 0 when not connected.
    uint32_t SampleRate() const;
    uint32_t BufferFrames() const;
    // The name of the server the client talks to, or would talk to.
    static std::string ServerName();
    // A server answers (the open client's, or a short test connection).
    static bool ServerRunning();

    // Registers a port named `shortName` on the client; its id (0 or more),
    // or -1 when not connected, the name is taken or the ports are all used.
    int RegisterPort(const std::string& shortName, PortKind kind, PortDirection direction);
    void UnregisterPort(int port);
    // The port's full name ("client:port"), empty for no such port.
    std::string PortName(int port) const;
    // The port's buffer for this cycle; only inside a cycle callback.
    // Audio buffers hold `frames` floats.
    void* PortBuffer(int port, uint32_t frames) const;
    // Connects the port to the server's physical ports of the other direction
    // and kind, the n-th port of `ports` to the n-th physical one (playback
    // for outputs, capture for inputs). False when one of them fails.
    bool ConnectToSystem(const std::vector<int>& ports);
    // Connects every physical port of the other direction and kind to
    // `port` (every hardware MIDI source to a MIDI input, say), leaving those
    // already connected. False when one of them fails.
    bool ConnectAllPhysical(int port);
    // Counts the ports any client registered on the server since this one
    // connected: a user that follows ports appearing later looks again when
    // it moves.
    uint64_t PortsAppeared() const;
    // Full names of the ports connected to `port`.
    std::vector<std::string> Connections(int port) const;
    // Whether ports are to be connected to the system's at all: yes unless
    // the environment's KORVAN_JACK_CONNECT is "0".
    static bool ConnectAsked();

    // Adds a callback run once per cycle with `user`; its handle (0 or more)
    // or -1 when all are used or not connected.
    int AddCycleCallback(CycleCallback callback, void* user);
    // Removes it; when this returns the callback is not running and will
    // not run again.
    void RemoveCycleCallback(int handle);

    // Cycles JACK reported late (its xruns) since the client was opened.
    int64_t LateCycles() const;

    CJackClient(const CJackClient&) = delete;
    CJackClient& operator=(const CJackClient&) = delete;

  private:
    CJackClient();
    ~CJackClient() = delete;
    struct State;
    State* state;
};

}  // namespace korvan
