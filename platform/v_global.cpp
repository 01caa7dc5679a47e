/*
 * Hands out memory from one block, either mapped and locked where possible or taken from the heap,
 * by splitting a list of chunks that together cover it. Allocation takes the smallest free chunk
 * that fits and cuts off the rest; freeing only marks a chunk, and adjacent free chunks stay apart
 * until Defragment or ResetPool. A pool with no block passes requests on to calloc and free. The
 * process-wide current pool decides where CPoolPlaced objects are made, and a pointer stored in
 * front of each object leads delete back to the pool it came from.
 */
#include "platform/v_global.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/errors.h"
#include "platform/message_box.h"
#include "platform/string_table.h"

namespace korvan {

namespace {

// The heap fallback and heap-made blocks rely on malloc's alignment.
static_assert(alignof(std::max_align_t) >= CVGlobal::kChunkAlignment);

constexpr int kAllocFailedText = 160;
constexpr int kNothingFitsText = 161;
constexpr int kNotEnoughMemory = 162;
constexpr int kUnlockFailed = 166;
constexpr int kLockCaption = 169;

uintptr_t AddressOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

std::atomic<bool> unlockedNoticeShown{true};

// The lock limit is a property of the process, so one note is enough.
void TraceUnlockedOnce(uint32_t bytes, int err) {
    static std::atomic<bool> traced{false};
    // The notice setting is tested first, so a suppressed failure does not use up the one report;
    // exchange lets just one caller print.
    if (!unlockedNoticeShown.load() || traced.exchange(true)) return;
    std::fprintf(stderr,
                 "korvan: memory pool of %u bytes is used unlocked (mlock: %s); raise the "
                 "locked-memory limit (ulimit -l) to keep pools in physical memory\n",
                 bytes, std::strerror(err));
}

}  // namespace

void SetUnlockedPoolNotice(bool shown) {
    unlockedNoticeShown.store(shown);
}

CVGlobal::CVGlobal() {
    Initialise();
}

CVGlobal::~CVGlobal() {
    FreeMemoryPool();
}

// Only forgets the block and frees nothing, so the memory must be released before this runs. It
// also puts messageLevel back to 1, so a caller that wants another level sets it again afterwards.
void CVGlobal::Initialise() {
    poolBytes = 0;
    pageCount = 0;
    firstPage = 0;
    base = nullptr;
    heapBlock = nullptr;
    freeBytes = 0;
    lockablePages = 0;
    long systemPage = sysconf(_SC_PAGESIZE);
    pageSize = systemPage > 0 ? static_cast<uint32_t>(systemPage) : kReservePageBytes;
    messageLevel = 1;
    chunks.clear();
    mappedBytes = 0;
    locked = false;
}

void CVGlobal::AddFreeChunk(uint8_t* start, uint32_t size) {
    // `end` is the last byte, not one past it: 32 bytes at 0x1000 end at 0x101f.
    chunks.push_back({start, start + size - 1, size, 0});
}

int CVGlobal::ReserveMemoryPool(uint32_t size) {
    if (HasBlock()) return 0;
    if (size == 0) return 1;

    // One page more than the size needs, even for an exact multiple.
    uint32_t pages = size / kReservePageBytes + 1;
    // A size of 10000 gives 10000 / 4096 + 1 = 3 pages, a mapping of 12288 bytes; only the 10000
    // asked for become a chunk.
    size_t length = size_t(pages) * kReservePageBytes;
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        int err = errno;
        ShowMessage(LoadStringById(kLockCaption),
                    FormatText("Trying to Lock %ld pages.", static_cast<long>(pages)));
        if (messageLevel > 0) {
            ShowMessage(FormatText("GetLastError = %ld", static_cast<long>(err)),
                        std::strerror(err));
            ShowMessage("Details", FormatText("hCVxD: %d, InBuffer:%ld,%ld; RetBuffer:%ld,%ld", 0,
                                              static_cast<long>(pages), 0L, 0L, 0L));
        }
        return 0;
    }

    // Without the lock the block still serves; it may only be paged out.
    locked = mlock(block, length) == 0;
    if (!locked) TraceUnlockedOnce(size, errno);

    base = static_cast<uint8_t*>(block);
    mappedBytes = length;
    poolBytes = size;
    pageCount = pages;
    freeBytes = size;
    firstPage = AddressOf(base) / pageSize;
    lockablePages = locked ? pages : 0;
    if (messageLevel > 1) {
        ShowMessage("Page Lock Details",
                    FormatText("hCVxD: %d, InBuffer:%ld,%ld; RetBuffer:0x%lx,%ld", 0,
                               static_cast<long>(pageCount), 0L,
                               static_cast<unsigned long>(AddressOf(base)),
                               static_cast<long>(lockablePages)));
        ShowMessage("CVGlobal::ReserveMemoryPool",
                    FormatText("Locked %ld bytes.", static_cast<long>(poolBytes)));
    }
    AddFreeChunk(base, size);
    return 1;
}

int CVGlobal::GAllocMemoryPool(uint32_t size) {
    if (HasBlock()) return 0;
    // Nothing to carve: the pool keeps using the heap, as a size-0 reservation does.
    if (size == 0) return 1;
    void* block = std::calloc(1, size);
    if (!block) {
        if (messageLevel > 0)
            ShowMessage("CVGlobal::GAllocMemoryPool Error",
                        FormatStringById(kAllocFailedText, static_cast<long>(size)));
        Initialise();
        return 0;
    }
    heapBlock = block;
    base = static_cast<uint8_t*>(block);
    // Heap memory need not start on a page boundary, so the pages touched are counted: with
    // 4096-byte pages, 32 bytes at address 8176 run to 8207, on pages 1 and 2, which makes 2.
    uintptr_t first = AddressOf(base) / pageSize;
    uintptr_t last = (AddressOf(base) + size - 1) / pageSize;
    firstPage = first;
    poolBytes = size;
    pageCount = static_cast<uint32_t>(last - first + 1);
    freeBytes = size;
    AddFreeChunk(base, size);
    return 1;
}

void* CVGlobal::VAlloc(uint32_t bytes) {
    if (!HasBlock()) {
        // calloc of 0 bytes may give null, which would read as a failure.
        void* memory = std::calloc(1, bytes ? bytes : 1);
        if (!memory)
            ShowMessage("CVGlobal::VAlloc  Error",
                        FormatStringById(kAllocFailedText, static_cast<long>(bytes)));
        return memory;
    }

    // A zero-byte chunk would share its start with the next one, and VFree
    // could then free the wrong chunk; every chunk is at least one unit long.
    uint64_t wanted =
        bytes == 0 ? kChunkAlignment
                   : (uint64_t(bytes) + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
    size_t best = chunks.size();
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        // `wanted` is 64 bits wide, so a request of 4294967295 bytes rounds up to 4294967296 and
        // fits no chunk instead of wrapping to 0.
        if (c.used || c.size < wanted) continue;
        if (best == chunks.size() || c.size < chunks[best].size) best = i;
    }

    if (best == chunks.size()) {
        if (messageLevel > 0) {
            ShowMessage("CVGlobal::VAlloc",
                        FormatStringById(kNothingFitsText, static_cast<long>(bytes)));
            DumpChunks("");
        }
        ShowErrorById(kNotEnoughMemory);
        return nullptr;
    }

    uint32_t size = static_cast<uint32_t>(wanted);
    Chunk& chosen = chunks[best];
    uint8_t* start = chosen.start;
    // Asking 20 bytes of a free 100-byte chunk makes `size` 32 and leaves 68 bytes as a new free
    // chunk. Starts stay on the 16-byte grid because the size cut off is a multiple of 16.
    uint32_t rest = chosen.size - size;
    chosen.size = size;
    chosen.end = start + size - 1;
    chosen.used = 1;
    // AddFreeChunk may move the vector's storage, so `chosen` must not be used after this.
    if (rest != 0) AddFreeChunk(start + size, rest);
    // Frees do not give bytes back to this count, so it stops at 0 rather
    // than wrapping when freed chunks are handed out again.
    freeBytes = freeBytes > size ? freeBytes - size : 0;
    return start;
}

int CVGlobal::VFree(void* address) {
    if (!HasBlock()) {
        std::free(address);
        return 1;
    }
    // Only an exact chunk start matches. The chunk keeps its rounded size and is not joined to its
    // neighbours.
    for (Chunk& c : chunks) {
        if (c.start == address) {
            c.used = 0;
            return 1;
        }
    }
    return 0;
}

// Chunks handed out earlier are forgotten, so pointers to them must no longer be used: new
// allocations will overlap them.
void CVGlobal::ResetPool() {
    chunks.clear();
    if (!HasBlock()) return;
    AddFreeChunk(base, poolBytes);
    freeBytes = poolBytes;
}

// Looks for runs of free chunks that are neighbours both in the list and in memory; one that
// stands elsewhere in the list is not joined. Each merge shortens the list, so the loop ends. With
// free A (bytes 0 to 15), free B (16 to 47) and used C, the walk reaches C with a run of 2,
// replaces A and B by one 48-byte chunk at the end of the list, and goes on at C.
void CVGlobal::Defragment() {
    size_t i = 0;
    size_t runStart = 0;
    size_t runLength = 0;
    for (;;) {
        bool atEnd = i == chunks.size();
        if (!atEnd && runLength > 0 && chunks[i].used == 0 &&
            chunks[i].start == chunks[i - 1].end + 1) {
            ++runLength;
            ++i;
            continue;
        }
        if (runLength >= 2) {
            uint8_t* first = chunks[runStart].start;
            uint8_t* last = chunks[runStart + runLength - 1].end;
            auto from = chunks.begin() + static_cast<ptrdiff_t>(runStart);
            chunks.erase(from, from + static_cast<ptrdiff_t>(runLength));
            chunks.push_back({first, last, static_cast<uint32_t>(last - first + 1), 0});
            // Look again at the chunk that ended the run, now at the run's place.
            i = runStart;
            runLength = 0;
            continue;
        }
        runLength = 0;
        if (atEnd) break;
        if (chunks[i].used == 0) {
            runStart = i;
            runLength = 1;
        }
        ++i;
    }
}

int CVGlobal::FreeMemoryPool() {
    // Tested first, because a heap block sets `base` too and must not reach munmap.
    if (heapBlock) {
        std::free(heapBlock);
        Initialise();
        return 1;
    }
    if (!HasBlock()) {
        chunks.clear();
        return 1;
    }
    if (locked) munlock(base, mappedBytes);
    if (munmap(base, mappedBytes) != 0) {
        ShowErrorById(kUnlockFailed);
        return 0;
    }
    if (messageLevel > 1)
        ShowMessage("CVGlobal::FreeMemoryPool",
                    FormatText("Freed %ld bytes.", static_cast<long>(poolBytes)));
    Initialise();
    return 1;
}

// Summed from the list, so freed chunks count again, unlike in freeBytes: after taking and freeing
// 256 bytes of a fresh 1024-byte pool this gives 1024 while freeBytes is 768.
uint32_t CVGlobal::TotalFree() const {
    uint32_t total = 0;
    for (const Chunk& c : chunks)
        if (!c.used) total += c.size;
    return total;
}

uint32_t CVGlobal::FreeChunkCount() const {
    uint32_t count = 0;
    for (const Chunk& c : chunks)
        if (!c.used) ++count;
    return count;
}

uint32_t CVGlobal::LargestFree() const {
    uint32_t largest = 0;
    for (const Chunk& c : chunks)
        if (!c.used && c.size > largest) largest = c.size;
    return largest;
}

void CVGlobal::DumpChunks(const std::string& title) {
    std::string text = FormatText(
        "%s\nFirst Byte: %lx, Pool Bytes: %ld, Remaining: %ld, Largest Unused: %ld, chunks: %d, "
        "unused: %d\n",
        title.c_str(), static_cast<unsigned long>(AddressOf(base)), static_cast<long>(poolBytes),
        static_cast<long>(TotalFree()), static_cast<long>(LargestFree()),
        static_cast<int>(chunks.size()), static_cast<int>(FreeChunkCount()));
    for (const Chunk& c : chunks) {
        if (text.size() > 450) break;
        if (c.used) continue;
        text += FormatText("%lx-%lx(%ld), ", static_cast<unsigned long>(AddressOf(c.start)),
                           static_cast<unsigned long>(AddressOf(c.end)), static_cast<long>(c.size));
    }
    ShowMessage("CVGlobal::DumpChunks", text);
}

namespace {
CVGlobal& HeapPool() {
    static CVGlobal pool;
    return pool;
}
CVGlobal* currentPool = nullptr;
}  // namespace

CVGlobal* GetCurrentPool() {
    return currentPool ? currentPool : &HeapPool();
}

CVGlobal* SetCurrentPool(CVGlobal* pool) {
    // Read through GetCurrentPool, so the result is the heap pool rather than null when none was
    // set, and passing it back restores the same state.
    CVGlobal* old = GetCurrentPool();
    currentPool = pool;
    return old;
}

namespace {
// Keeps the object itself on the pool's 16-byte grid.
constexpr size_t kPoolPrefix = 16;
static_assert(sizeof(CVGlobal*) <= kPoolPrefix);
}  // namespace

void* CPoolPlaced::operator new(size_t bytes) {
    CVGlobal* pool = GetCurrentPool();
    // Keeps the sum with the prefix within 32 bits; the cast below would otherwise drop the high
    // part and allocate too little.
    if (bytes > std::numeric_limits<uint32_t>::max() - kPoolPrefix) throw CMemoryException();
    auto* raw = static_cast<uint8_t*>(pool->VAlloc(static_cast<uint32_t>(bytes + kPoolPrefix)));
    if (!raw) throw CMemoryException();
    std::memcpy(raw, &pool, sizeof pool);
    return raw + kPoolPrefix;
}

// The pool and its block must still exist when its objects are deleted, since the owner is read
// from the pool's own memory. VFree gets `raw`, the chunk's true start, as the object's address
// would match no chunk.
void CPoolPlaced::operator delete(void* address) {
    if (!address) return;
    uint8_t* raw = static_cast<uint8_t*>(address) - kPoolPrefix;
    CVGlobal* pool;
    std::memcpy(&pool, raw, sizeof pool);
    pool->VFree(raw);
}

}  // namespace korvan
