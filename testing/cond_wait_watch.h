// A watch on every pthread_cond_wait of a monitor under test: the library
// cond_wait_watch wraps pthread_cond_wait at link time (-Wl,--wrap, which
// linking it adds), and calls the two hooks a test installs around each
// wait, with the monitor's mutex held. A test counts the threads blocked on
// each condition this way, or holds a woken thread before it tests its
// condition again, and so reaches known states without sleeping.
#pragma once

#include <pthread.h>

namespace testsupport {

struct CondWaitWatch {
  // With `m` held, before the calling thread blocks on `cond`.
  void (*before)(pthread_cond_t* cond, pthread_mutex_t* m) = nullptr;
  // With `m` held, once the wait has returned and before the caller goes on.
  void (*after)(pthread_cond_t* cond, pthread_mutex_t* m) = nullptr;
};

// Installs `watch` for every wait from now on; call it before any thread of
// the test waits.
void watchCondWaits(CondWaitWatch watch);

// The real pthread_cond_wait, for waits of the hooks themselves.
int realCondWait(pthread_cond_t* cond, pthread_mutex_t* m);

}  // namespace testsupport
