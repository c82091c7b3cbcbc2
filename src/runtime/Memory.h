#pragma once
// The one allocation routine of the runtime library: every block comes zero-filled, taken under
// the process-wide allocation lock. Release is a plain free without the lock.

#include <cstddef>

// Returns a zero-filled block of `size` bytes (at least one byte is allocated for size 0).
// Out of memory ends the process: the library has no error path for it.
void* AllocZeroed(std::size_t size);
void FreeBlock(void* block);
