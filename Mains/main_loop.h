// The studio's main loop and its run from the command line: start-up, the
// peek-message loop whose idle step runs the song and, once, the first-run
// help, and the exit code. Debug runs can end themselves after a time and
// leave a screenshot of what was presented. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Mains/korvan_app.h"

namespace korvan {

class CInputScript;

struct CStudioRunOptions {
    // The mix to open ("": the demo mix when it exists, else a new mix).
    std::string mixPath;
    // Debug: after `quitAfterMs` of the main loop (counted from its start;
    // boxes shown before it count from the start of the run) the presented
    // picture is written to `screenshotPath` (when given) and the studio is
    // closed as the window's close button would. Negative: run until closed.
    std::string screenshotPath;
    int64_t quitAfterMs = -1;
    bool fullScreen = false;
    // Debug: timed inputs fed to the window from the start of the main loop
    // (also while a box is open).
    std::shared_ptr<CInputScript> inputScript;
    // Debug: the song's state written here just before the teardown.
    std::string dumpStatePath;
};

// The main loop over `app`, which has started up; returns the quit code.
int RunMainLoop(CKorvanApp& app, const CStudioRunOptions& options);

// The whole studio run: start-up, main loop, exit code (1 when the studio
// did not start: no display, another studio running, a start-up failure after
// its message).
int RunStudio(const CStudioRunOptions& options, CScreenFactory screenFactory = nullptr);

// The mix the studio opens for `options`.
std::string StartingMix(const CStudioRunOptions& options, const std::string& progDir);

}  // namespace korvan
