// The mixer's output stream: one SDL audio device of 16-bit stereo frames at
// the mixer rate, fed by pushing mixed blocks into its queue (no callback).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvan {

class CMixerOutput {
  public:
    CMixerOutput() = default;
    ~CMixerOutput();
    CMixerOutput(const CMixerOutput&) = delete;
    CMixerOutput& operator=(const CMixerOutput&) = delete;

    // Opens device `device` of the output device list, or the default device
    // when it is negative, with a device buffer of `wantFrames` (a power of
    // two; at least 256 with the drivers that pace themselves by whole
    // millisecond sleeps, the file and the silent one, which at a shorter
    // buffer run much faster than real time). Returns kMixerOk or the mixer
    // error.
    int Open(int device, int rate, int wantFrames);
    void Close();
    bool IsOpen() const { return deviceId != 0; }
    int Rate() const { return rate; }
    // Frames the device takes from the queue at one go, as it was opened
    // (0 when closed). A queue shorter than this when the device asks is
    // padded with silence.
    int BufferFrames() const { return bufferFrames; }

    // Stereo frames waiting in the queue.
    uint32_t QueuedFrames() const;
    // False when the device refuses them.
    bool Queue(const int16_t* stereoFrames, int frameCount);

    // Names of the output devices, in the order their numbers give; empty
    // when the audio system cannot be started.
    static std::vector<std::string> DeviceNames();

  private:
    uint32_t deviceId = 0;
    int rate = 0;
    int bufferFrames = 0;
};

// The largest power of two of frames not above `ms` milliseconds at `rate`,
// kept within 64 to 4096.
int DeviceBufferFrames(int ms, int rate);

}  // namespace korvan
