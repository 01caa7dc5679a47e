// Stores objects into bytes and loads them back through the archive stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/archive.h"

namespace korvan::test {

// The bytes that `write` produces on a storing stream.
inline std::vector<uint8_t> StoreBytes(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return file.Bytes();
}

// Runs `read` on a loading stream over `bytes`; returns the bytes left unread.
inline uint64_t LoadBytes(const std::vector<uint8_t>& bytes,
                          const std::function<void(CArchive&)>& read,
                          size_t bufferSize = CArchive::kStoreBufferSize) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load, bufferSize);
    read(ar);
    return ar.Remaining();
}

// Cuts `bytes` at every length short of the whole and expects `read` to fail
// with an end-of-file archive error each time (and never to crash).
inline void ExpectEndOfFileAtEveryCut(const std::vector<uint8_t>& bytes,
                                      const std::function<void(CArchive&)>& read) {
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        try {
            LoadBytes(part, read);
            ADD_FAILURE() << "no error when cut at byte " << cut << " of " << bytes.size();
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, CArchiveException::endOfFile) << "cut at byte " << cut;
        }
    }
}

}  // namespace korvan::test
