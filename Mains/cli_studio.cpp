// `korvan [--screenshot PNG] [--quit-after MS] [--fullscreen] [--input-script FILE]
// [--dump-state FILE] [MIX]`: the studio.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Mains/cli_handlers.h"
#include "Mains/debug_run_options.h"
#include "Mains/input_script.h"
#include "Mains/main_loop.h"

namespace korvan {

namespace {

// Only digits pass, so signs, blanks and an empty text fail and leave ms as it was. Twelve digits
// at most, 999999999999, fit an int64_t, so strtoll cannot overflow.
bool ParseMilliseconds(const std::string& text, int64_t& ms) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    ms = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

int StudioUsageError(const CCommandArgs& command) {
    command.err << "usage: korvan [--screenshot PNG] [--quit-after MS] [--fullscreen] "
                   "[--input-script FILE] [--dump-state FILE] [--] [MIX]\n";
    return kExitUsage;
}

}  // namespace

// Decides whether a command line belongs to the studio. An option added to RunStudioCommand must
// be added here as well, or a line that has only that option is refused as unknown before it gets
// there.
bool IsStudioOption(const std::string& argument) {
    return argument == "--studio" || argument == "--screenshot" || argument == "--quit-after" ||
           argument == "--fullscreen" || argument == "--input-script" ||
           argument == "--dump-state" || IsDebugRunOption(argument);
}

// Collects the options and hands them to RunStudio, whose result is the exit code. With no
// arguments the options keep their defaults.
int RunStudioCommand(const CCommandArgs& command) {
    CStudioRunOptions options;
    bool haveMix = false;
    const std::vector<std::string>& args = command.args;
    bool filesOnly = false;  // after "--" the mix may be any name
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only marks the line as one for the studio and carries no setting; after "--" it is a
        // file name like any other.
        if (a == "--studio" && !filesOnly) continue;
        if (a == "--" && !filesOnly) {
            filesOnly = true;
        } else if (filesOnly && !haveMix) {
            options.mixPath = a;
            haveMix = true;
        } else if (filesOnly) {
            return StudioUsageError(command);
        } else if (a == "--fullscreen") {
            options.fullScreen = true;
        } else if (a == "--screenshot" && i + 1 < args.size()) {
            options.screenshotPath = args[++i];
        } else if (a == "--quit-after" && i + 1 < args.size() &&
                   ParseMilliseconds(args[i + 1], options.quitAfterMs)) {
            // Steps over the value only after it has parsed. A bad or missing number makes the
            // condition false, and the argument falls through to the branches below.
            ++i;
        } else if (ParseDebugRunOption(args, i)) {
        } else if (a == "--input-script" && i + 1 < args.size()) {
            // The script is loaded while the arguments are read, so a faulty one ends the run with
            // 1 before the studio starts.
            auto script = std::make_shared<CInputScript>();
            std::string error;
            if (!script->Load(args[++i], error)) {
                command.err << "korvan: input script " << args[i] << ": " << error << "\n";
                return 1;
            }
            options.inputScript = std::move(script);
        } else if (a == "--dump-state" && i + 1 < args.size()) {
            // The studio works in its program folder; the file stays where it was named.
            std::error_code ec;
            // Resolved here, before RunStudio, while the current folder is still the one the user
            // typed the name in. If that fails, the name is kept as typed.
            const std::filesystem::path named(args[++i]);
            const std::filesystem::path absolute = std::filesystem::absolute(named, ec);
            options.dumpStatePath = ec ? named.string() : absolute.string();
        } else if (!a.empty() && a[0] != '-' && !haveMix) {
            // Takes a single mix: a second name fails the haveMix test and ends in the usage
            // error.
            options.mixPath = a;
            haveMix = true;
        } else {
            return StudioUsageError(command);
        }
    }
    return RunStudio(options);
}

}  // namespace korvan
