/*
 * Checks a memory pool that carves one block into chunks and serves zero-filled heap memory while
 * it has no block. A pool gets its block from ReserveMemoryPool or GAllocMemoryPool, hands out
 * parts with VAlloc, takes them back with VFree and returns to heap service after FreeMemoryPool.
 * Its chunks sit in an array whose order decides ties and merges, so most tests compare the whole
 * layout in that order. Message boxes are captured instead of shown, and the current pool is
 * switched by scope objects that restore the previous one.
 */
#include "platform/v_global.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/string_table.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

using test::CapturedBoxes;

// A chunk as offsets from the block start, so layouts can be written as tables.
struct Placed {
    uint32_t offset;
    uint32_t size;
    int16_t used;
    bool operator==(const Placed&) const = default;
};

// The test library uses this to print readable chunks when two layouts differ.
std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << "{" << p.offset << ", " << p.size << ", " << (p.used ? "used" : "free") << "}";
}

// Lists the chunks in array order, not sorted by address, because splitting and merging move
// entries within the array and the tests check exactly that.
std::vector<Placed> Layout(const CVGlobal& pool) {
    std::vector<Placed> out;
    for (const auto& c : pool.Chunks()) {
        // The end is inclusive: a 64-byte chunk at offset 0 ends at offset 63. Every layout
        // comparison checks this as well.
        EXPECT_EQ(c.end, c.start + c.size - 1);
        out.push_back({static_cast<uint32_t>(c.start - pool.base), c.size, c.used});
    }
    return out;
}

// The pointer must come from this pool's block, since subtracting pointers into different blocks
// has no defined result.
uint32_t OffsetOf(const CVGlobal& pool, void* p) {
    return static_cast<uint32_t>(static_cast<uint8_t*>(p) - pool.base);
}

// Both ways of giving a pool its block must carve it the same way.
struct BlockMaker {
    const char* name;
    std::function<int(CVGlobal&, uint32_t)> make;
};

class PoolCarving : public ::testing::TestWithParam<BlockMaker> {};

// Each TEST_P of this suite runs once per maker. The name becomes the end of the test's name, so
// it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BothBlocks, PoolCarving,
    ::testing::Values(
        BlockMaker{"Mapped", [](CVGlobal& p, uint32_t n) { return p.ReserveMemoryPool(n); }},
        BlockMaker{"Heap", [](CVGlobal& p, uint32_t n) { return p.GAllocMemoryPool(n); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PoolReserve, PageCountIsOneMoreThanWholePages) {
    struct Case {
        uint32_t size, pages;
    };
    // The expected counts assume 4096-byte pages and follow size / 4096 + 1. So 524288 gives 128 +
    // 1 = 129, 4095 gives 0 + 1 = 1, and an exact 4096 still gives 2.
    const Case cases[] = {{524288, 129}, {262144, 65}, {4096, 2}, {4095, 1}, {1, 1}, {8193, 3}};
    for (const auto& c : cases) {
        CVGlobal pool;
        ASSERT_EQ(pool.ReserveMemoryPool(c.size), 1) << c.size;
        EXPECT_EQ(pool.pageCount, c.pages) << c.size;
        EXPECT_EQ(pool.poolBytes, c.size);
        EXPECT_EQ(pool.freeBytes, c.size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.base) % pool.pageSize, 0u);
        // This is a page number, not an address: the block's address divided by the page size.
        EXPECT_EQ(pool.firstPage, reinterpret_cast<uintptr_t>(pool.base) / pool.pageSize);
        EXPECT_EQ(pool.heapBlock, nullptr);
        // Whether the lock succeeds depends on the limits of the process, so both outcomes are
        // accepted as long as the count agrees with IsLocked.
        EXPECT_EQ(pool.GetLockablePages(), pool.IsLocked() ? c.pages : 0u);
        EXPECT_EQ(Layout(pool), (std::vector<Placed>{{0, c.size, 0}}));
    }
}

// Lowers the locked-memory limit for a scope, as a desktop session often has it.
class LockLimit {
  public:
    explicit LockLimit(rlim_t bytes) {
        getrlimit(RLIMIT_MEMLOCK, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_MEMLOCK, &lowered);
    }
    ~LockLimit() { setrlimit(RLIMIT_MEMLOCK, &saved_); }

  private:
    rlimit saved_{};
};

TEST(PoolReserve, RefusedLockStillGivesAUsablePoolAndOneTrace) {
    // The limit has to be in place before the pools are reserved, because the lock is attempted
    // during the reservation.
    LockLimit limit(0);
    CapturedBoxes boxes;
    ::testing::internal::CaptureStderr();
    CVGlobal first, second;
    int firstResult = first.ReserveMemoryPool(65536);
    int secondResult = second.ReserveMemoryPool(65536);
    // The capture ends before the first assertion, because a failed ASSERT returns at once and
    // would leave stderr redirected.
    std::string trace = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(firstResult, 1);
    ASSERT_EQ(secondResult, 1);
    // A privileged process can lock memory whatever the limit says, and then there is no refusal
    // to test.
    if (first.IsLocked()) GTEST_SKIP() << "this process may lock memory beyond its limit";

    EXPECT_EQ(first.GetLockablePages(), 0u);
    EXPECT_EQ(first.pageCount, 17u);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(trace.find("used unlocked"), std::string::npos) << trace;
    // Equal first and last positions mean the message occurs exactly once, although two pools were
    // reserved.
    EXPECT_EQ(trace.find("used unlocked"), trace.rfind("used unlocked")) << trace;
    auto* p = static_cast<uint8_t*>(first.VAlloc(65536));
    ASSERT_EQ(p, first.base);
    std::memset(p, 0x3C, 65536);
    EXPECT_EQ(p[65535], 0x3C);
}

TEST(PoolReserve, HeapBlockCountsThePagesItSpans) {
    CVGlobal pool;
    ASSERT_EQ(pool.GAllocMemoryPool(10000), 1);
    // A heap block need not start on a page boundary, so the count follows from its address. With
    // 4096-byte pages, 10000 bytes span 3 pages from a page start, but 4 from offset 4000, since
    // 13999 / 4096 is 3.
    uintptr_t first = reinterpret_cast<uintptr_t>(pool.base) / pool.pageSize;
    uintptr_t last = (reinterpret_cast<uintptr_t>(pool.base) + 9999) / pool.pageSize;
    EXPECT_EQ(pool.pageCount, last - first + 1);
    EXPECT_EQ(pool.heapBlock, pool.base);
    EXPECT_FALSE(pool.IsLocked());
    // The heap block is handed over zero-filled.
    std::vector<uint8_t> zeros(10000, 0);
    EXPECT_EQ(std::memcmp(pool.base, zeros.data(), zeros.size()), 0);
}

TEST(PoolReserve, SecondReservationFailsUntilFreed) {
    using Make = int (CVGlobal::*)(uint32_t);
    struct Case {
        const char* name;
        Make first, second;
    };
    const Case cases[] = {
        {"reserve, reserve", &CVGlobal::ReserveMemoryPool, &CVGlobal::ReserveMemoryPool},
        {"reserve, heap", &CVGlobal::ReserveMemoryPool, &CVGlobal::GAllocMemoryPool},
        {"heap, reserve", &CVGlobal::GAllocMemoryPool, &CVGlobal::ReserveMemoryPool},
        {"heap, heap", &CVGlobal::GAllocMemoryPool, &CVGlobal::GAllocMemoryPool},
    };
    for (const auto& c : cases) {
        CVGlobal pool;
        ASSERT_EQ((pool.*c.first)(8192), 1) << c.name;
        // A chunk is held across the refused call to show that the block and its chunks survive
        // it: the later VFree still recognises the pointer.
        void* held = pool.VAlloc(100);
        uint8_t* block = pool.base;
        EXPECT_EQ((pool.*c.second)(16384), 0) << c.name;
        EXPECT_EQ(pool.base, block) << c.name;
        EXPECT_EQ(pool.poolBytes, 8192u) << c.name;
        EXPECT_EQ(pool.VFree(held), 1) << c.name;

        ASSERT_EQ(pool.FreeMemoryPool(), 1) << c.name;
        EXPECT_EQ((pool.*c.second)(16384), 1) << c.name;
        EXPECT_EQ(pool.poolBytes, 16384u) << c.name;
    }
}

TEST(PoolHeapFallback, SizeZeroPoolServesZeroFilledHeapMemory) {
    CVGlobal pool;
    // Size 0 counts as success but sets up no block, which leaves the pool serving from the heap.
    ASSERT_EQ(pool.ReserveMemoryPool(0), 1);
    EXPECT_FALSE(pool.HasBlock());
    EXPECT_EQ(pool.poolBytes, 0u);

    // Dirty a block and give it back, so a reused block must be cleared again.
    auto* first = static_cast<uint8_t*>(pool.VAlloc(300));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xA5, 300);
    EXPECT_EQ(pool.VFree(first), 1);

    auto* second = static_cast<uint8_t*>(pool.VAlloc(300));
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(second[i], 0) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % CVGlobal::kChunkAlignment, 0u);
    // Heap allocations are not entered in the chunk array, which describes only a block.
    EXPECT_TRUE(pool.Chunks().empty());
    // Handing it back is what the leak check of the sanitizer build sees.
    EXPECT_EQ(pool.VFree(second), 1);

    // A heap pool has no block, so it can still be given one.
    EXPECT_EQ(pool.ReserveMemoryPool(0), 1);
    EXPECT_EQ(pool.ReserveMemoryPool(4096), 1);
    EXPECT_TRUE(pool.HasBlock());
}

TEST(PoolHeapFallback, HeapBlockOfSizeZeroKeepsUsingTheHeap) {
    CVGlobal pool;
    EXPECT_EQ(pool.GAllocMemoryPool(0), 1);
    EXPECT_FALSE(pool.HasBlock());
    EXPECT_TRUE(pool.Chunks().empty());
}

TEST_P(PoolCarving, ExactFitLeavesNoEmptyChunk) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    void* all = pool.VAlloc(4096);
    EXPECT_EQ(all, pool.base);
    // The free chunk is marked used as it stands. Splitting it would have left an entry of size 0
    // behind.
    EXPECT_EQ(Layout(pool), (std::vector<Placed>{{0, 4096, 1}}));
    EXPECT_EQ(pool.freeBytes, 0u);
    EXPECT_EQ(pool.TotalFree(), 0u);
    EXPECT_EQ(pool.FreeChunkCount(), 0u);
}

TEST_P(PoolCarving, SplitKeepsStartAndAppendsTheRest) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    void* a = pool.VAlloc(1000);  // rounded to 1008
    void* b = pool.VAlloc(48);
    EXPECT_EQ(OffsetOf(pool, a), 0u);
    EXPECT_EQ(OffsetOf(pool, b), 1008u);
    // The 3088 bytes left after the first allocation are split again for the second, leaving 3040
    // at offset 1056.
    EXPECT_EQ(Layout(pool), (std::vector<Placed>{{0, 1008, 1}, {1008, 48, 1}, {1056, 3040, 0}}));
    EXPECT_EQ(pool.freeBytes, 3040u);
    // Carved memory is the caller's to write, end to end.
    std::memset(a, 0x11, 1008);
    std::memset(b, 0x22, 48);
    EXPECT_EQ(static_cast<uint8_t*>(a)[1007], 0x11);
}

TEST_P(PoolCarving, ChunkStartsStayAlignedForOddSizes) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 8192), 1);
    struct Case {
        uint32_t asked, taken;
    };
    // Sizes are rounded up to the next multiple of 16, and 0 is treated as 1: 17 takes 32, 100
    // takes 112, 255 takes 256.
    const Case cases[] = {{1, 16}, {3, 16}, {16, 16}, {17, 32}, {100, 112}, {0, 16}, {255, 256}};
    std::vector<void*> seen;
    for (const auto& c : cases) {
        void* p = pool.VAlloc(c.asked);
        ASSERT_NE(p, nullptr) << c.asked;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % CVGlobal::kChunkAlignment, 0u) << c.asked;
        // Each allocation splits the single free chunk at the end, so used chunks stand in the
        // array in call order and the number seen so far is the new one's index.
        const auto& chunk = pool.Chunks()[seen.size()];
        EXPECT_EQ(chunk.start, p);
        EXPECT_EQ(chunk.size, c.taken) << c.asked;
        // Each allocation, even of 0 bytes, owns a start of its own.
        for (void* q : seen) EXPECT_NE(p, q) << c.asked;
        seen.push_back(p);
    }
}

TEST_P(PoolCarving, BestFitTakesTheSmallestFreeChunkThatHolds) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    void* big = pool.VAlloc(256);
    // The 16-byte allocations stay in use and keep the three freed chunks from being neighbours.
    pool.VAlloc(16);
    void* small = pool.VAlloc(64);
    pool.VAlloc(16);
    void* middle = pool.VAlloc(128);
    pool.VAlloc(16);
    for (void* p : {big, small, middle}) ASSERT_EQ(pool.VFree(p), 1);
    // Free now: 256 at 0, 64 at 272, 128 at 352 and the rest of the block.

    struct Case {
        uint32_t asked;
        void* expected;
    };
    // A request for 100 needs 112, which 64 cannot hold, so it takes the 128 and not the 256. The
    // 64 fits exactly. 200 needs 208 and takes the 256 rather than the 3600 at the end of the
    // block.
    const Case cases[] = {{100, middle}, {64, small}, {200, big}};
    for (const auto& c : cases) EXPECT_EQ(pool.VAlloc(c.asked), c.expected) << c.asked;
    // The 112 taken from the 128 chunk left 16, the 200 from 256 left 48.
    EXPECT_EQ(Layout(pool), (std::vector<Placed>{{0, 208, 1},
                                                 {256, 16, 1},
                                                 {272, 64, 1},
                                                 {336, 16, 1},
                                                 {352, 112, 1},
                                                 {480, 16, 1},
                                                 {496, 3600, 0},
                                                 {464, 16, 0},
                                                 {208, 48, 0}}));
}

TEST_P(PoolCarving, BestFitTieGoesToArrayOrderNotAddressOrder) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    void* a = pool.VAlloc(48);
    pool.VAlloc(16);
    void* c = pool.VAlloc(32);
    pool.VAlloc(16);
    ASSERT_EQ(pool.VFree(a), 1);
    // Taking 16 from the freed 48 appends a free 32 at offset 16, behind c's
    // place in the array although it lies before c in the block.
    EXPECT_EQ(pool.VAlloc(16), a);
    ASSERT_EQ(pool.VFree(c), 1);
    EXPECT_EQ(Layout(pool),
              (std::vector<Placed>{
                  {0, 16, 1}, {48, 16, 1}, {64, 32, 0}, {96, 16, 1}, {112, 3984, 0}, {16, 32, 0}}));
    // Two free chunks are exactly 32 bytes, at offsets 64 and 16. The one at 64 stands earlier in
    // the array and wins.
    EXPECT_EQ(pool.VAlloc(32), c);
}

TEST_P(PoolCarving, FreedNeighboursMergeOnlyWhenDefragmented) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    void* a = pool.VAlloc(64);
    void* b = pool.VAlloc(64);
    pool.VAlloc(64);
    ASSERT_EQ(pool.VFree(a), 1);
    ASSERT_EQ(pool.VFree(b), 1);
    // VFree only clears the used mark, so the two neighbours at 0 and 64 remain separate entries.
    const std::vector<Placed> unmerged = {{0, 64, 0}, {64, 64, 0}, {128, 64, 1}, {192, 3904, 0}};
    EXPECT_EQ(Layout(pool), unmerged);
    EXPECT_EQ(pool.LargestFree(), 3904u);
    // Freeing gives nothing back to the count of bytes still to hand out.
    EXPECT_EQ(pool.freeBytes, 3904u);

    pool.Defragment();
    // Merging removes both entries and appends the joined one, which is why offset 0 now stands
    // last.
    EXPECT_EQ(Layout(pool), (std::vector<Placed>{{128, 64, 1}, {192, 3904, 0}, {0, 128, 0}}));
    // The merged 128 bytes fit exactly and beat the larger chunk of 3904, which also stands before
    // it in the array.
    EXPECT_EQ(pool.VAlloc(128), a);
}

TEST_P(PoolCarving, DefragmentMergesEveryRunInArrayOrder) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    std::vector<void*> p;
    for (int i = 0; i < 8; ++i) p.push_back(pool.VAlloc(32));
    // Free 0,1,2 (one run), 4 alone, 5 and 6 (a run), keep 3 and 7.
    for (int i : {0, 1, 2, 4, 5, 6}) ASSERT_EQ(pool.VFree(p[i]), 1);
    pool.Defragment();
    // Chunks 4, 5 and 6 lie back to back at 128, 160 and 192, so they come out as one chunk of 96
    // bytes, just as 0 to 2 do.
    EXPECT_EQ(
        Layout(pool),
        (std::vector<Placed>{{96, 32, 1}, {224, 32, 1}, {256, 3840, 0}, {0, 96, 0}, {128, 96, 0}}));
    // Nothing is left to merge: the three free chunks are not neighbours.
    EXPECT_EQ(pool.FreeChunkCount(), 3u);
    pool.Defragment();
    EXPECT_EQ(pool.FreeChunkCount(), 3u);
}

TEST_P(PoolCarving, DefragmentJoinsAMergedChunkWithTheChunkBeforeIt) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    void* a = pool.VAlloc(64);
    void* b = pool.VAlloc(32);
    void* c = pool.VAlloc(32);
    // This uses up the block, so that once a is freed it is the only free chunk and the next
    // request must split it.
    pool.VAlloc(4096 - 128);
    ASSERT_EQ(pool.VFree(a), 1);
    // Re-taking half of a appends its free second half at the array's end.
    EXPECT_EQ(pool.VAlloc(32), a);
    ASSERT_EQ(pool.VFree(b), 1);
    ASSERT_EQ(pool.VFree(c), 1);
    EXPECT_EQ(
        Layout(pool),
        (std::vector<Placed>{{0, 32, 1}, {64, 32, 0}, {96, 32, 0}, {128, 3968, 1}, {32, 32, 0}}));
    // b+c move behind the free half, which they continue in the block.
    pool.Defragment();
    // Joining b and c gives 64 bytes at 64, placed after the free 32 at offset 32. That chunk ends
    // where the joined one starts, so a further merge makes 96 bytes at 32.
    EXPECT_EQ(Layout(pool), (std::vector<Placed>{{0, 32, 1}, {128, 3968, 1}, {32, 96, 0}}));
}

TEST_P(PoolCarving, FreeOfANonStartChangesNothing) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    auto* a = static_cast<uint8_t*>(pool.VAlloc(64));
    pool.VAlloc(64);
    const auto before = Layout(pool);
    uint8_t outside = 0;
    // The tries are an address inside the chunk, its last byte, null and an address outside the
    // block. VFree accepts only a chunk's exact start.
    for (void* wrong : {static_cast<void*>(a + 16), static_cast<void*>(a + 63),
                        static_cast<void*>(nullptr), static_cast<void*>(&outside)}) {
        EXPECT_EQ(pool.VFree(wrong), 0);
        EXPECT_EQ(Layout(pool), before);
    }
    EXPECT_EQ(pool.VFree(a), 1);
    EXPECT_EQ(pool.Chunks()[0].used, 0);
}

TEST_P(PoolCarving, ResetLeavesOneFreeChunkAndTheBytes) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    auto* a = static_cast<uint8_t*>(pool.VAlloc(100));
    std::memset(a, 0x5C, 100);
    pool.VAlloc(200);
    pool.VFree(a);
    // Pointers handed out before a reset no longer own their memory: the next allocation starts at
    // the beginning of the block again, where the old one was.
    pool.ResetPool();
    EXPECT_EQ(Layout(pool), (std::vector<Placed>{{0, 4096, 0}}));
    EXPECT_EQ(pool.freeBytes, 4096u);
    // Pool memory is not cleared by a reset.
    auto* again = static_cast<uint8_t*>(pool.VAlloc(100));
    EXPECT_EQ(again, a);
    EXPECT_EQ(again[99], 0x5C);
}

TEST_P(PoolCarving, HandedOutCountStopsAtZero) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    void* all = pool.VAlloc(4096);
    pool.VFree(all);
    // The first allocation already brought freeBytes to 0 and VFree added nothing back. Taking
    // another 4096 would go below zero, so the count is held at 0.
    EXPECT_EQ(pool.VAlloc(4096), all);
    EXPECT_EQ(pool.freeBytes, 0u);
}

TEST_P(PoolCarving, FreeingThePoolReturnsItToTheHeap) {
    CVGlobal pool;
    ASSERT_EQ(GetParam().make(pool, 4096), 1);
    pool.VAlloc(64);
    // Set away from 1 so that the later check shows FreeMemoryPool putting the level back to 1.
    pool.messageLevel = 0;
    EXPECT_EQ(pool.FreeMemoryPool(), 1);
    EXPECT_FALSE(pool.HasBlock());
    EXPECT_TRUE(pool.Chunks().empty());
    EXPECT_EQ(pool.poolBytes, 0u);
    EXPECT_EQ(pool.pageCount, 0u);
    EXPECT_EQ(pool.heapBlock, nullptr);
    EXPECT_EQ(pool.messageLevel, 1);
    void* p = pool.VAlloc(64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.VFree(p), 1);
    // Freeing a pool that has no block succeeds too, so the call may be repeated.
    EXPECT_EQ(pool.FreeMemoryPool(), 1);
}

TEST(PoolMessages, NothingFitsShowsTheFailureBoxes) {
    struct Case {
        int16_t level;
        std::vector<std::string> captions;
    };
    // At level 1 two boxes with details come before the message for the user; at level 0 only that
    // message appears.
    const Case cases[] = {
        {1, {"CVGlobal::VAlloc", "CVGlobal::DumpChunks", "Korvan Studio Error Message #162"}},
        {0, {"Korvan Studio Error Message #162"}},
    };
    for (const auto& c : cases) {
        CVGlobal pool;
        ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
        // This leaves 96 bytes free, too few for the 208 that a request for 200 takes.
        pool.VAlloc(4000);
        pool.messageLevel = c.level;
        const auto before = Layout(pool);
        CapturedBoxes boxes;
        EXPECT_EQ(pool.VAlloc(200), nullptr);
        EXPECT_EQ(Layout(pool), before);
        ASSERT_EQ(boxes.boxes.size(), c.captions.size()) << c.level;
        for (size_t i = 0; i < c.captions.size(); ++i)
            EXPECT_EQ(boxes.boxes[i].caption, c.captions[i]) << c.level;
        EXPECT_EQ(boxes.boxes.back().text,
                  "Not enough physical memory to load this mix.\nQuit other applications and try "
                  "again. (VAlloc)");
        if (c.level == 1) {
            // The text names the size that was asked for, not the rounded 208.
            EXPECT_EQ(boxes.boxes[0].text, "VirtualAlloc Failed on 200 bytes.");
            EXPECT_EQ(boxes.boxes[1].text.substr(0, 13), "\nFirst Byte: ");
        }
    }
}

TEST(PoolMessages, DumpChunksListsStatisticsAndFreeChunks) {
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
    void* a = pool.VAlloc(64);
    pool.VAlloc(32);
    pool.VFree(a);
    auto hex = [](const void* p) { return FormatText("%lx", reinterpret_cast<unsigned long>(p)); };
    // Remaining is the sum of the free chunks, 64 + 4000 = 4064, and so includes the chunk given
    // back, unlike freeBytes. Address ranges are inclusive, and the used 32 bytes at offset 64 are
    // counted but not listed.
    const std::string expected =
        "Pool after load\nFirst Byte: " + hex(pool.base) +
        ", Pool Bytes: 4096, Remaining: 4064, Largest Unused: 4000, chunks: 3, unused: 2\n" +
        hex(pool.base) + "-" + hex(pool.base + 63) + "(64), " + hex(pool.base + 96) + "-" +
        hex(pool.base + 4095) + "(4000), ";

    CapturedBoxes boxes;
    pool.DumpChunks("Pool after load");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "CVGlobal::DumpChunks");
    EXPECT_EQ(boxes.boxes[0].text, expected);
}

TEST(PoolMessages, DumpChunksStopsOncePast450Characters) {
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(8192), 1);
    std::vector<void*> held;
    for (int i = 0; i < 100; ++i) held.push_back(pool.VAlloc(16));
    // Freeing every second chunk leaves 50 separate free chunks of 16 bytes, plus the rest of the
    // block, which is more than the text has room for.
    for (size_t i = 0; i < held.size(); i += 2) pool.VFree(held[i]);

    CapturedBoxes boxes;
    pool.DumpChunks("many");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string& text = boxes.boxes[0].text;
    EXPECT_GT(text.size(), 450u);
    // The last entry was added while the text was still at most 450 long.
    size_t lastEntry = text.rfind(", ", text.size() - 3);
    ASSERT_NE(lastEntry, std::string::npos);
    EXPECT_LE(lastEntry + 2, 450u);
    size_t entries = 0;
    for (size_t at = text.find('\n') + 1; (at = text.find("(16), ", at)) != std::string::npos; ++at)
        ++entries;
    EXPECT_GT(entries, 0u);
    // Fewer entries than free chunks proves that the list was cut short.
    EXPECT_LT(entries, pool.FreeChunkCount());
}

TEST(PoolMessages, HighLevelReportsLockAndFree) {
    CapturedBoxes boxes;
    {
        CVGlobal pool;
        pool.messageLevel = 2;
        ASSERT_EQ(pool.ReserveMemoryPool(8192), 1);
        pool.messageLevel = 2;  // kept until the pool is freed
        EXPECT_EQ(pool.FreeMemoryPool(), 1);
    }
    // Two boxes come from the reservation and one from the release. The count is taken after the
    // pool is destroyed, so it also shows that destroying a freed pool reports nothing more.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0].caption, "Page Lock Details");
    EXPECT_EQ(boxes.boxes[0].text.substr(0, 27), "hCVxD: 0, InBuffer:3,0; Ret");
    EXPECT_EQ(boxes.boxes[1].text, "Locked 8192 bytes.");
    EXPECT_EQ(boxes.boxes[2].text, "Freed 8192 bytes.");
}

TEST(PoolMessages, OrdinaryUseShowsNothing) {
    CapturedBoxes boxes;
    {
        CVGlobal pool;
        ASSERT_EQ(pool.ReserveMemoryPool(65536), 1);
        void* p = pool.VAlloc(1000);
        pool.VFree(p);
        pool.Defragment();
        pool.ResetPool();
    }
    // Checked after the scope closes, so the pool's destructor is covered as well.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(CurrentPool, ScopeSelectsAndRestoresThePool) {
    // Outside any scope the current pool is one without a block, so callers always have a pool and
    // get heap memory from it.
    CVGlobal* heapPool = GetCurrentPool();
    ASSERT_NE(heapPool, nullptr);
    EXPECT_FALSE(heapPool->HasBlock());

    CVGlobal outer, inner;
    ASSERT_EQ(outer.ReserveMemoryPool(4096), 1);
    ASSERT_EQ(inner.ReserveMemoryPool(4096), 1);
    {
        CCurrentPoolScope useOuter(&outer);
        EXPECT_EQ(GetCurrentPool(), &outer);
        EXPECT_EQ(VAllocCurrent(32), outer.base);
        {
            CCurrentPoolScope useInner(&inner);
            EXPECT_EQ(VAllocCurrent(32), inner.base);
        }
        EXPECT_EQ(GetCurrentPool(), &outer);
        // The outer pool continues at offset 32, right after its own first chunk; the allocation
        // made from the inner pool left it untouched.
        EXPECT_EQ(VAllocCurrent(32), outer.base + 32);
    }
    EXPECT_EQ(GetCurrentPool(), heapPool);
    // SetCurrentPool returns the pool that was current before. Null stands for the heap pool, so
    // the current pool never becomes null.
    EXPECT_EQ(SetCurrentPool(nullptr), heapPool);
    EXPECT_EQ(GetCurrentPool(), heapPool);
}

}  // namespace
}  // namespace korvan

namespace korvan {
namespace {

// Deriving from CPoolPlaced makes plain new and delete use the pools.
struct PlacedRecord : CPoolPlaced {
    uint64_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST(PoolPlaced, ObjectsAreCarvedFromTheCurrentPoolAndFreedIntoTheirOwn) {
    CVGlobal first, second;
    ASSERT_EQ(first.GAllocMemoryPool(4096), 1);
    ASSERT_EQ(second.GAllocMemoryPool(4096), 1);
    // Declared outside the scope because the object outlives the time its pool is current.
    PlacedRecord* a;
    {
        CCurrentPoolScope scope(&first);
        a = new PlacedRecord;
    }
    EXPECT_GE(reinterpret_cast<uint8_t*>(a), first.base);
    EXPECT_LT(reinterpret_cast<uint8_t*>(a), first.base + first.poolBytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(first.FreeChunkCount(), 1u);
    {
        CCurrentPoolScope scope(&second);  // another pool is current when it goes
        delete a;
    }
    // The freed object and the rest of the block are two free chunks, since freeing does not
    // merge. The second pool still has its single untouched chunk, so delete returned the memory
    // to the pool it came from.
    EXPECT_EQ(first.FreeChunkCount(), 2u);
    EXPECT_EQ(second.FreeChunkCount(), 1u);
}

TEST(PoolPlaced, FullPoolThrowsOutOfMemory) {
    // A failed pool allocation shows message boxes, which have to be captured here too.
    test::CapturedBoxes boxes;
    CVGlobal tiny;
    // The record's values alone fill 64 bytes, so what pool placement adds per object takes the
    // request past the end of this block.
    ASSERT_EQ(tiny.GAllocMemoryPool(64), 1);
    CCurrentPoolScope scope(&tiny);
    // A failed allocation surfaces as an exception, so code using new on such types gets no null
    // pointer to test.
    EXPECT_THROW(new PlacedRecord, CMemoryException);
}

}  // namespace
}  // namespace korvan
