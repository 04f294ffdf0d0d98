// Test helper: the bytes a program has in use on the heap, from whichever
// allocator the build has, to see whether repeated calls keep memory.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator statistics (declared here: GCC ships no header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
inline size_t heap_in_use() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include <malloc.h>
// Freed blocks kept in glibc's per-thread cache still count as in use, so a
// comparison is only meaningful after a first call has filled that cache.
inline size_t heap_in_use() { return mallinfo2().uordblks; }
#endif
