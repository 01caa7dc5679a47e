// The track preview of the track loading dialog: one track played through the
// synthesiser on a thread of its own while the song is stopped. This is the
// one piece of the engine that runs off the user-interface thread.
//
// The rule that makes it safe without locks on the track or the synthesiser:
// while a preview runs, only the preview thread touches its track, the
// synthesiser and the mixer's fill. The dialog calls Stop, which waits for the
// thread to end, before anything else fills the mixer or touches the track.
// At most one preview runs in the process at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace korvan {

class CTrk;

class CTrackPreview {
  public:
    // Pause between two play steps of the preview thread: the step fills up
    // to 600 ms ahead, so this only keeps the thread from spinning.
    static constexpr uint32_t kStepPauseMs = 1;

    CTrackPreview() = default;
    // Stops and waits for a preview still running.
    ~CTrackPreview();
    CTrackPreview(const CTrackPreview&) = delete;
    CTrackPreview& operator=(const CTrackPreview&) = delete;

    // User-interface thread. Stops a preview of this object first, then
    // prepares `track` (connected to the synthesiser, output open) with
    // StartPreview at `tempo` and starts the preview thread. 1 started; 0 when
    // the track cannot be previewed, another preview runs in the process, or
    // the thread cannot be created (the track is left stopped). With
    // Priority::lowest the thread runs at the lowest priority the system gives.
    enum class Priority { normal, lowest };
    int Start(CTrk& track, float tempo, Priority priority = Priority::normal);
    // User-interface thread. Asks the preview thread to stop and waits for it:
    // the thread ends the track's preview (StopPreview) and silences the
    // synthesiser before it ends. Nothing when no preview runs.
    void Stop();
    // A preview thread of this object has been started and not yet joined.
    bool Running() const { return thread_.joinable(); }
    // A preview runs somewhere in the process.
    static bool AnyRunning();
    // The play steps the preview thread has run (for diagnostics and tests).
    uint64_t Steps() const { return steps_.load(std::memory_order_relaxed); }

  private:
    // Runs on the preview thread: play steps until Stop asks it to end.
    void PreviewThreadLoop(CTrk* track, Priority priority);

    std::thread thread_;
    std::atomic<bool> stopAsked_{false};
    std::atomic<uint64_t> steps_{0};
};

}  // namespace korvan
