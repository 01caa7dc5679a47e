// Saving without ever losing the old file: the new contents go into a fresh
// file beside the target, reach the disk, and only then take the target's
// place in one rename. A save that fails at any point leaves the old file as
// it was and no half-written file behind.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace korvan {

// Creates an empty file of a name no other file has in `folder`:
// `prefix` + six random letters and digits + `suffix`, made with an exclusive
// create so that an existing file or link is never opened. `mode` is the
// permission asked for (the process's umask applies). Gives the new file's
// path, or "" with `*error` set to the reason (an errno value; EINVAL for a
// prefix or suffix holding "/").
std::string CreateUniqueFile(const std::string& folder, std::string_view suffix,
                             std::string_view prefix = ".korvan-", int* error = nullptr,
                             unsigned mode = 0600);

struct CReplaceResult {
    bool ok = false;
    // Why the replacement failed: an errno value (ENOSPC for a full disk),
    // or 0 when the writer itself gave up.
    int error = 0;
    explicit operator bool() const { return ok; }
};

// Writes `target` anew through `write`, which gets the new file open for
// writing and returns false to give up. The new file keeps the permission
// bits of the file it replaces (a new target gets the usual ones of the
// process). A target that is a symbolic link has the file it leads to
// replaced, and the link stays. A folder or other non-file target is refused.
// On failure the new file is removed and the target is untouched; an
// exception thrown by `write` (CFileException on a write error, ...) comes
// out of this call after that clean-up.
CReplaceResult ReplaceFileAtomically(const std::string& target,
                                     const std::function<bool(CFile& file)>& write);

}  // namespace korvan
