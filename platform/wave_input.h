// Recording from the sound card's input, as the wave-input service does it:
// the caller hands the device buffers; the device fills them in order, and
// each full buffer comes back to the user-interface thread as an MM_WIM_DATA
// message whose wParam is the buffer's id. Reset stops the device and hands
// back every buffer it still holds, the one being filled with what it has.
// The caller owns the buffers and keeps them until they are back or the
// device is closed. User-interface thread (the device's own filling runs on
// the platform's audio thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window_messages.h"

namespace korvan {

// A buffer has come back from the input device.
inline constexpr uint32_t MM_WIM_DATA = 0x03C0;

struct CWaveInBuffer {
    uintptr_t id = 0;
    std::vector<uint8_t> data;
    uint32_t bytesRecorded = 0;
    bool prepared = false;
    // Set by the device when it hands the buffer back.
    bool done = false;
};

struct CWaveInFormat {
    int rate = 44100;
    int channels = 1;
    int bitsPerSample = 16;
    int BlockAlign() const { return channels * bitsPerSample / 8; }
    int BytesPerSecond() const { return rate * BlockAlign(); }
};

class CWaveInput {
  public:
    virtual ~CWaveInput() = default;
    // The system's default input device in `format`; false when it cannot be opened.
    virtual bool Open(const CWaveInFormat& format) = 0;
    virtual bool IsOpen() const = 0;
    // Prepare and Unprepare bracket a buffer's time with the device.
    virtual bool Prepare(CWaveInBuffer& buffer) = 0;
    virtual bool Unprepare(CWaveInBuffer& buffer) = 0;
    // Queues a prepared buffer, empty again, at the end of the device's list.
    virtual bool AddBuffer(CWaveInBuffer& buffer) = 0;
    virtual bool Start() = 0;
    // Stops and hands back every queued buffer (each as a message).
    virtual bool Reset() = 0;
    // Stops and closes; buffers still queued are not handed back.
    virtual void Close() = 0;
};

// The platform's input device: the JACK input pair when the low-latency
// driver (JACK) is in force, else SDL's audio capture on the default device.
std::unique_ptr<CWaveInput> MakeSystemWaveInput();
// The input pair on the studio's JACK client, whatever driver is in force.
std::unique_ptr<CWaveInput> MakeJackWaveInput();

}  // namespace korvan
