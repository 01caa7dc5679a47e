// Reader of a graphics data file: the header, the directory of pictures with
// their places in the design, and each picture's bitmap loaded once on demand.
// Every size and offset is checked against the file before anything is
// allocated, so a damaged file only makes the calls fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "ui/graphics_file_format.h"

namespace korvan {

class CGraphicsFile {
  public:
    // Open error causes as the screen reports them.
    enum OpenError : uint32_t {
        openErrorNone = 0,
        openErrorGeneric = 1,
        openErrorFileNotFound = 2,
        openErrorAccessDenied = 5,
        openErrorSharingViolation = 11,
    };

    struct Header {
        uint32_t reserved0 = 0;
        char tag[4] = {};
        uint32_t reserved1 = 0;
        uint32_t directoryOffset = 0;
        uint32_t entryCount = 0;
        uint8_t reserved2[20] = {};
    };

    struct Record {
        uint32_t dataSize = 0;
        uint8_t reserved[8] = {};
        uint32_t dataOffset = 0;
        int32_t x = 0;
        int32_t y = 0;
        char name[mdf::kNameSize + 1] = {};          // always terminated
        std::unique_ptr<std::vector<uint8_t>> data;  // null until loaded
    };

    CGraphicsFile() = default;
    ~CGraphicsFile();
    CGraphicsFile(const CGraphicsFile&) = delete;
    CGraphicsFile& operator=(const CGraphicsFile&) = delete;

    // 1 or 0. Read-only and shared with any other reader.
    int Open(const std::string& path);
    // Reads from a file the caller made (tests, memory images); takes it over.
    void Attach(std::unique_ptr<CFile> file);
    // 1 when the header was read, its tag is "DOZO" and every directory
    // record was read; 0 otherwise (the directory stays empty).
    int ReadHeaderAndDirectory();
    // Entry n (from 1): its bitmap bytes, read once and cached; null when n
    // is 0 or above the count or the data lies outside the file.
    const std::vector<uint8_t>* LoadEntry(uint32_t n);
    // 1 when entry n exists; its cached bytes are dropped.
    int FreeEntry(uint32_t n);
    // The name of entry n, null when there is no such entry.
    const char* EntryName(uint32_t n) const;
    // The directory record of entry n, null when there is no such entry.
    const Record* Entry(uint32_t n) const;
    // The entry whose name is `name`, 0 when none is.
    uint32_t FindEntry(const std::string& name) const;
    // Frees every cached entry and the directory, closes the file.
    void Close();

    bool IsOpen() const { return isOpen; }
    uint32_t LastOpenError() const { return openError; }
    uint32_t EntryCount() const { return static_cast<uint32_t>(directory.size()); }
    const Header& GetHeader() const { return header; }

  private:
    Header header;
    std::vector<Record> directory;
    std::unique_ptr<CFile> file;
    bool isOpen = false;
    uint32_t openError = openErrorNone;
};

}  // namespace korvan
