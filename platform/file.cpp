/*
 * Carries byte reads and writes either to a POSIX descriptor or to a vector, behind one interface.
 * The disk side repeats partial transfers until the count is met, and turns errno values into the
 * causes that callers catch. Both sides keep their own position, which moves with each completed
 * transfer or seek, so asking for it needs no system call.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvan {

namespace {
CFileException::Cause CauseOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return CFileException::fileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return CFileException::accessDenied;
        case ENOSPC:
        case EDQUOT:
            return CFileException::diskFull;
        default:
            return CFileException::generic;
    }
}
}  // namespace

CDiskFile::~CDiskFile() {
    Close();
}

bool CDiskFile::Open(const std::string& path, Mode mode) {
    Close();
    path_ = path;
    int flags = mode == modeRead ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    // Taken straight after the open, since a later call may overwrite errno.
    lastErrno_ = fd_ < 0 ? errno : 0;
    position_ = 0;
    return fd_ >= 0;
}

void CDiskFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

CFileException::Cause CDiskFile::LastCause() const {
    return CauseOf(lastErrno_);
}

size_t CDiskFile::Read(void* out, size_t count) {
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(out);
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because building the exception allocates and could change errno.
            const int err = errno;
            throw CFileException(CauseOf(err), path_, err);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    position_ += done;
    return done;
}

void CDiskFile::Write(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; treating it as a full disk ends the loop with
            // a definite cause.
            const int err = n < 0 ? errno : ENOSPC;
            throw CFileException(CauseOf(err), path_, err);
        }
        done += static_cast<size_t>(n);
    }
    position_ += done;
}

void CDiskFile::Seek(uint64_t position) {
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
        throw CFileException(CFileException::badSeek, path_);
    position_ = position;
}

uint64_t CDiskFile::GetLength() const {
    struct stat st {};
    // A closed file or a failed query counts as length 0, so Remaining() gives 0 too.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

size_t CMemFile::Read(void* out, size_t count) {
    // The test keeps the unsigned subtraction from wrapping after a seek past the end. With 10
    // bytes, position 8 and count 5, 2 bytes are copied.
    uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    size_t n = count < left ? count : static_cast<size_t>(left);
    if (n) std::memcpy(out, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

void CMemFile::Write(const void* data, size_t count) {
    // A gap left by seeking past the end is filled with zeros: 4 bytes, position 6 and count 2
    // give size 8, with bytes 4 and 5 zero.
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    if (count) std::memcpy(bytes_.data() + position_, data, count);
    position_ += count;
}

void CMemFile::Seek(uint64_t position) {
    position_ = position;
}

std::string FileProblemText(const std::string& path, const std::string& reason) {
    struct stat st {};
    // errno means something only once stat has failed, hence the order of the tests.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return path + " not found.\n";
    return path + " cannot be read: " + reason + ".\n";
}

}  // namespace korvan
