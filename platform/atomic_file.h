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

// The error a save gives, before writing anything, for an old file that is
// read-only: such a file is never replaced.
inline constexpr int kReadOnlyTarget = -1;

// The reason a save failed, for a message: "the file is read-only", the
// system's text for an errno value, or "the file could not be written" for 0.
std::string SaveErrorText(int error);

// One save under the rule every writer follows: the new contents go into a
// temporary file beside the real target (a symbolic link, even a dangling
// one, is followed and stays), whose name never passes the folder entry
// limit. The new file keeps the old file's mode, or gets 0666 less the
// umask. A read-only old file, a folder or other non-file is refused. Until
// Commit the temporary file is removed by the destructor, by Abandon, or by
// RemovePendingSaves when a signal ends the process.
class CSaveFile {
  public:
    CSaveFile() = default;
    ~CSaveFile() { Abandon(); }
    CSaveFile(const CSaveFile&) = delete;
    CSaveFile& operator=(const CSaveFile&) = delete;

    // Makes the temporary file (empty); 0, or an errno value or
    // kReadOnlyTarget.
    int Begin(const std::string& target);
    // The temporary file to write, and the file it is to replace.
    const std::string& Temp() const { return temp_; }
    const std::string& Real() const { return real_; }
    // The temporary file reaches the disk and takes the real target's place;
    // 0 or an errno value (the temporary file is then removed).
    int Commit();
    void Abandon();

  private:
    friend int CommitSavePair(CSaveFile& first, CSaveFile& second);
    void Forget();
    std::string real_, temp_;
    int slot_ = -1;
};

// Commits two saves so that both files are replaced or neither is (the old
// `first` comes back when `second` cannot take its place). 0 or an errno.
int CommitSavePair(CSaveFile& first, CSaveFile& second);

// Removes every temporary file of a save not yet committed. Safe to call
// from a signal handler.
void RemovePendingSaves();

// For the command line: SIGINT, SIGTERM and SIGHUP remove the pending
// temporary files, write "<who>: interrupted by SIG...; nothing written" to
// stderr and end the process by that signal. SIGXFSZ is ignored, so that the
// write past the file size limit fails and is reported like a full disk.
void RemovePendingSavesOnSignals(const char* who);

struct CReplaceResult {
    bool ok = false;
    // Why the replacement failed: an errno value (ENOSPC for a full disk),
    // or 0 when the writer itself gave up.
    int error = 0;
    explicit operator bool() const { return ok; }
};

// Writes `target` anew under the rule of CSaveFile through `write`, which
// gets the new file open for writing and returns false to give up. On failure the new file is
// removed and the target is untouched; an exception thrown by `write` (CFileException on a write
// error, ...) comes out of this call after that clean-up.
CReplaceResult ReplaceFileAtomically(const std::string& target,
                                     const std::function<bool(CFile& file)>& write);

}  // namespace korvan
