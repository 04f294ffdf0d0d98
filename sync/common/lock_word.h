// A look at a mutex's lock word without taking the lock: glibc keeps it in
// the private field __data.__lock, 0 while the mutex is free. Reading it
// shares its cache line with the holder, where a try takes the line for
// itself, so a thread that watches a taken lock tries only one that looks
// free. Elsewhere, or when the build asks for the portable path
// (PORTABLE_PLATFORM), every try is a plain trylock: the same answers, at the
// price of moving the line on every look.
#pragma once

#include <pthread.h>

#include <atomic>

namespace lockword {

// Takes `m` when it is free, with no look at its inside. Never blocks.
inline bool tryIfFreePortable(pthread_mutex_t* m) { return pthread_mutex_trylock(m) == 0; }

#if defined(__GLIBC__)
// Takes `m` when it is free: a trylock made only when the word says free.
// Never blocks.
inline bool tryIfFreeGlibc(pthread_mutex_t* m) {
  return std::atomic_ref<int>(m->__data.__lock).load(std::memory_order_relaxed) == 0 &&
         pthread_mutex_trylock(m) == 0;
}
#endif

// The path of this build.
#if defined(__GLIBC__) && !defined(PORTABLE_PLATFORM)
constexpr bool kPeeks = true;
inline bool tryIfFree(pthread_mutex_t* m) { return tryIfFreeGlibc(m); }
#else
constexpr bool kPeeks = false;
inline bool tryIfFree(pthread_mutex_t* m) { return tryIfFreePortable(m); }
#endif

}  // namespace lockword
