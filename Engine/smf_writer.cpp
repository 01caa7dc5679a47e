/*
 * Writes MIDI file chunks straight to a C stream. Every write ends in PutBytes, which records
 * failures in a flag instead of returning them and adds to the chunk's byte count when asked.
 * BeginChunk leaves room for the length, and EndChunk goes back to fill it in, so chunks must be
 * closed one at a time and not nested.
 */
#include "Engine/smf_writer.h"

#include "platform/byte_order.h"

namespace korvan {

CSmfWriter::~CSmfWriter() {
    Close();
}

bool CSmfWriter::Open(const std::string& path) {
    if (file_ != nullptr) return false;
    file_ = std::fopen(path.c_str(), "wb");
    count_ = 0;
    good_ = file_ != nullptr;
    return file_ != nullptr;
}

void CSmfWriter::Close() {
    if (file_ == nullptr) return;
    // Buffered data may reach the disk only here, so a caller should ask Good after Close.
    if (std::fclose(file_) != 0) good_ = false;
    file_ = nullptr;
}

void CSmfWriter::PutBytes(const uint8_t* bytes, size_t n, bool counted) {
    if (file_ == nullptr) return;
    if (std::fwrite(bytes, 1, n, file_) != n) good_ = false;
    if (counted) count_ += static_cast<uint32_t>(n);
}

void CSmfWriter::BeginChunk(const char tag[4]) {
    PutBytes(reinterpret_cast<const uint8_t*>(tag), 4, false);
    count_ = 0;
    Write32(0, false);
}

void CSmfWriter::EndChunk() {
    if (file_ == nullptr) return;
    // After 10 counted bytes this steps back 14, onto the length field. Bytes written to the chunk
    // uncounted would make it land too late.
    if (std::fseek(file_, -static_cast<long>(count_ + 4), SEEK_CUR) != 0) {
        good_ = false;
        return;
    }
    Write32(count_, false);
    if (std::fseek(file_, 0, SEEK_END) != 0) good_ = false;
}

void CSmfWriter::Write32(uint32_t v, bool counted) {
    uint8_t b[4];
    PutBe32(b, v);
    PutBytes(b, 4, counted);
}

void CSmfWriter::Write16(uint16_t v, bool counted) {
    uint8_t b[2];
    PutBe16(b, v);
    PutBytes(b, 2, counted);
}

// Splits off seven bits at a time from the low end, then writes the groups highest first, with the
// top bit set on all but the last. 200 gives the groups 0x48 and 0x01 and is written as 0x81 0x48.
// Five groups cover 32 bits.
void CSmfWriter::WriteVarLen(uint32_t v, bool counted) {
    uint8_t groups[5];
    size_t n = 0;
    do {
        groups[n++] = v & 0x7F;
        v >>= 7;
    } while (v != 0);
    uint8_t out[5];
    for (size_t i = 0; i < n; ++i) {
        uint8_t g = groups[n - 1 - i];
        out[i] = i + 1 < n ? uint8_t(g | 0x80) : g;
    }
    PutBytes(out, n, counted);
}

void CSmfWriter::WriteEvent(uint32_t delta, const uint8_t* bytes, size_t n, bool counted) {
    if (file_ == nullptr) return;
    WriteVarLen(delta, true);
    PutBytes(bytes, n, counted);
}

void CSmfWriter::WriteEvent(uint32_t delta, uint8_t status, uint8_t data) {
    const uint8_t msg[2] = {status, data};
    WriteEvent(delta, msg, 2, true);
}

void CSmfWriter::WriteEvent(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t msg[3] = {status, data1, data2};
    WriteEvent(delta, msg, 3, true);
}

}  // namespace korvan
