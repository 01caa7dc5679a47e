// Writes a standard MIDI file straight to disk: chunks with big-endian lengths
// patched in when the chunk ends, variable-length delta times, no running
// status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvan {

class CSmfWriter {
  public:
    CSmfWriter() = default;
    ~CSmfWriter();
    CSmfWriter(const CSmfWriter&) = delete;
    CSmfWriter& operator=(const CSmfWriter&) = delete;

    // Fails when a file is already open or the path cannot be created.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // False once a write or seek has failed since Open.
    bool Good() const { return good_; }

    // The tag's four bytes and a zero length placeholder; the count restarts.
    void BeginChunk(const char tag[4]);
    // Patches the placeholder with the count and moves to the end of the file.
    void EndChunk();
    uint32_t ChunkCount() const { return count_; }

    void Write32(uint32_t v, bool counted);
    void Write16(uint16_t v, bool counted);
    void WriteVarLen(uint32_t v, bool counted);
    // Only while a file is open: the delta (always counted), then `n` bytes.
    void WriteEvent(uint32_t delta, const uint8_t* bytes, size_t n, bool counted);
    void WriteEvent(uint32_t delta, uint8_t status, uint8_t data);
    void WriteEvent(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2);

  private:
    void PutBytes(const uint8_t* bytes, size_t n, bool counted);

    std::FILE* file_ = nullptr;
    uint32_t count_ = 0;
    bool good_ = true;
};

}  // namespace korvan
