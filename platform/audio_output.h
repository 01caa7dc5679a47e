// The output side of the synthesiser: chooses the mixer's output driver from
// the values in force, starts and stops the output stream, keeps its queue
// filled when asked, and probes a working driver at start-up. Nothing fills
// the queue on its own except the numbered-device driver, which the mixer
// fills itself, so Fill and FillMax leave it alone.
//
// The state it works on (outputOpen, driverIsWave, driverIsAsio, lastFillTime)
// belongs to the synthesiser and is bound by reference.
//
// Thread: the user-interface thread, or the track preview thread while the
// user-interface thread waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvan {

class CAudioOutput {
  public:
    CAudioOutput(int32_t& outputOpen, int32_t& driverIsWave, int32_t& driverIsAsio,
                 int32_t& lastFillTime);

    // The millisecond clock of the timed fill (tests give their own).
    void SetClock(std::function<uint32_t()> clock);
    // Called by OpenOutput after the effect chain is reset, to give the effect
    // presets the tempo and send the current preset.
    void SetEffectsRestart(std::function<void()> restart);
    void SetMainWindow(void* window) { mainWindow = window; }

    // Tells the mixer which driver (and device) the next stream uses. Returns 0.
    int SetDriver(int type);
    // 1 when the stream runs; 0 after showing "Trouble Filling Mixer: %d".
    int OpenOutput();
    // The effect chain as a stream starts it: reset, the current preset sent.
    void RestartEffects();
    // 1 when the driver in force opens; nothing is shown.
    int ProbeOutput();
    void CloseOutput();
    // Top the queue up (the normal or the largest amount). Callers may ignore
    // the result: the blocks queued.
    int Fill();
    int FillMax();
    // One step of Fill (or of FillMax, `most`): at most one mixer block on
    // the drivers the user-interface thread fills, so a caller can do a
    // block's work before each; the timed fill whole. 0 when nothing more is
    // wanted now.
    int FillStep(bool most);
    // Tries the drivers in turn and leaves the first that works in force;
    // 1 when one works.
    int ProbeAudioDriver();

    // Output device names for the settings dialog, by driver type; a name's
    // position is its device number.
    static std::vector<std::string> DeviceList(int driverType);
    // The system's default output opens and is a real device.
    static bool CheckDefaultOutput();

  private:
    int TimedFill();
    int FillWith(uint16_t amountMs, uint16_t targetMs);

    int32_t& outputOpen;
    int32_t& driverIsWave;
    int32_t& driverIsAsio;
    int32_t& lastFillTime;
    std::function<uint32_t()> clock;
    std::function<void()> effectsRestart;
    void* mainWindow = nullptr;
};

}  // namespace korvan
