/*
 * Turns the program's arguments into one command and returns its exit code. RunCommandLine tries
 * in turn an empty line, the version and help switches, a name from the command table, and the
 * studio; a leftover option, or a leftover name with more arguments, is refused. The help text,
 * the usage errors and the choice of command all read the same table, so they stay in step. The
 * version is a shared static text that must be set before the run to be printed.
 */
#include "Mains/command_line.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>

#include "Mains/cli_handlers.h"
#include "platform/v_global.h"

namespace korvan {

std::span<const CCommand> Commands() {
    return kCommands;
}

// The result keeps its dot, and only the last extension counts: "Set.MIX.Opus" gives ".opus". A
// name without one gives an empty string.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

namespace {

std::string& VersionText() {
    static std::string version = "unknown";
    return version;
}

void PrintUsage(std::ostream& out) {
    out << "Korvan Studio " << ProgramVersion() << " - live loop-remixing studio\n"
        << "\n"
        << "usage: korvan [MIX]            start the studio (on the demo mix)\n"
        << "       korvan --studio [--fullscreen] [--screenshot PNG --quit-after MS] [MIX]\n"
        << "                              start the studio; a debug run ends itself after\n"
        << "                              MS milliseconds and writes what it showed\n"
        << "       korvan --studio --input-script FILE [--dump-state FILE] [MIX]\n"
        << "                              drive the studio by timed inputs (\"at MS key VK\n"
        << "                              down|up\", \"at MS mouse X Y left down|up\", \"at MS\n"
        << "                              close\"); write the song's state at the end\n";
    // The command lines come from the table, so a new entry appears in the help by itself.
    for (const CCommand& c : Commands())
        out << "       korvan " << c.name << " " << c.usage << "\n"
            << "                              " << c.summary << "\n";
    out << "       korvan --version        print the version\n"
        << "       korvan --help           print this text\n";
}

// The studio: one mix to open, or any of the studio's options.
bool StartsStudio(const std::vector<std::string>& args) {
    // The caller has already dealt with an empty list, so args[0] exists. A lone word that is no
    // command is taken as a mix: "korvan song" opens the studio, while "korvan song x" is an
    // unknown command.
    if (args.size() == 1 && !args[0].empty() && args[0][0] != '-') return true;
    if (args[0] == "--") return true;
    // The option may stand anywhere, so a mix named before it also starts the studio.
    for (const std::string& a : args)
        if (IsStudioOption(a)) return true;
    return false;
}

// The match is exact, including letter case; null means that the name is no command.
const CCommand* FindCommand(const std::string& name) {
    for (const CCommand& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace

void SetProgramVersion(const std::string& version) {
    VersionText() = version;
}

const std::string& ProgramVersion() {
    return VersionText();
}

// Returns the usage exit code so that a handler can end with this call. A name that is not in the
// table prints without its arguments.
int CommandUsageError(const CCommandArgs& command, const char* name) {
    const CCommand* c = FindCommand(name);
    command.err << "usage: korvan " << name << " " << (c ? c->usage : "") << "\n";
    return kExitUsage;
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        // Plain `korvan` is the studio on the demo mix.
        const CCommandArgs command{args, out, err};
        return RunStudioCommand(command);
    }
    const std::string& first = args[0];
    if (first == "--version") {
        out << "korvan " << ProgramVersion() << "\n";
        return 0;
    }
    if (first == "--help" || first == "-h") {
        PrintUsage(out);
        return 0;
    }
    // Comes before the studio test, so a command wins over a mix of the same name; "korvan --
    // render" opens a mix called render.
    if (const CCommand* c = FindCommand(first)) {
        // An unlocked pool is no news for a file command run on its own.
        SetUnlockedPoolNotice(false);
        // A command gets the arguments after its own name, while the studio gets the full list,
        // including "--studio".
        const CCommandArgs command{std::vector<std::string>(args.begin() + 1, args.end()), out,
                                   err};
        return c->run(command);
    }
    if (StartsStudio(args)) {
        const CCommandArgs command{args, out, err};
        return RunStudioCommand(command);
    }
    if (!first.empty() && first[0] == '-') {
        err << "korvan: unknown option " << first << " (korvan --help lists them)\n";
        return kExitUsage;
    }
    if (args.size() > 1) {
        err << "korvan: unknown command " << first << " (korvan --help lists them)\n";
        return kExitUsage;
    }
    return 0;
}

int RunCommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int code = RunCommandLine(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}

}  // namespace korvan
