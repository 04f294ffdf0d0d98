/* Preloaded into a program under test: makes one pthread_create or one
 * pthread_join of the run fail. CREATE_FAULT_AT=N picks the N-th creation
 * (counting from 1) and CREATE_FAULT_ERRNO=E the error number it returns; with
 * CREATE_FAULT_ALL set to 1 every creation from the N-th on fails.
 * JOIN_FAULT_AT, JOIN_FAULT_ERRNO and JOIN_FAULT_ALL do the same for joins; a failed join
 * leaves its thread running and unjoined. Without these variables calls pass
 * through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
typedef int (*join_fn)(pthread_t, void **);

static atomic_long creations;
static atomic_long joins;
static create_fn real_create;
static join_fn real_join;

/* Resolved once, before any thread exists. */
__attribute__((constructor)) static void resolve(void) {
  void *sym = dlsym(RTLD_NEXT, "pthread_create");
  memcpy(&real_create, &sym, sizeof sym); /* ISO C has no object-to-function cast */
  sym = dlsym(RTLD_NEXT, "pthread_join");
  memcpy(&real_join, &sym, sizeof sym);
}

static long env_long(const char *name, long fallback) {
  const char *text = getenv(name);
  return text != NULL && *text != '\0' ? strtol(text, NULL, 10) : fallback;
}

/* Whether call number n (from 1) is one to fail, for the variables of prefix. */
static int must_fail(long n, const char *at_name, const char *all_name) {
  long at = env_long(at_name, 0);
  return at > 0 && (n == at || (n > at && env_long(all_name, 0) == 1));
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                   void *arg) {
  if (must_fail(atomic_fetch_add(&creations, 1) + 1, "CREATE_FAULT_AT", "CREATE_FAULT_ALL"))
    return (int)env_long("CREATE_FAULT_ERRNO", 11);
  return real_create(thread, attr, start, arg);
}

int pthread_join(pthread_t thread, void **value) {
  if (must_fail(atomic_fetch_add(&joins, 1) + 1, "JOIN_FAULT_AT", "JOIN_FAULT_ALL"))
    return (int)env_long("JOIN_FAULT_ERRNO", 22);
  return real_join(thread, value);
}
