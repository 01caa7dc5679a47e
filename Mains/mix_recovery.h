// The copy of a changed mix kept for a run that does not end cleanly: while
// the mix has unsaved changes it is written once a minute (and when a signal
// ends the studio) to "recovery.mix" in the configuration folder, beside
// "recovery.txt" that names the user's mix and when the copy was made. Tracks
// without a file of their own to load from (a recording, say) are written as
// track files into "recovery-tracks" beside it. The user's own files are never
// written. A clean exit and a save remove the copy; the next start after a
// crash or a kill offers it back, and the tracks it wrote then move to
// "recovered-tracks", where the mix saved from it finds them later.
// User-interface thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace korvan {

class CMixCommands;

struct CRecoveryInfo {
    // When the copy was written (seconds since the epoch).
    std::time_t savedAt = 0;
    // The user's mix ("" for one never saved) and its title.
    std::string mixPath;
    std::string mixTitle;
};

class CMixRecovery {
  public:
    static constexpr uint32_t kIntervalMs = 60000;
    static constexpr const char* kMixName = "recovery.mix";
    static constexpr const char* kInfoName = "recovery.txt";
    static constexpr const char* kTracksFolder = "recovery-tracks";
    // Where the tracks of a copy brought back are kept for good.
    static constexpr const char* kKeptTracksFolder = "recovered-tracks";

    // `folder` "": the configuration folder (the registry's).
    explicit CMixRecovery(CMixCommands& mix, std::string folder = "");

    const std::string& Folder() const { return folder_; }
    std::string MixFile() const;

    // The idle step at `nowMs` (any steady clock): a mix changed for a minute
    // since the last copy, and not playing, is written.
    void Tick(uint64_t nowMs);
    // Writes the copy now when the mix has unsaved changes; true written.
    bool Write(std::time_t savedAt);
    // Removes the copy, its note and its tracks.
    void Remove();
    // A copy left behind, with its note; false when there is none.
    bool Pending(CRecoveryInfo& info) const;
    // The question the next start asks.
    static std::string Question(const CRecoveryInfo& info);
    // Opens the copy in place of the current mix; it keeps the user's path
    // and title and counts as changed. 1 loaded.
    int Restore(const CRecoveryInfo& info);

  private:
    CMixCommands& mix_;
    std::string folder_;
    // When the mix was first seen changed since the last copy (0: not changed).
    uint64_t changedSince_ = 0;
};

// A termination signal (SIGTERM, or the hang-up that becomes one) reached the
// studio: its close is then no clean exit. Installed once the window system
// has its own handler, which still runs.
void NoteTerminationSignals();
bool TerminationRequested();

}  // namespace korvan
