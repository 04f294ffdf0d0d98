/* A semaphore meant to let one thread at a time into a room starts at 2, so
 * a second thread walks in while the first one is inside. Built with FIXED,
 * it starts at 1. */
#include <assert.h>
#include <pthread.h>
#include <semaphore.h>

#ifdef FIXED
#define ROOM 1
#else
#define ROOM 2
#endif

static sem_t room;
static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static int inside; /* guarded by mutex */

static void *visit(void *arg) {
  sem_wait(&room);
  pthread_mutex_lock(&mutex);
  inside++;
  assert(inside == 1);
  pthread_mutex_unlock(&mutex);
  pthread_mutex_lock(&mutex);
  inside--;
  pthread_mutex_unlock(&mutex);
  sem_post(&room);
  return arg;
}

int main(void) {
  pthread_t t1, t2;
  sem_init(&room, 0, ROOM);
  pthread_create(&t1, NULL, visit, NULL);
  pthread_create(&t2, NULL, visit, NULL);
  pthread_join(t1, NULL);
  pthread_join(t2, NULL);
  sem_destroy(&room);
  return 0;
}
