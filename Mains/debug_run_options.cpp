/*
 * Carries debug arguments from the command line to the running studio. The parser fills one shared
 * record, and the idle-step call reads it later, waiting until both the interface and a song are
 * ready and then acting once. The splash choice stands apart and depends on the environment alone.
 */
#include "Mains/debug_run_options.h"

#include <cstdlib>
#include <cstring>

#include "Engine/song.h"
#include "Mains/korvan_app.h"
#include "Mains/studio_screen.h"
#include "platform/process_settings.h"
#include "ui/key_map.h"

namespace korvan {

namespace {

// Each name but "mixing" has a branch in ApplyDebugRunOptions; a name added only here would be
// accepted and draw nothing.
const char* const kPages[] = {"mixing", "help", "menu", "exit", "studio"};

bool KnownPage(const std::string& page) {
    for (const char* p : kPages)
        if (page == p) return true;
    return false;
}

}  // namespace

CDebugRunOptions& DebugRunOptions() {
    static CDebugRunOptions options;
    return options;
}

bool IsDebugRunOption(const std::string& argument) {
    return argument == "--page" || argument == "--play";
}

// With {"--page", "help"} and i = 0, i ends at 1, on the value itself. On false, i and the options
// are unchanged.
bool ParseDebugRunOption(const std::vector<std::string>& args, size_t& i) {
    if (i >= args.size()) return false;
    CDebugRunOptions& options = DebugRunOptions();
    if (args[i] == "--play") {
        options.play = true;
        return true;
    }
    if (args[i] == "--page" && i + 1 < args.size() && KnownPage(args[i + 1])) {
        options.page = args[++i];
        return true;
    }
    return false;
}

void ApplyDebugRunOptions(CKorvanApp& app) {
    CDebugRunOptions& options = DebugRunOptions();
    if (options.applied) return;
    const CProcessSettings& settings = GetProcessSettings();
    if (!settings.uiReady || !settings.songLoaded) return;
    // Set before the work, so a null song or screen still uses up the single attempt.
    options.applied = true;
    CStudioScreen* screen = app.SongUI();
    CSong* song = app.Song();
    if (options.play && song && !song->IsMixEmpty()) {
        // As the play button does: the recorded performance plays along.
        song->ArmPlayback();
        song->StartPlayback(cmd::kPlay, 0);
    }
    if (!screen) return;
    if (options.page == "help")
        screen->DrawMixingPage(true);
    else if (options.page == "menu")
        screen->DrawMenuPage();
    else if (options.page == "exit")
        screen->DrawExitPage(false);
    else if (options.page == "studio")
        screen->DrawStudioPage(false);
}

std::function<void(uint32_t ms)> DebugSplashWait() {
    const char* hold = std::getenv("KORVAN_NO_SPLASH_HOLD");
    // Callers must test the null result below, since calling an empty std::function throws.
    if (hold && std::strcmp(hold, "1") == 0) return [](uint32_t) {};
    return nullptr;
}

}  // namespace korvan
