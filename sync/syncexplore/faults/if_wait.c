/* A one-slot buffer: a producer puts two items, two consumers take one each.
 * The consumers test the slot with `if` around their wait: one woken for an
 * item that the other took meanwhile takes from the empty slot, and the
 * assertion fails. Built with FIXED, the test is a `while`. */
#include <assert.h>
#include <pthread.h>
#include <stdio.h>

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t notEmpty = PTHREAD_COND_INITIALIZER;
static pthread_cond_t notFull = PTHREAD_COND_INITIALIZER;
static int full; /* guarded by mutex: 1 while the slot holds an item */

static void *producer(void *arg) {
  for (int i = 0; i < 2; i++) {
    pthread_mutex_lock(&mutex);
    while (full) pthread_cond_wait(&notFull, &mutex);
    full = 1;
    printf("put %d\n", i);
    pthread_cond_signal(&notEmpty);
    pthread_mutex_unlock(&mutex);
  }
  return arg;
}

static void *consumer(void *arg) {
  pthread_mutex_lock(&mutex);
#ifdef FIXED
  while (!full) pthread_cond_wait(&notEmpty, &mutex);
#else
  if (!full) pthread_cond_wait(&notEmpty, &mutex);
#endif
  assert(full);
  full = 0;
  printf("took %s\n", (const char *)arg);
  pthread_cond_signal(&notFull);
  pthread_mutex_unlock(&mutex);
  return NULL;
}

int main(void) {
  pthread_t p, c1, c2;
  pthread_create(&p, NULL, producer, NULL);
  pthread_create(&c1, NULL, consumer, "c1");
  pthread_create(&c2, NULL, consumer, "c2");
  pthread_join(p, NULL);
  pthread_join(c1, NULL);
  pthread_join(c2, NULL);
  return 0;
}
