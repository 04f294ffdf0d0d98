/* Preloaded into a program under test: makes one pthread_create of the run
 * fail. CREATE_FAULT_AT=N picks the N-th call (counting from 1) and
 * CREATE_FAULT_ERRNO=E the error number it returns; with CREATE_FAULT_ALL set
 * to 1 every call from the N-th on fails. Without CREATE_FAULT_AT it only
 * passes calls through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

static atomic_long calls;
static create_fn real_create;

/* Resolved once, before any thread exists. */
__attribute__((constructor)) static void resolve(void) {
  void *sym = dlsym(RTLD_NEXT, "pthread_create");
  memcpy(&real_create, &sym, sizeof sym); /* ISO C has no object-to-function cast */
}

static long env_long(const char *name, long fallback) {
  const char *text = getenv(name);
  return text != NULL && *text != '\0' ? strtol(text, NULL, 10) : fallback;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                   void *arg) {
  long at = env_long("CREATE_FAULT_AT", 0);
  long n = atomic_fetch_add(&calls, 1) + 1;
  if (at > 0 && (n == at || (n > at && env_long("CREATE_FAULT_ALL", 0) == 1)))
    return (int)env_long("CREATE_FAULT_ERRNO", 11);
  return real_create(thread, attr, start, arg);
}
