// Every block of the runtime library comes from here, zero-filled, one allocation at a time.

#include "runtime/Memory.h"

#include "runtime/Lock.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Created on first use and never destroyed: an allocation made while the process is exiting
// (a worker thread still running, a static being torn down) must still find its lock.
CLock& AllocationLock()
{
    static CLock* const lock = new CLock;
    return *lock;
}

} // namespace

void* AllocZeroed(std::size_t size)
{
    void* block;
    {
        CLockGuard guard(AllocationLock());
        block = std::calloc(size == 0 ? 1 : size, 1);
    }
    if (block == nullptr) {
        // No caller has a path for a missing block; ending here beats writing through null.
        std::fputs("memora: out of memory\n", stderr);
        std::abort();
    }
    return block;
}

void FreeBlock(void* block)
{
    std::free(block);
}
