/*
 * Takes the studio from start-up to its exit code. RunStudio builds the app, starts it on the
 * chosen mix and passes it to RunMainLoop, whose message loop alternates window messages with an
 * idle step for script, MIDI and song. While a dialog box is open the idle step gives way to a
 * per-frame hook, so scripts and the time limit keep working there. The hooks refer to locals of
 * the function that sets them, so RunMainLoop takes its own off before it returns.
 */
#include "Mains/main_loop.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "Engine/song.h"
#include "Mains/debug_run_options.h"
#include "Mains/input_script.h"
#include "Mains/midi_controllers.h"
#include "Mains/state_dump.h"
#include "Mains/studio_screen_adapter.h"
#include "platform/dialog_host.h"
#include "platform/display_surface.h"
#include "platform/paths.h"

namespace korvan {

namespace {

using Clock = std::chrono::steady_clock;

// The end of a debug run: when it is due, and whether it has been acted on.
class CQuitAfter {
  public:
    // A negative time means no limit: Due() then stays false and MsLeft() gives back `most`,
    // whatever due_ holds.
    explicit CQuitAfter(int64_t ms) : ms_(ms) { Restart(); }
    void Restart() { due_ = Clock::now() + std::chrono::milliseconds(ms_ < 0 ? 0 : ms_); }
    bool Due() const { return ms_ >= 0 && Clock::now() >= due_; }
    // Milliseconds until it is due (rounded up), at most `most`.
    uint32_t MsLeft(uint32_t most) const {
        if (ms_ < 0) return most;
        // Rounding up keeps the loop from waking just before the deadline: 0.4 ms left gives 1,
        // not 0. With `most` at 10, 1500 ms left gives 10, and an overdue time gives 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now()).count();
        return uint32_t(std::clamp<int64_t>(left, 0, most));
    }

  private:
    int64_t ms_;
    Clock::time_point due_;
};

// stat follows links, so a link to a regular file counts; a directory or a missing path does not.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A path given by the user is returned without looking at the disk; the demo has to exist as a
// file, and the empty string stands for a new mix.
std::string StartingMix(const CStudioRunOptions& options, const std::string& progDir) {
    if (!options.mixPath.empty()) return options.mixPath;
    if (auto demo = ResolveBelow(progDir, "Mixes/demo.mix"); demo && IsFile(*demo)) return *demo;
    return std::string();
}

// How long a controller's message may wait in its queue for the loop.
constexpr uint32_t kMidiPollMs = 2;

int RunMainLoop(CKorvanApp& app, const CStudioRunOptions& options) {
    CMainWindow* window = app.MainWindow();
    if (!window) return 0;
    CQuitAfter quitAfter(options.quitAfterMs);
    // Declared before the hooks because they hold references to it.
    CMidiControllers midi(app);
    midi.Start();
    app.inputFilter = [&midi](uint32_t message, WPARAM wParam, LPARAM lParam) {
        return midi.FilterInput(message, wParam, lParam);
    };
    const CStateDumpMore dumpMidi = [&midi](std::ostream& out) { midi.WriteState(out); };
    bool closing = false;
    // Script times count from here, not from the program's start.
    const Clock::time_point loopStart = Clock::now();
    // Called from both the idle step and the dialog hook, so a script can open a box and then work
    // it.
    auto feedScript = [&] {
        if (!options.inputScript || options.inputScript->Done()) return;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loopStart);
        options.inputScript->Feed(
            uint32_t(elapsed.count()), *window,
            [&](const std::string& label) {
                if (const CSong* song = app.Song(); song && !options.dumpStatePath.empty())
                    WriteStateDump(*song, options.dumpStatePath, label, true, dumpMidi);
            },
            [&](const std::string& name, int& x, int& y) {
                CDialogHost::CItemRect r;
                const CDialogHost* host = app.DialogHost();
                // False tells the script that the named item is not there now; otherwise the
                // item's centre is converted to window coordinates.
                if (!host || !host->ItemRect(name, r)) return false;
                host->RendererToWindow(r.CentreX(), r.CentreY(), x, y);
                return true;
            },
            [&](const std::string& path) {
                // An open box is in its host's next frame; the page alone is
                // the display's.
                if (CDialogHost* host = app.DialogHost(); host && host->Depth() > 0) {
                    // This one is written with a later frame, while the display's screenshot below
                    // is saved at once.
                    host->ScreenshotNextFrame(path);
                    return;
                }
                CDisplay* display = app.SongUI() ? app.SongUI()->Display() : nullptr;
                if (!display || !display->SaveScreenshot(path))
                    std::fprintf(stderr, "korvan: could not write the screenshot %s\n",
                                 path.c_str());
            });
    };
    // Snapshots of this run follow each other in a file begun anew.
    if (!options.dumpStatePath.empty()) std::ofstream(options.dumpStatePath, std::ios::trunc);
    // The path is copied into the hook; the app and the MIDI dump are held by reference.
    if (!options.dumpStatePath.empty())
        app.beforeTeardown = [&app, &dumpMidi, path = options.dumpStatePath] {
            if (const CSong* song = app.Song();
                song && !WriteStateDump(*song, path, "exit", true, dumpMidi))
                std::fprintf(stderr, "korvan: could not write the state dump %s\n", path.c_str());
        };
    // A box open when the time is up is closed as the window's close
    // button would close it.
    app.dialogFrameHook = [&](int) {
        feedScript();
        // Controller messages that arrive while a box is open are thrown away, or they would act
        // on the page once it closes.
        midi.DropWaiting();
        if (!quitAfter.Due()) return;
        // No flag stops a repeat, so a box opened after the deadline gets a quit event as well.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    };
    // The first callback does the work and says whether there is more; the second gives the
    // longest wait in milliseconds.
    const int code = window->RunMessageLoop(
        [&] {
            feedScript();
            if (!app.TornDown()) midi.Poll();
            const bool more = app.IdleStep() != 0;
            ApplyDebugRunOptions(app);
            if (app.firstRunPending == 1 && !app.TornDown()) app.RunFirstRunHelp();
            // `closing` makes the screenshot and the close request happen once. The picture is
            // saved before WM_CLOSE is posted, while the page is still up.
            if (!closing && quitAfter.Due() && !app.TornDown()) {
                closing = true;
                if (!options.screenshotPath.empty()) {
                    CDisplay* display = app.SongUI() ? app.SongUI()->Display() : nullptr;
                    if (!display || !display->SaveScreenshot(options.screenshotPath))
                        std::fprintf(stderr, "korvan: could not write the screenshot %s\n",
                                     options.screenshotPath.c_str());
                }
                window->PostMessage(WM_CLOSE);
            }
            return more;
        },
        [&]() -> uint32_t {
            // A script's inputs are fed from the idle step.
            if (options.inputScript && !options.inputScript->Done()) return 1;
            // Controllers' messages wait in a queue the loop reads: looked
            // at every few milliseconds while an input is open.
            uint32_t wait = app.IdleWaitMs();
            if (midi.AnyInputOpen()) wait = std::min<uint32_t>(wait, kMidiPollMs);
            // The wait is cut to the time left: 10 ms allowed and 3 left gives 3. Once closing,
            // the deadline has passed and would force a wake-up every millisecond, so it is left
            // out.
            return closing ? wait : std::max<uint32_t>(quitAfter.MsLeft(wait), 1);
        });
    // The app outlives this function, but the locals these hooks refer to do not.
    app.dialogFrameHook = nullptr;
    app.inputFilter = nullptr;
    app.beforeTeardown = nullptr;
    return code;
}

int RunStudio(const CStudioRunOptions& options, CScreenFactory screenFactory) {
    if (!screenFactory)
        screenFactory = [](CMainWindow& window) {
            return MakeStudioScreenAdapter(window, DebugSplashWait());
        };
    CKorvanApp app(std::move(screenFactory));
    // This limit covers boxes shown during start-up; RunMainLoop puts its own hook and a fresh
    // count in place of it.
    CQuitAfter startQuit(options.quitAfterMs);
    app.dialogFrameHook = [&](int) {
        if (!startQuit.Due()) return;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    };
    CStudioWindowOptions windowOptions;
    windowOptions.fullScreen = options.fullScreen;
    // A failed start returns its own code and skips both the loop and AfterMainLoop.
    if (!app.StartUp(StartingMix(options, ProgDir()), windowOptions)) return app.StartUpExitCode();
    const int code = RunMainLoop(app, options);
    app.AfterMainLoop();
    return code;
}

}  // namespace korvan
