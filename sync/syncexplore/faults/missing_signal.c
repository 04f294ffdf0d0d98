/* A waiter waits for a flag that a setter raises, but the setter does not
 * signal: a waiter that was already asleep sleeps for ever. Built with FIXED,
 * the setter signals. */
#include <pthread.h>

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t raised = PTHREAD_COND_INITIALIZER;
static int flag; /* guarded by mutex */

static void *waiter(void *arg) {
  pthread_mutex_lock(&mutex);
  while (!flag) pthread_cond_wait(&raised, &mutex);
  pthread_mutex_unlock(&mutex);
  return arg;
}

static void *setter(void *arg) {
  pthread_mutex_lock(&mutex);
  flag = 1;
#ifdef FIXED
  pthread_cond_signal(&raised);
#endif
  pthread_mutex_unlock(&mutex);
  return arg;
}

int main(void) {
  pthread_t w, s;
  pthread_create(&w, NULL, waiter, NULL);
  pthread_create(&s, NULL, setter, NULL);
  pthread_join(w, NULL);
  pthread_join(s, NULL);
  return 0;
}
