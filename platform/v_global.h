// Memory pools: one locked block from which objects and sample data are carved
// with a best-fit allocator. A pool without a block falls back to the heap, so
// the same calls work before a pool is reserved. Used on the user-interface
// thread only; the audio path only reads memory allocated earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace korvan {

class CVGlobal {
  public:
    // Every chunk start is a multiple of this from the (page- or heap-aligned)
    // block start, so objects and sample data placed in a pool are aligned.
    static constexpr uint32_t kChunkAlignment = 16;
    // The page unit in which a reservation is counted, whatever the system's.
    static constexpr uint32_t kReservePageBytes = 4096;

    CVGlobal();
    ~CVGlobal();
    CVGlobal(const CVGlobal&) = delete;
    CVGlobal& operator=(const CVGlobal&) = delete;

    // 1 ok, 0 failure. Size 0 gives a pool that uses the heap. The block is
    // mapped and locked in memory; when the lock limit refuses, the block is
    // used unlocked (traced once on stderr), and only a failed mapping fails.
    int ReserveMemoryPool(uint32_t size);
    // The block from the heap, zero-filled and not locked.
    int GAllocMemoryPool(uint32_t size);
    // Null on failure (the failure is reported here). Requests are rounded up
    // to kChunkAlignment; without a block the memory is zero-filled heap.
    void* VAlloc(uint32_t bytes);
    // 1 when `address` starts a chunk of this pool (or, without a block, is
    // heap memory, which is freed); 0 and nothing changes otherwise.
    int VFree(void* address);
    // One free chunk over the whole block again; the memory is not cleared.
    void ResetPool();
    // Merges runs of adjacent free chunks; each merged chunk moves to the end.
    void Defragment();
    int FreeMemoryPool();
    // Shows the statistics and the free chunks in a box.
    void DumpChunks(const std::string& title);
    uint32_t GetLockablePages() const { return lockablePages; }

    bool HasBlock() const { return base != nullptr; }
    // True when the block is held in physical memory.
    bool IsLocked() const { return locked; }
    uint32_t TotalFree() const;
    uint32_t FreeChunkCount() const;
    uint32_t LargestFree() const;

    struct Chunk {
        uint8_t* start;
        uint8_t* end;  // last byte
        uint32_t size;
        int16_t used;
    };
    // In the order of creation, not of address.
    const std::vector<Chunk>& Chunks() const { return chunks; }

    uint32_t poolBytes = 0;
    uint32_t pageCount = 0;
    uint32_t pageSize = 0;
    uintptr_t firstPage = 0;
    uint32_t freeBytes = 0;
    uint8_t* base = nullptr;
    void* heapBlock = nullptr;
    uint32_t lockablePages = 0;
    // 1: error boxes; above 1 also the "Locked" and "Freed" boxes; 0: none.
    int16_t messageLevel = 1;

  private:
    void Initialise();
    void AddFreeChunk(uint8_t* start, uint32_t size);

    std::vector<Chunk> chunks;
    size_t mappedBytes = 0;  // length of the mapping, 0 for a heap block
    bool locked = false;
};

// The pool from which new objects are taken. Never null: without a pool made
// current it is a process-wide heap pool.
// Whether a pool that cannot be locked in memory says so on stderr (once per
// process); the command line's file commands keep quiet about it.
void SetUnlockedPoolNotice(bool shown);

CVGlobal* GetCurrentPool();
// Returns the pool that was current; null selects the heap pool.
CVGlobal* SetCurrentPool(CVGlobal* pool);
inline void* VAllocCurrent(uint32_t bytes) {
    return GetCurrentPool()->VAlloc(bytes);
}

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

// Objects that live in pool memory derive from this: `new` carves them from
// the current pool and `delete` frees them into the pool they came from,
// which is remembered in front of the object. Throws CMemoryException when
// the pool has no room.
struct CPoolPlaced {
    static void* operator new(size_t bytes);
    static void operator delete(void* address);
};

}  // namespace korvan
