#include "Mains/object_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "Engine/archive.h"
#include "Engine/performance.h"
#include "Mains/preferences.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace korvan {

namespace {

constexpr int kDiskFullMessage = 28;
constexpr int kDirectoryFullMessage = 29;
constexpr int kWriteErrorMessage = 30;
constexpr int kBadPerformanceFileMessage = 36;

int MessageForErrno(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return kDiskFullMessage;
        case EMLINK:
            return kDirectoryFullMessage;
        default:
            return kWriteErrorMessage;
    }
}

int MessageForCause(CFileException::Cause cause) {
    return cause == CFileException::diskFull ? kDiskFullMessage : kWriteErrorMessage;
}

// Creates an empty file of a fresh name beside `path`; "" when none can be made,
// with `err` telling why.
std::string CreateTempBeside(const std::string& path, int& err) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + "." + name + ".saving-" + std::to_string(::getpid()) + "-" +
                           std::to_string(attempt);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST) break;
    }
    err = errno;
    return std::string();
}

// The data of `path` reaches the disk before it replaces anything.
int SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

int Load(const std::string& path, CObject& object, bool performanceFlavour) {
    // Only a plain file is read: a folder or a pipe of that name counts as missing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    CDiskFile file;
    if (!file.Open(path, CDiskFile::modeRead)) return 0;
    try {
        CArchive ar(&file, CArchive::load, CArchive::kStoreBufferSize);
        object.Serialize(ar);
    } catch (const std::exception&) {
        // Archive, file and memory errors alike abandon the load.
        GetPreferences().ResetToDefaults();
        if (performanceFlavour) ShowErrorById(kBadPerformanceFileMessage);
        return 0;
    }
    if (performanceFlavour) PerfSettingsLoaded() = 1;
    return 1;
}

}  // namespace

int SaveObjectFile(const std::string& path, CObject& object, CreateFailure onCreateFailure) {
    int err = 0;
    std::string temp = CreateTempBeside(path, err);
    CDiskFile file;
    if (temp.empty() || !file.Open(temp, CDiskFile::modeWrite)) {
        if (!temp.empty()) ::unlink(temp.c_str());
        if (onCreateFailure == CreateFailure::report) ShowErrorById(MessageForErrno(err));
        return 0;
    }
    // The replacement keeps the permissions of the file it replaces.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::chmod(temp.c_str(), old.st_mode & 07777);

    int message = 0;
    try {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        ar.Close();
    } catch (const CFileException& e) {
        message = MessageForCause(e.cause);
    } catch (const std::exception&) {
        message = kWriteErrorMessage;
    }
    file.Close();
    if (!message) {
        err = SyncFile(temp);
        if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
        if (err) message = MessageForErrno(err);
    }
    if (message) {
        // The half-written file is abandoned; the old one is untouched.
        ::unlink(temp.c_str());
        ShowErrorById(message);
        return 0;
    }
    return 1;
}

int LoadObjectFile(const std::string& path, CObject& object) {
    return Load(path, object, false);
}

int LoadPerformanceFile(const std::string& path, CPerformance& performance) {
    return Load(path, performance, true);
}

int32_t& PerfSettingsLoaded() {
    static int32_t perfSettingsLoaded = 0;
    return perfSettingsLoaded;
}

}  // namespace korvan
