#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <random>

#include "platform/paths.h"

namespace korvan {

namespace {

// Longest part of the target's name carried into the new file's name, so that
// the name with its random part and suffix still fits a folder entry.
constexpr size_t kNameInTempName = 200;

// Random, distinct per thread and per process.
char RandomNameLetter() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        return (static_cast<uint64_t>(device()) << 32) ^ static_cast<uint64_t>(now) ^
               static_cast<uint64_t>(::getpid());
    }());
    return kLetters[generator() % (sizeof kLetters - 1)];
}

// Creates the file and gives its open descriptor, or -1 with `error` set.
int CreateUniqueDescriptor(const std::string& folder, std::string_view suffix,
                           std::string_view prefix, unsigned mode, std::string& path, int& error) {
    if (suffix.find('/') != std::string_view::npos || prefix.find('/') != std::string_view::npos ||
        suffix.find('\0') != std::string_view::npos ||
        prefix.find('\0') != std::string_view::npos || folder.find('\0') != std::string::npos) {
        error = EINVAL;
        return -1;
    }
    const std::string start = folder.empty() ? std::string("./") : JoinPath(folder, "");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i) name += RandomNameLetter();
        name += suffix;
        path = start + name;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
        if (fd >= 0) {
            error = 0;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    error = errno;
    path.clear();
    return -1;
}

// The data of `path` reaches the disk before it replaces anything.
int SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

// So that the rename itself survives a power cut; a failure here loses
// nothing the rename has not already done.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string CreateUniqueFile(const std::string& folder, std::string_view suffix,
                             std::string_view prefix, int* error, unsigned mode) {
    std::string path;
    int err = 0;
    int fd = CreateUniqueDescriptor(folder, suffix, prefix, mode, path, err);
    if (error) *error = err;
    if (fd < 0) return std::string();
    ::close(fd);
    return path;
}

CReplaceResult ReplaceFileAtomically(const std::string& target,
                                     const std::function<bool(CFile& file)>& write) {
    if (target.empty() || target.back() == '/' || target.find('\0') != std::string::npos)
        return {false, EINVAL};

    std::string real = target;
    struct stat old {};
    bool hadOld = false;
    if (::lstat(target.c_str(), &old) == 0) {
        if (S_ISLNK(old.st_mode)) {
            char buffer[PATH_MAX];
            if (!::realpath(target.c_str(), buffer)) return {false, errno};
            real = buffer;
            if (::stat(real.c_str(), &old) != 0) return {false, errno};
        }
        if (S_ISDIR(old.st_mode)) return {false, EISDIR};
        // A pipe or device of that name is never replaced by a plain file.
        if (!S_ISREG(old.st_mode)) return {false, EINVAL};
        hadOld = true;
    } else if (errno != ENOENT) {
        return {false, errno};
    }

    const std::string folder = FolderOf(real);
    const std::string prefix = "." + FileNameOf(real).substr(0, kNameInTempName) + ".";
    std::string temp;
    int err = 0;
    int fd = CreateUniqueDescriptor(folder, ".saving", prefix, 0666, temp, err);
    if (fd < 0) return {false, err};
    // Opened for writing before the old bits are given, so that a read-only
    // target is replaced as well as a writable one.
    CDiskFile file;
    if (!file.Open(temp, CDiskFile::modeWrite)) {
        err = errno ? errno : EIO;
        ::close(fd);
        ::unlink(temp.c_str());
        return {false, err};
    }
    if (hadOld && ::fchmod(fd, old.st_mode & 07777) != 0) {
        err = errno;
        file.Close();
        ::close(fd);
        ::unlink(temp.c_str());
        return {false, err};
    }
    ::close(fd);
    bool written = false;
    try {
        written = write(file);
    } catch (...) {
        file.Close();
        ::unlink(temp.c_str());
        throw;
    }
    file.Close();
    if (!written) {
        ::unlink(temp.c_str());
        return {false, 0};
    }
    err = SyncFile(temp);
    if (!err && ::rename(temp.c_str(), real.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return {false, err};
    }
    SyncFolder(folder);
    return {true, 0};
}

}  // namespace korvan
