/*
 * Works out per-user paths from environment variables, with fixed fallbacks, and keeps a
 * single-instance lock file in one of them. XDG variables that hold a relative path are passed
 * over. The export folder is only named here, while the runtime folder is also created and
 * checked, and the lock asks for it whenever it needs its file path. Failure shows as an empty
 * string, false or `unavailable`.
 */
#include "platform/user_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/registry.h"

namespace korvan {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An empty folder stays empty, so that "no folder" does not turn into the root "/".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The music folder the user-dirs file names: a line XDG_MUSIC_DIR="$HOME/..."
// or an absolute path; "" when there is none.
std::string UserDirsMusic(const std::string& home, const std::string& configHome) {
    std::ifstream in(configHome + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_MUSIC_DIR=";
    while (std::getline(in, line)) {
        // The key must start the line, so commented-out lines are passed over; the first match
        // decides the result.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home /home/ana, "$HOME/Music" becomes /home/ana/Music.
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // "$HOME/" alone means the user disabled the folder.
        if (value.empty() || value[0] != '/' || WithSlash(value) == WithSlash(home)) return {};
        return value;
    }
    return {};
}

}  // namespace

std::string UserConfigFolder() {
    return WithSlash(RegistryFolder());
}

std::string UserExportFolder() {
    const std::string home = Env("HOME");
    std::string music = Env("XDG_MUSIC_DIR");
    if (music.empty() || music[0] != '/') {
        std::string configHome = Env("XDG_CONFIG_HOME");
        if (configHome.empty() || configHome[0] != '/') configHome = home + "/.config";
        music = home.empty() ? std::string() : UserDirsMusic(home, configHome);
    }
    // With neither a music setting nor HOME the result is /tmp/Music/Korvan/.
    if (music.empty()) music = (home.empty() ? std::string("/tmp") : home) + "/Music";
    return WithSlash(music) + "Korvan/";
}

bool MakeUserFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::string path;
    size_t start = 0;
    while (start < folder.size()) {
        // Searching from start + 1 steps over the slash that ended the last prefix: "/a/b/" gives
        // "/a", "/a/b" and "/a/b/".
        size_t slash = folder.find('/', start + 1);
        if (slash == std::string::npos) slash = folder.size();
        path = folder.substr(0, slash);
        if (!path.empty() && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        start = slash;
    }
    // mkdir gives EEXIST for a plain file too, so the type is checked at the end.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserRuntimeFolder() {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/') {
        // The runtime folder is the user's own already.
        const std::string folder = WithSlash(runtime) + "korvan/";
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        return folder;
    }
    // A shared folder: only a folder of our own that no one else can enter,
    // so no other user can plant a link where the studio writes.
    const std::string folder = "/tmp/korvan-" + std::to_string(::getuid()) + "/";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // The trailing slash is cut off because with it lstat would follow a link instead of
    // describing the link itself.
    if (::lstat(folder.substr(0, folder.size() - 1).c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return {};
    return folder;
}

CInstanceLock::~CInstanceLock() {
    Release();
}

std::string CInstanceLock::LockFilePath() {
    const std::string folder = UserRuntimeFolder();
    return folder.empty() ? folder : folder + "studio.lock";
}

CInstanceLock::Result CInstanceLock::Acquire() {
    if (fd_ >= 0) return acquired;
    const std::string path = LockFilePath();
    if (path.empty()) return unavailable;
    // Close-on-exec matters: a flock lasts while any copy of the descriptor is open, so a started
    // program could otherwise keep holding the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept first, because close may change errno.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? heldElsewhere : unavailable;
    }
    fd_ = fd;
    return acquired;
}

// Closing the descriptor drops the flock; the file itself stays for the next Acquire.
void CInstanceLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace korvan
