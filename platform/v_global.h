// Memory pools: one locked block from which objects and sample data are carved
// with a best-fit allocator. A pool without a block falls back to the heap, so
// the same calls work before a pool is reserved. Used on the user-interface
// thread only; the audio path only reads memory allocated earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvan {

class CVGlobal {
public:
    CVGlobal();
    ~CVGlobal();
    CVGlobal(const CVGlobal&) = delete;
    CVGlobal& operator=(const CVGlobal&) = delete;

    // 1 ok, 0 failure. Size 0 gives a pool that uses the heap.
    int ReserveMemoryPool(uint32_t size);
    int GAllocMemoryPool(uint32_t size);
    // Null on failure (the failure is reported here).
    void* VAlloc(uint32_t bytes);
    // 1 when `address` was handed out by this pool (or the heap fallback).
    int VFree(void* address);
    void ResetPool();
    void Defragment();
    int FreeMemoryPool();
    void DumpChunks(const std::string& title);
    uint32_t GetLockablePages() const { return lockablePages; }

    bool HasBlock() const { return base != nullptr; }
    uint32_t TotalFree() const;
    uint32_t FreeChunkCount() const;
    uint32_t LargestFree() const;

    struct Chunk {
        uint8_t* start;
        uint8_t* end;  // last byte
        uint32_t size;
        int16_t used;
    };
    const std::vector<Chunk>& Chunks() const { return chunks; }

    uint32_t poolBytes = 0;
    uint32_t pageCount = 0;
    uint32_t pageSize = 0;
    uint32_t firstPage = 0;
    uint32_t freeBytes = 0;
    uint8_t* base = nullptr;
    void* heapBlock = nullptr;
    uint32_t lockablePages = 0;
    int16_t messageLevel = 1;

private:
    void Initialise();
    std::vector<Chunk> chunks;
};

// The pool from which new objects are taken. Never null: without a pool made
// current it is a process-wide heap pool.
CVGlobal* GetCurrentPool();
// Returns the pool that was current; null selects the heap pool.
CVGlobal* SetCurrentPool(CVGlobal* pool);
inline void* VAllocCurrent(uint32_t bytes) { return GetCurrentPool()->VAlloc(bytes); }

// Makes a pool current for a scope and restores the previous one.
class CCurrentPoolScope {
public:
    explicit CCurrentPoolScope(CVGlobal* pool) : previous_(SetCurrentPool(pool)) {}
    ~CCurrentPoolScope() { SetCurrentPool(previous_); }
    CCurrentPoolScope(const CCurrentPoolScope&) = delete;
    CCurrentPoolScope& operator=(const CCurrentPoolScope&) = delete;

private:
    CVGlobal* previous_;
};

}  // namespace korvan
