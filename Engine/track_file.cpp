/*
 * Turns track files into tracks and back through an archive. Reading maps each kind of exception
 * it catches to a message number and shows it only after the file is closed and the caller's pool
 * is current again. Writing goes to a temporary file that takes the place of the target in the
 * last step, so an exception before that leaves the target untouched.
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
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/v_global.h"

namespace korvan {

std::unique_ptr<CTrk> ReadTrackFile(const std::string& path, bool ownPool) {
    CDiskFile file;
    if (!file.Open(path, CDiskFile::modeRead)) return nullptr;

    // Remembered before the track is made, since making and loading it may change the current
    // pool.
    CVGlobal* const remembered = GetCurrentPool();
    auto track = std::make_unique<CTrk>();
    if (!ownPool) track->ownsPool = 0;
    int message = 0;
    try {
        CArchive ar(&file, CArchive::load, CArchive::kStoreBufferSize);
        track->Serialize(ar);
        // Closed inside the try block so that a failure while closing is reported like one while
        // reading.
        ar.Close();
    } catch (const CArchiveException&) {
        message = kMsgBadTrackFile;
    } catch (const CMemoryException&) {
        message = kMsgTrackOutOfMemory;
    } catch (const std::bad_alloc&) {
        message = kMsgTrackOutOfMemory;
    } catch (const CFileException&) {
        message = kMsgUnknownReadProblem;
    } catch (const std::exception&) {
        message = kMsgUnknownReadProblem;
    }
    file.Close();
    SetCurrentPool(remembered);
    if (message != 0) {
        ShowErrorById(message, path + (message == kMsgBadTrackFile
                                           ? ": damaged, or not a track file of a known version"
                                           : std::string()));
        // Samples and players go back to the track's pool, then the pool.
        track.reset();
        return nullptr;
    }
    track->SetNamesFromPath(path);
    track->wavePath = path;
    return track;
}

namespace {

CFileException::Cause CauseOfErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return CFileException::fileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return CFileException::accessDenied;
        // A used-up quota and a file over the size limit are reported as a full disk too.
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
    CSaveFile save;
    if (const int err = save.Begin(path))
        throw CFileException(
            err == kReadOnlyTarget ? CFileException::accessDenied : CauseOfErrno(err), path, err);
    CDiskFile file;
    if (!file.Open(save.Temp(), CDiskFile::modeWrite))
        throw CFileException(file.LastCause(), path, errno);
    {
        CArchive ar(&file, CArchive::store, CArchive::kStoreBufferSize);
        track.Serialize(ar);
        ar.Close();
    }
    file.Close();
    // Commit comes after the file is closed, so that the complete data is in the temporary file
    // when it takes over the name.
    if (const int err = save.Commit()) throw CFileException(CauseOfErrno(err), path, err);
}

}  // namespace korvan
