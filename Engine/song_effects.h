// What the song tells the real-time effect presets: the tempo, and when the
// recording or the replay of the effect pad's actions starts, catches up or
// is thrown away. Null in tests and wherever no effects run.
#pragma once

namespace korvan {

class CSongEffects {
  public:
    virtual ~CSongEffects() = default;
    virtual void SetTempo(double bpm) = 0;
    virtual void StartFxRecording() = 0;
    virtual void StartFxReplay() = 0;
    virtual void ReplayNow() = 0;
    // Forgets that an effect recording was made for this performance.
    virtual void ClearFxRecordingMark() = 0;
    virtual void ClearFxEvents() = 0;
};

}  // namespace korvan
