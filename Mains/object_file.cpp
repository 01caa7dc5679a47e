/*
 * Stores an object through an archive into a temporary file that is committed over the old one
 * only when complete, or reads it back from a plain file. Either way an exception derived from
 * std::exception thrown while serialising ends here as a result of 0. Both load flavours share one
 * body, and a flag selects the message and the process flag that belong to performance settings.
 */
#include "Mains/object_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "Engine/archive.h"
#include "Engine/performance.h"
#include "Mains/preferences.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace korvan {

namespace {

constexpr int kDiskFullMessage = 28;
constexpr int kDirectoryFullMessage = 29;
constexpr int kWriteErrorMessage = 30;
constexpr int kBadPerformanceFileMessage = 36;

// A full disk and an exhausted quota share message 28; a code without a case of its own, 0
// included, falls to 30.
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
        if (performanceFlavour)
            ShowErrorById(kBadPerformanceFileMessage,
                          path + ": damaged, or not a performance settings file");
        return 0;
    }
    // Reached only when Serialize threw nothing. Load never clears the flag, so a later failed
    // load leaves it at 1.
    if (performanceFlavour) PerfSettingsLoaded() = 1;
    return 1;
}

}  // namespace

int SaveObjectFile(const std::string& path, CObject& object, CreateFailure onCreateFailure) {
    CSaveFile save;
    const int begun = save.Begin(path);
    CDiskFile file;
    if (begun != 0 || !file.Open(save.Temp(), CDiskFile::modeWrite)) {
        // When Begin succeeded, the reason is in errno from Open, so it is read before another
        // call can change it.
        const int err = begun ? begun : errno;
        if (onCreateFailure == CreateFailure::report)
            ShowErrorById(MessageForErrno(err), path + ": " + SaveErrorText(err));
        return 0;
    }
    int message = 0;
    int err = 0;
    try {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        // Closed inside the try, so an error thrown while the archive finishes is reported like
        // one from Serialize.
        ar.Close();
    } catch (const CFileException& e) {
        message = MessageForCause(e.cause);
        err = e.error;
    } catch (const std::exception&) {
        message = kWriteErrorMessage;
    }
    // Closed before Commit, so the new file is no longer open here when it replaces the old one.
    file.Close();
    if (!message) {
        err = save.Commit();
        if (err) message = MessageForErrno(err);
    }
    if (message) {
        // The half-written file is abandoned; the old one is untouched.
        save.Abandon();
        ShowErrorById(message, path + ": " + SaveErrorText(err));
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
