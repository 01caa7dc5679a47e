// `korvan info FILE`: a readable summary of a file the studio reads, chosen by
// the file's extension. Each kind of file is one line of the table below and
// a writer in a file of its own (cli_info_<kind>.cpp).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "Mains/command_line.h"

namespace korvan {

// A writer prints the summary of the file at `path` to `out`; 0 done, 1 when
// the file cannot be read (the reason on `err` or in a message box).
using InfoWriter = int (*)(const std::string& path, std::ostream& out, std::ostream& err);

#define KORVAN_INFO_WRITER(extension, what, writer) \
    int writer(const std::string&, std::ostream&, std::ostream&);
#define KORVAN_INFO_ENTRY(extension, what, writer) {extension, what, writer},

// One line per kind of file: extension (lower case), what it holds, writer.
#define KORVAN_INFO_KINDS(X) X(".trk", "track", WriteTrackInfo) X(".mix", "mix", WriteMixInfo)

KORVAN_INFO_KINDS(KORVAN_INFO_WRITER)

namespace {

struct CInfoKind {
    const char* extension;
    const char* what;
    InfoWriter write;
};

const CInfoKind kInfoKinds[] = {KORVAN_INFO_KINDS(KORVAN_INFO_ENTRY)};

std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

int RunInfoCommand(const CCommandArgs& command) {
    if (command.args.size() != 1) return CommandUsageError(command, "info");
    const std::string& path = command.args[0];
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
        return 1;
    }
    // Only a plain file is read: a pipe or a device would never end.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        command.err << "korvan info: " << path << ": no such file\n";
        return 1;
    }
    if (!std::filesystem::is_regular_file(status)) {
        command.err << "korvan info: " << path << ": not a plain file\n";
        return 1;
    }
    return kind->write(path, command.out, command.err);
}

}  // namespace korvan
