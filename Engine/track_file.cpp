/*
 * Moves a track between disk and memory through a CArchive laid over a CDiskFile. Reading builds a
 * new CTrk, lets it load itself, and reduces an exception to one message number, shown only after
 * the file is closed and the caller's pool is current again. Writing fills a temporary file beside
 * the target, flushes it to disk and then renames it over the old one, and that order is what
 * protects the old file.
 */
#include "Engine/track_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "Engine/archive.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/v_global.h"

namespace korvan {

std::unique_ptr<CTrk> ReadTrackFile(const std::string& path, bool ownPool) {
    CDiskFile file;
    if (!file.Open(path, CDiskFile::modeRead)) return nullptr;

    CVGlobal* const remembered = GetCurrentPool();
    auto track = std::make_unique<CTrk>();
    if (!ownPool) track->ownsPool = 0;
    int message = 0;
    try {
        CArchive ar(&file, CArchive::load, CArchive::kStoreBufferSize);
        track->Serialize(ar);
        ar.Close();
    } catch (const CArchiveException&) {
        message = kMsgBadTrackFile;
    } catch (const CMemoryException&) {
        message = kMsgTrackOutOfMemory;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, which would otherwise take bad_alloc as well and turn
        // 133 into 20.
        message = kMsgTrackOutOfMemory;
    } catch (const CFileException&) {
        message = kMsgUnknownReadProblem;
    } catch (const std::exception&) {
        message = kMsgUnknownReadProblem;
    }
    file.Close();
    SetCurrentPool(remembered);
    if (message != 0) {
        ShowErrorById(message);
        // Samples and players go back to the track's pool, then the pool.
        track.reset();
        return nullptr;
    }
    track->SetNamesFromPath(path);
    // SetNamesFromPath does not touch wavePath, so it is set on its own.
    track->wavePath = path;
    return track;
}

namespace {

// Removes the temporary file unless it was handed on.
struct TempFile {
    std::string path;
    bool keep = false;
    ~TempFile() {
        if (!keep && !path.empty()) std::remove(path.c_str());
    }
};

CFileException::Cause CauseOfErrno(int err) {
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
        case EFBIG:
            return CFileException::diskFull;
        default:
            return CFileException::generic;
    }
}

}  // namespace

void WriteTrackFile(CTrk& track, const std::string& path) {
    TempFile temp{path + ".XXXXXX"};
    const int fd = mkstemp(temp.path.data());
    if (fd < 0) {
        // Saved at once, since later calls may change errno. The path is emptied so that ~TempFile
        // has nothing to remove.
        const int err = errno;
        temp.path.clear();
        throw CFileException(CauseOfErrno(err), path);
    }
    // A replaced file keeps its permissions; a new one gets the usual ones,
    // not the private ones of a temporary.
    struct stat old {};
    // The mask drops the file-type bits of st_mode. A failing stat, as for a file that does not
    // exist yet, gives 0644.
    fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    ::close(fd);

    CDiskFile file;
    if (!file.Open(temp.path, CDiskFile::modeWrite)) throw CFileException(file.LastCause(), path);
    {
        CArchive ar(&file, CArchive::store, CArchive::kStoreBufferSize);
        track.Serialize(ar);
        ar.Close();
    }
    file.Close();

    // On the disk before it replaces the old file.
    const int sync = ::open(temp.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (sync < 0 || ::fsync(sync) != 0) {
        const int err = errno;
        if (sync >= 0) ::close(sync);
        throw CFileException(CauseOfErrno(err), path);
    }
    ::close(sync);
    // The temporary name is path plus a suffix, so both lie in one folder and the rename can
    // replace the old file in a single step.
    if (std::rename(temp.path.c_str(), path.c_str()) != 0)
        throw CFileException(CauseOfErrno(errno), path);
    temp.keep = true;
}

}  // namespace korvan
