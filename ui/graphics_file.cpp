/*
 * Reads pictures from a graphics data file: a header, a directory of fixed-size records and the
 * bitmap bytes the records point to. Open or Attach supplies the file, then ReadHeaderAndDirectory
 * must succeed before entries can be used; until then the directory is empty and each entry number
 * is out of range. Entry numbers start at 1, so 0 can mean none. Bytes returned by LoadEntry
 * belong to the directory and are valid until FreeEntry, Close or the next reading of the
 * directory.
 */
#include "ui/graphics_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/byte_order.h"

namespace korvan {

namespace {

// Folds errno values into the few causes the class reports. A path that runs through something
// other than a directory counts as not found.
uint32_t OpenErrorOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return CGraphicsFile::openErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return CGraphicsFile::openErrorAccessDenied;
        case EWOULDBLOCK:
            return CGraphicsFile::openErrorSharingViolation;
        default:
            return CGraphicsFile::openErrorGeneric;
    }
}

// A read-only disk file.
class CReadOnlyFile : public CFile {
  public:
    // Takes over the descriptor and closes it in the destructor.
    explicit CReadOnlyFile(int fd) : fd_(fd) {}
    ~CReadOnlyFile() override { ::close(fd_); }
    size_t Read(void* out, size_t count) override {
        size_t done = 0;
        auto* p = static_cast<uint8_t*>(out);
        while (done < count) {
            // pread may deliver less than asked, so the loop goes on until count is reached, the
            // file ends or an error occurs. It uses position_ rather than the descriptor's own
            // offset, which is never moved.
            ssize_t n = ::pread(fd_, p + done, count - done, static_cast<off_t>(position_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // a read error counts as a short read
            done += static_cast<size_t>(n);
        }
        position_ += done;
        return done;
    }
    void Write(const void*, size_t) override {
        throw CFileException(CFileException::accessDenied, "graphics data file");
    }
    uint64_t GetPosition() const override { return position_; }
    void Seek(uint64_t position) override { position_ = position; }
    uint64_t GetLength() const override {
        struct stat st {};
        // With length 0, ReadAt refuses every read of one byte or more, so a failing fstat ends as
        // a failed read.
        if (::fstat(fd_, &st) != 0) return 0;
        return static_cast<uint64_t>(st.st_size);
    }

  private:
    int fd_;
    uint64_t position_ = 0;
};

// Reads exactly `count` bytes at `offset`, or nothing.
bool ReadAt(CFile& file, uint64_t offset, void* out, size_t count) {
    uint64_t length = file.GetLength();
    // The offset is compared first so that the subtraction cannot wrap. With length 100 and offset
    // 90, a count of 20 exceeds the remaining 10 and is refused.
    if (offset > length || count > length - offset) return false;
    try {
        file.Seek(offset);
        return file.Read(out, count) == count;
    } catch (const CFileException&) {
        return false;
    }
}

}  // namespace

CGraphicsFile::~CGraphicsFile() {
    Close();
}

int CGraphicsFile::Open(const std::string& path) {
    // Whatever was open is closed first, so after a failed Open no earlier file or directory
    // remains.
    Close();
    // Shared: any number of studios, of any users, read one installed file;
    // one studio per user is the shell's lock, not the data file's.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is translated before fprintf, which may change it.
        openError = OpenErrorOf(errno);
        std::fprintf(stderr, "Can't open file %s, error = %u\n", path.c_str(), openError);
        return 0;
    }
    file = std::make_unique<CReadOnlyFile>(fd);
    isOpen = true;
    openError = openErrorNone;
    return 1;
}

void CGraphicsFile::Attach(std::unique_ptr<CFile> source) {
    Close();
    file = std::move(source);
    // Attaching a null pointer leaves the object closed.
    isOpen = file != nullptr;
    openError = openErrorNone;
}

int CGraphicsFile::ReadHeaderAndDirectory() {
    // Cleared before any check, so each early return leaves an empty directory and a default
    // header.
    directory.clear();
    header = Header{};
    if (!file) return 0;
    uint8_t raw[mdf::kHeaderSize];
    if (!ReadAt(*file, 0, raw, sizeof raw)) return 0;
    Header h;
    h.reserved0 = GetLe32(raw);
    std::memcpy(h.tag, raw + mdf::kTagOffset, 4);
    h.reserved1 = GetLe32(raw + 8);
    h.directoryOffset = GetLe32(raw + mdf::kDirectoryOffsetField);
    h.entryCount = GetLe32(raw + mdf::kEntryCountField);
    std::memcpy(h.reserved2, raw + 20, sizeof h.reserved2);
    if (std::memcmp(h.tag, mdf::kTag, 4) != 0) return 0;

    // The whole directory must lie inside the file before any of it is kept.
    uint64_t length = file->GetLength();
    // The count is a 32-bit value from the file, so the product is formed in 64 bits to keep it
    // from wrapping to a small size.
    uint64_t directoryBytes = uint64_t(h.entryCount) * mdf::kRecordSize;
    if (h.directoryOffset > length || directoryBytes > length - h.directoryOffset) return 0;
    std::vector<uint8_t> rawDirectory;
    // Records are built aside and moved in only when all of them have been read.
    std::vector<Record> records;
    try {
        rawDirectory.resize(directoryBytes);
        records.resize(h.entryCount);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!ReadAt(*file, h.directoryOffset, rawDirectory.data(), rawDirectory.size())) return 0;
    for (uint32_t i = 0; i < h.entryCount; ++i) {
        const uint8_t* p = rawDirectory.data() + size_t(i) * mdf::kRecordSize;
        Record& r = records[i];
        r.dataSize = GetLe32(p + mdf::kRecordDataSize);
        std::memcpy(r.reserved, p + 4, sizeof r.reserved);
        r.dataOffset = GetLe32(p + mdf::kRecordDataOffset);
        // Places are signed: a stored 0xFFFFFFFF becomes -1.
        r.x = static_cast<int32_t>(GetLe32(p + mdf::kRecordX));
        r.y = static_cast<int32_t>(GetLe32(p + mdf::kRecordY));
        std::memcpy(r.name, p + mdf::kRecordName, mdf::kNameSize);
        // A name may fill its whole field without a terminator; the array has one byte more for
        // it.
        r.name[mdf::kNameSize] = '\0';
    }
    header = h;
    directory = std::move(records);
    return 1;
}

const std::vector<uint8_t>* CGraphicsFile::LoadEntry(uint32_t n) {
    if (n == 0 || n > directory.size() || !file) return nullptr;
    Record& r = directory[n - 1];
    // Bytes already loaded are returned without touching the file.
    if (r.data) return r.data.get();
    // The size is checked against the file before the buffer is allocated.
    uint64_t length = file->GetLength();
    if (r.dataOffset > length || r.dataSize > length - r.dataOffset) return nullptr;
    auto bytes = std::make_unique<std::vector<uint8_t>>();
    try {
        bytes->resize(r.dataSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!ReadAt(*file, r.dataOffset, bytes->data(), bytes->size())) return nullptr;
    // Cached only after a complete read, so a failed load leaves the entry empty and the next call
    // tries again.
    r.data = std::move(bytes);
    return r.data.get();
}

// Returns 1 even when nothing was cached. The record stays, so the entry can be loaded again, but
// pointers from earlier LoadEntry calls become invalid.
int CGraphicsFile::FreeEntry(uint32_t n) {
    if (n == 0 || n > directory.size()) return 0;
    directory[n - 1].data.reset();
    return 1;
}

const char* CGraphicsFile::EntryName(uint32_t n) const {
    const Record* r = Entry(n);
    return r ? r->name : nullptr;
}

const CGraphicsFile::Record* CGraphicsFile::Entry(uint32_t n) const {
    if (n == 0 || n > directory.size()) return nullptr;
    return &directory[n - 1];
}

// A linear search for an exact, case-sensitive match; when names repeat, the lowest number wins.
uint32_t CGraphicsFile::FindEntry(const std::string& name) const {
    for (size_t i = 0; i < directory.size(); ++i)
        if (name == directory[i].name) return static_cast<uint32_t>(i + 1);
    return 0;
}

// openError is left alone, so LastOpenError still tells why the last Open failed.
void CGraphicsFile::Close() {
    directory.clear();
    header = Header{};
    file.reset();
    isOpen = false;
}

}  // namespace korvan
