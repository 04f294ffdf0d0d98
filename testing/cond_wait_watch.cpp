// The pthread_cond_wait wrapper behind cond_wait_watch.h.
#include "cond_wait_watch.h"

extern "C" int __real_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* m);

namespace {

// Set before the test's threads start; read-only while they wait.
testsupport::CondWaitWatch installed;

}  // namespace

namespace testsupport {

void watchCondWaits(CondWaitWatch watch) { installed = watch; }

int realCondWait(pthread_cond_t* cond, pthread_mutex_t* m) {
  return __real_pthread_cond_wait(cond, m);
}

}  // namespace testsupport

extern "C" int __wrap_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* m) {
  if (installed.before != nullptr) installed.before(cond, m);
  const int rc = __real_pthread_cond_wait(cond, m);
  if (installed.after != nullptr) installed.after(cond, m);
  return rc;
}
