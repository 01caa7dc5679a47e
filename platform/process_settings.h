// The performance values in force and the process-wide flags that many parts
// read. The performance settings are applied to them and captured from them;
// the audio output, the screen, the recording studio and the shell read them.
// User-interface thread only.
#pragma once

#include <cstdint>

namespace korvan {

struct CProcessSettings {
    // Audio output: fill amounts in milliseconds and the driver in use.
    int16_t latencyFill = 4;
    int16_t latencyNormal = 12;
    int16_t latencyMax = 12;
    uint8_t maxVoices = 20;   // low byte is what the mixer is opened with
    int16_t audioDriver = 0;  // 0 default output, 1 numbered device, 2 low-latency list
    int16_t audioDevice = 0;  // -1 the system default on the numbered-device driver
    int32_t mmxEnabled = 1;
    int32_t use44k = 1;  // 1: mixer at 44100 Hz, 0: at 22050 Hz

    // Screen animations and how pictures are held.
    int32_t showBarBeat = 1;
    int32_t showMeters = 1;
    int32_t showTurntableLights = 1;
    int32_t showPanelGraphics = 1;
    int32_t fastPanelUpdates = 1;
    int32_t mixOnGraphics = 0;  // fill the mixer on every picture blit
    int32_t panelOnPlayback = 0;
    int32_t useVideoRam = 1;
    int32_t lockAllGraphics = 0;
    int32_t preloadGraphics = 0;

    // Silence trimming of recordings.
    double silenceLevel = 0.15;
    double silenceTime = 0.035;

    // Shell state.
    int32_t fxAvailable = 0;  // real-time effects may run
    int32_t fxForced = 0;     // forced on by the EnableFX.txt file
    int32_t songLoaded = 0;   // the song exists and commands may use it
    int32_t uiReady = 0;      // input and paint reach the page handlers
};

// The one set of values in force.
CProcessSettings& GetProcessSettings();

}  // namespace korvan
