// `korvan info FILE`: a readable summary of a file the studio reads, chosen by
// the file's extension. Each kind of file is one line of kInfoKinds
// (cli_handlers.h) and a writer in a file of its own (cli_info_<kind>.cpp).
#include <filesystem>
#include <string>
#include <system_error>

#include "Mains/cli_handlers.h"

namespace korvan {

int RunInfoCommand(const CCommandArgs& command) {
    if (command.args.size() != 1) return CommandUsageError(command, "info");
    const std::string& path = command.args[0];
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A folder is said to be one whatever its name ends in.
    if (!ec && std::filesystem::is_directory(status)) {
        command.err << "korvan info: " << path << ": is a folder, not a file\n";
        return kExitFailure;
    }
    const std::string ext = LowerExtension(path);
    const CInfoKind* kind = nullptr;
    for (const CInfoKind& k : kInfoKinds)
        if (ext == k.extension) kind = &k;
    if (!kind) {
        command.err << "korvan info: " << path << ": no summary for "
                    << (ext.empty() ? std::string("files without an extension")
                                    : "\"" + ext + "\" files")
                    << " (known:";
        for (const CInfoKind& k : kInfoKinds) command.err << " " << k.extension;
        command.err << ")\n";
        return kExitUsage;
    }
    // Only a plain file is read: a pipe or a device would never end.
    if (ec || !std::filesystem::exists(status)) {
        command.err << "korvan info: " << path << ": no such file\n";
        return kExitFailure;
    }
    if (!std::filesystem::is_regular_file(status)) {
        command.err << "korvan info: " << path << ": not a plain file\n";
        return kExitFailure;
    }
    return kind->write(path, command.out, command.err);
}

}  // namespace korvan
