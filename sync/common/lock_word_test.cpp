// The lock-word look: the path of the build takes a free mutex and leaves a
// taken one, and on glibc the look and the plain try answer alike.
#include "lock_word.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace {

// Whether `try_` takes `m`, tried from another thread (a normal mutex held
// by the caller would let nothing be learnt from the caller itself).
bool takenElsewhere(pthread_mutex_t* m, bool (*try_)(pthread_mutex_t*)) {
  bool taken = false;
  std::thread other([&] {
    taken = try_(m);
    if (taken) pthread_mutex_unlock(m);
  });
  other.join();
  return taken;
}

TEST(LockWord, AFreeMutexIsTakenAndAHeldOneIsNot) {
  using Try = bool (*)(pthread_mutex_t*);
  const struct {
    const char* name;
    Try try_;
  } kPaths[] = {
    {"the build's path", lockword::tryIfFree},
    {"the portable path", lockword::tryIfFreePortable},
#if defined(__GLIBC__)
    {"the glibc path", lockword::tryIfFreeGlibc},
#endif
  };
  for (const auto& p : kPaths) {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    ASSERT_TRUE(p.try_(&m)) << p.name << ": free";
    EXPECT_FALSE(takenElsewhere(&m, p.try_)) << p.name << ": held";
    pthread_mutex_unlock(&m);
    EXPECT_TRUE(takenElsewhere(&m, p.try_)) << p.name << ": free again";
  }
}

}  // namespace
