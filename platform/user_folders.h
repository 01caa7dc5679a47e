// Where the studio keeps what a user writes, apart from the program folder
// (which may be a shared, read-only installed tree):
//   settings (preferences, performance settings, the registry store) in the
//   registry's configuration folder (RegistryFolder()),
//   exports by default in $XDG_MUSIC_DIR/Korvan/ (the user-dirs file's music
//   folder when the variable is not set), else $HOME/Music/Korvan/,
//   temporary files and the single-instance lock in $XDG_RUNTIME_DIR/korvan/,
//   else in /tmp/korvan-UID/.
// Every folder returned ends in "/".
#pragma once

#include <string>

namespace korvan {

// The configuration folder with a "/" ("" when no folder can be named).
std::string UserConfigFolder();

// The default export folder. Not created here.
std::string UserExportFolder();

// The folder for temporary files, made when missing (mode 0700). A folder
// under /tmp that is a link, or that another user owns, is not used: "" then.
std::string UserRuntimeFolder();

// Makes `folder` and its parents (mode 0755 for the parents, as mkdir -p).
// True when it is a folder afterwards.
bool MakeUserFolder(const std::string& folder);

// One running studio per user: the lock on a file in the runtime folder,
// held until the object goes (or the process ends).
class CInstanceLock {
  public:
    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    enum Result { acquired, heldElsewhere, unavailable };
    // Takes the lock. `heldElsewhere` when another holder has it (another
    // studio of this user); `unavailable` when no lock file can be made, in
    // which case the studio runs without the check.
    Result Acquire();
    bool Held() const { return fd_ >= 0; }
    void Release();
    // The lock file's path ("" when there is no runtime folder).
    static std::string LockFilePath();

  private:
    int fd_ = -1;
};

}  // namespace korvan
