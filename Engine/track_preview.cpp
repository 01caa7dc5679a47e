/*
 * Plays a track's preview steps on a separate thread, with one preview at a time in the process.
 * Start takes the process-wide claim, prepares the track on the calling thread and then hands it
 * over. Stop raises a flag, waits for the thread to end and only then gives the claim back, so a
 * new preview cannot overlap the old thread.
 */
#include "Engine/track_preview.h"

#include <chrono>
#include <system_error>

#include "Engine/synth.h"
#include "Engine/trk.h"
#include "platform/thread_priority.h"

namespace korvan {

namespace {

// Held by the one preview that may run in the process.
std::atomic<bool> previewInProcess{false};

}  // namespace

CTrackPreview::~CTrackPreview() {
    Stop();
}

bool CTrackPreview::AnyRunning() {
    return previewInProcess.load();
}

int CTrackPreview::Start(CTrk& track, float tempo, Priority priority) {
    Stop();
    bool idle = false;
    if (!previewInProcess.compare_exchange_strong(idle, true)) return 0;
    if (track.StartPreview(tempo) != 1) {
        previewInProcess.store(false);
        return 0;
    }
    // Reset before the thread exists, so a stop request left from an earlier preview cannot end
    // this one at once.
    stopAsked_.store(false);
    steps_.store(0, std::memory_order_relaxed);
    try {
        thread_ = std::thread(&CTrackPreview::PreviewThreadLoop, this, &track, priority);
    } catch (const std::system_error&) {
        track.StopPreview();
        previewInProcess.store(false);
        return 0;
    }
    return 1;
}

void CTrackPreview::Stop() {
    // A thread that ended by itself stays joinable, so the claim is held until this runs.
    if (!thread_.joinable()) return;
    stopAsked_.store(true);
    thread_.join();
    previewInProcess.store(false);
}

void CTrackPreview::PreviewThreadLoop(CTrk* track, Priority priority) {
    // Refused only by an unusual system; the preview still plays.
    if (priority == Priority::lowest) (void)LowerCurrentThreadPriority();
    while (!stopAsked_.load()) {
        if (track->PreviewStep() == 0) break;
        steps_.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepPauseMs));
    }
    track->StopPreview();
    if (track->synthRef) track->synthRef->StopAllVoices();
}

}  // namespace korvan
