// The korvan program's command line: `korvan [MIX]` for the studio, and the
// subcommands that work on files without a display (info, maketrack, ...).
// Each subcommand is one line of the table in cli_handlers.h and a handler in
// a file of its own (cli_<name>.cpp).
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace korvan {

// What a subcommand handler gets: the arguments after its name and the two
// streams to write to. Message boxes shown meanwhile go to the presenter in
// force (stderr on the command line).
struct CCommandArgs {
    std::vector<std::string> args;
    std::ostream& out;
    std::ostream& err;
};

// A handler returns the exit code: 0 done, kExitFailure (1) failed (with the
// reason written to `err` or shown in a message box), kExitUsage (2) when the
// command line itself cannot be used (a missing or extra argument, an unknown
// option, an option value out of its range, a file kind the command does not
// make), before any file is touched.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
using CommandHandler = int (*)(const CCommandArgs& command);

struct CCommand {
    const char* name;
    const char* usage;  // the arguments, after "korvan <name>"
    const char* summary;
    CommandHandler run;
};

// The subcommands, in the order the usage lists them.
std::span<const CCommand> Commands();

// The version the program prints; the executable sets it from its build.
void SetProgramVersion(const std::string& version);
const std::string& ProgramVersion();

// The whole command line; `args` without the program name. The exit code.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunCommandLine(int argc, char** argv);

// Writes "usage: korvan <name> <usage>" to `err` and returns kExitUsage: the answer
// of a handler to arguments it cannot use.
int CommandUsageError(const CCommandArgs& command, const char* name);

}  // namespace korvan
