// Placeholder: heap-only pool until the locked pool is built.
#include "platform/v_global.h"

#include <cstdlib>

namespace korvan {

CVGlobal::CVGlobal() { Initialise(); }
CVGlobal::~CVGlobal() { FreeMemoryPool(); }
void CVGlobal::Initialise() {}
int CVGlobal::ReserveMemoryPool(uint32_t) { return 1; }
int CVGlobal::GAllocMemoryPool(uint32_t) { return 1; }
void* CVGlobal::VAlloc(uint32_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
int CVGlobal::VFree(void* address) {
    std::free(address);
    return 1;
}
void CVGlobal::ResetPool() {}
void CVGlobal::Defragment() {}
int CVGlobal::FreeMemoryPool() { return 1; }
void CVGlobal::DumpChunks(const std::string&) {}
uint32_t CVGlobal::TotalFree() const { return 0; }
uint32_t CVGlobal::FreeChunkCount() const { return 0; }
uint32_t CVGlobal::LargestFree() const { return 0; }

namespace {
CVGlobal& HeapPool() {
    static CVGlobal pool;
    return pool;
}
CVGlobal* currentPool = nullptr;
}  // namespace

CVGlobal* GetCurrentPool() { return currentPool ? currentPool : &HeapPool(); }
CVGlobal* SetCurrentPool(CVGlobal* pool) {
    CVGlobal* old = GetCurrentPool();
    currentPool = pool;
    return old;
}

}  // namespace korvan
