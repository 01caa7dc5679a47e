#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// Follows a chain of links from `target` to the file it ends at, which may
// not exist yet (a dangling link); `old` is that file's state when it does.
int ResolveTarget(const std::string& target, std::string& real, struct stat& old, bool& exists) {
    real = target;
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(real.c_str(), &old) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(old.st_mode)) {
            exists = true;
            return 0;
        }
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(real.c_str(), buffer, sizeof buffer - 1);
        if (length <= 0) return length < 0 ? errno : ENOENT;
        const std::string next(buffer, size_t(length));
        real = next[0] == '/' ? next : FolderOf(real) + next;
        if (real.back() == '/') return EISDIR;
    }
    return ELOOP;
}

// The temporary files of saves in progress, for a signal handler to remove:
// fixed slots, as a handler may not allocate.
struct CPendingSlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX];
};
CPendingSlot pendingSlots[16];

int ClaimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < int(std::size(pendingSlots)); ++i) {
        bool expected = false;
        if (!pendingSlots[i].claimed.compare_exchange_strong(expected, true)) continue;
        std::memcpy(pendingSlots[i].path, path.c_str(), path.size() + 1);
        pendingSlots[i].ready.store(true);
        return i;
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot < 0) return;
    pendingSlots[slot].ready.store(false);
    pendingSlots[slot].claimed.store(false);
}

const char* signalWho = "korvan";

void WriteText(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void EndOnSignal(int sig) {
    RemovePendingSaves();
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    WriteText("\n");
    WriteText(signalWho);
    WriteText(": interrupted by ");
    WriteText(name);
    WriteText("; nothing written\n");
    // Ended by the signal itself, as the shell expects.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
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

std::string SaveErrorText(int error) {
    if (error == kReadOnlyTarget) return "the file is read-only";
    if (error == 0) return "the file could not be written";
    return std::strerror(error);
}

int CSaveFile::Begin(const std::string& target) {
    Abandon();
    if (target.empty() || target.back() == '/' || target.find('\0') != std::string::npos)
        return EINVAL;
    struct stat old {};
    bool hadOld = false;
    const int resolved = ResolveTarget(target, real_, old, hadOld);
    if (resolved) return resolved;
    if (hadOld) {
        if (S_ISDIR(old.st_mode)) return EISDIR;
        // A pipe or device of that name is never replaced by a plain file.
        if (!S_ISREG(old.st_mode)) return EINVAL;
        if (!(old.st_mode & S_IWUSR) || (::access(real_.c_str(), W_OK) != 0 && errno == EACCES))
            return kReadOnlyTarget;
    }
    const std::string folder = FolderOf(real_);
    const std::string prefix = "." + FileNameOf(real_).substr(0, kNameInTempName) + ".";
    int err = 0;
    int fd = CreateUniqueDescriptor(folder, ".saving", prefix, 0666, temp_, err);
    if (fd < 0) return err;
    slot_ = ClaimSlot(temp_);
    if (hadOld && ::fchmod(fd, old.st_mode & 07777) != 0) {
        err = errno;
        ::close(fd);
        Abandon();
        return err;
    }
    ::close(fd);
    return 0;
}

int CSaveFile::Commit() {
    if (temp_.empty()) return EINVAL;
    int err = SyncFile(temp_);
    if (!err && ::rename(temp_.c_str(), real_.c_str()) != 0) err = errno;
    if (err) {
        Abandon();
        return err;
    }
    Forget();
    SyncFolder(FolderOf(real_));
    return 0;
}

void CSaveFile::Abandon() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    Forget();
}

void CSaveFile::Forget() {
    ReleaseSlot(slot_);
    slot_ = -1;
    temp_.clear();
}

int CommitSavePair(CSaveFile& first, CSaveFile& second) {
    if (first.temp_.empty() || second.temp_.empty()) return EINVAL;
    int err = SyncFile(first.temp_);
    if (!err) err = SyncFile(second.temp_);
    // A second name for the old first file, to put back if the second fails.
    // (A file system without hard links keeps no second name: there the pair
    // is replaced one after the other, as closely as it allows.)
    std::string keep;
    if (!err && ::access(first.real_.c_str(), F_OK) == 0) {
        keep = first.temp_ + ".old";
        if (::link(first.real_.c_str(), keep.c_str()) != 0) keep.clear();
    }
    if (err) {
        first.Abandon();
        second.Abandon();
        return err;
    }
    const int keepSlot = keep.empty() ? -1 : ClaimSlot(keep);
    if (::rename(first.temp_.c_str(), first.real_.c_str()) != 0) {
        err = errno;
    } else {
        first.Forget();
        if (::rename(second.temp_.c_str(), second.real_.c_str()) != 0) {
            err = errno;
            if (keep.empty())
                ::unlink(first.real_.c_str());
            else if (::rename(keep.c_str(), first.real_.c_str()) == 0)
                keep.clear();
        }
    }
    if (!keep.empty()) ::unlink(keep.c_str());
    ReleaseSlot(keepSlot);
    if (err) {
        first.Abandon();
        second.Abandon();
        return err;
    }
    second.Forget();
    SyncFolder(FolderOf(first.real_));
    SyncFolder(FolderOf(second.real_));
    return 0;
}

void RemovePendingSaves() {
    for (CPendingSlot& slot : pendingSlots)
        if (slot.ready.load()) ::unlink(slot.path);
}

void RemovePendingSavesOnSignals(const char* who) {
    signalWho = who ? who : "korvan";
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
    // Past the file size limit a write fails (EFBIG) and the save reports it
    // as a full disk and removes its file, as after any failed write.
    ::signal(SIGXFSZ, SIG_IGN);
}

CReplaceResult ReplaceFileAtomically(const std::string& target,
                                     const std::function<bool(CFile& file)>& write) {
    CSaveFile save;
    if (int err = save.Begin(target)) return {false, err};
    CDiskFile file;
    if (!file.Open(save.Temp(), CDiskFile::modeWrite)) return {false, errno ? errno : EIO};
    bool written = false;
    try {
        written = write(file);
    } catch (...) {
        file.Close();
        throw;
    }
    file.Close();
    if (!written) return {false, 0};
    if (int err = save.Commit()) return {false, err};
    return {true, 0};
}

}  // namespace korvan
