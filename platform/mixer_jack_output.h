// The mixer's output stream on JACK: two output ports ("out_1", "out_2") on
// the studio's JACK client, filled on JACK's process thread at the server's
// period and rate. Each cycle pulls as many mixer blocks as the cycle needs
// from the block source and converts them from the mixer's rate to the
// server's. The ports stay registered from Open to Close, so connections a
// user makes survive a stopped stream; while stopped the ports play silence
// and nothing is mixed.
//
// Threads: Open, Close, Start and Stop on the mixer's caller, never while the
// block source's lock is held (closing waits for the cycle); the rest from
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/rate_converter.h"

namespace korvan {

class CMixerJackOutput {
  public:
    // Thread: JACK's process thread. Mixes `blocks` blocks of 64 stereo
    // frames at the mixer's rate into `frames`.
    using BlockSource = void (*)(void* user, int16_t* frames, int blocks);

    // Longest cycle served; a longer one plays silence and counts as a
    // drop-out.
    static constexpr uint32_t kMaxCycleFrames = 8192;

    CMixerJackOutput() = default;
    ~CMixerJackOutput() { Close(); }
    CMixerJackOutput(const CMixerJackOutput&) = delete;
    CMixerJackOutput& operator=(const CMixerJackOutput&) = delete;

    // Connects to the server and registers the ports; connects them to the
    // system's playback ports when `connect` asks. False without a server.
    bool Open(int mixerRate, BlockSource source, void* user, bool connect);
    void Close();
    bool IsOpen() const { return open; }
    int MixerRate() const { return mixerRate; }
    // The server has gone since Open.
    bool Lost() const;

    // Starts mixing from the next cycle (the conversion starts afresh), or
    // goes back to silence.
    void Start();
    void Stop();

    // Mixer frames the ports have played, and those mixed (where the next
    // cycle's first block starts), since the last Start.
    uint64_t FramesTaken() const { return framesTaken.load(); }
    uint64_t FramesMixed() const { return framesMixedSoFar.load(); }
    // Cycles that could not be served since the process started.
    static int64_t MissedCycles();
    // The ports' indices on the client (for tests and connections).
    int LeftPort() const { return ports[0]; }
    int RightPort() const { return ports[1]; }

  private:
    static void Cycle(void* self, uint32_t frames);
    void Mix(float* left, float* right, uint32_t frames);

    bool open = false;
    int mixerRate = 0;
    BlockSource source = nullptr;
    void* sourceUser = nullptr;
    int ports[2] = {-1, -1};
    int cycleHandle = -1;
    std::atomic<bool> playing{false};
    std::atomic<bool> restart{false};
    std::atomic<uint64_t> framesTaken{0};
    std::atomic<uint64_t> framesMixedSoFar{0};
    // Process thread only, sized in Open.
    uint64_t framesMixed = 0;
    CRateConverter converter;
    std::vector<int16_t> blocks;
    std::vector<float> mixed;
    std::vector<float> converted;
};

}  // namespace korvan
