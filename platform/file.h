// Byte files under the archive stream: a file on disk and a growable block in
// memory share one interface so that every stored form can be tested in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace korvan {

class CFile {
  public:
    virtual ~CFile() = default;
    // Reads up to `count` bytes; returns how many were read (short only at the end).
    virtual size_t Read(void* out, size_t count) = 0;
    // Writes all bytes or throws CFileException.
    virtual void Write(const void* data, size_t count) = 0;
    virtual uint64_t GetPosition() const = 0;
    virtual void Seek(uint64_t position) = 0;
    virtual uint64_t GetLength() const = 0;
    virtual void Flush() {}
    uint64_t Remaining() const {
        uint64_t pos = GetPosition(), len = GetLength();
        return pos < len ? len - pos : 0;
    }
};

// A file on disk, opened for reading or for writing (created or truncated).
class CDiskFile : public CFile {
  public:
    enum Mode { modeRead, modeWrite };
    CDiskFile() = default;
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    // Returns false when the file cannot be opened; `LastCause` tells why.
    bool Open(const std::string& path, Mode mode);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    CFileException::Cause LastCause() const;

    size_t Read(void* out, size_t count) override;
    void Write(const void* data, size_t count) override;
    uint64_t GetPosition() const override { return position_; }
    void Seek(uint64_t position) override;
    uint64_t GetLength() const override;
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;
    int lastErrno_ = 0;
    uint64_t position_ = 0;
    std::string path_;
};

// A file held in memory; writing past the end grows it.
class CMemFile : public CFile {
  public:
    CMemFile() = default;
    explicit CMemFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    size_t Read(void* out, size_t count) override;
    void Write(const void* data, size_t count) override;
    uint64_t GetPosition() const override { return position_; }
    void Seek(uint64_t position) override;
    uint64_t GetLength() const override { return bytes_.size(); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

// The message for a file that could not be opened or read: "PATH not found.\n"
// only when nothing is there, else "PATH cannot be read: REASON.\n".
std::string FileProblemText(const std::string& path, const std::string& reason);

}  // namespace korvan
