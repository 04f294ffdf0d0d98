/* The scheduler's models of the thread calls, one scenario per argument;
 * each asserts what POSIX promises of the calls it makes, so that a model
 * that breaks a promise fails an exploration. */
#include <assert.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
static pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
static sem_t sem;
static int readers, writers; /* guarded by mutex */
static atomic_int flag;

static struct timespec soon(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec += 1;
  return t;
}

/* Readers share the rwlock; a writer has it alone. */
static void *reader(void *arg) {
  pthread_rwlock_rdlock(&rwlock);
  pthread_mutex_lock(&mutex);
  readers++;
  assert(writers == 0);
  pthread_mutex_unlock(&mutex);
  pthread_mutex_lock(&mutex);
  readers--;
  pthread_mutex_unlock(&mutex);
  pthread_rwlock_unlock(&rwlock);
  return arg;
}

static void *writer(void *arg) {
  pthread_rwlock_wrlock(&rwlock);
  pthread_mutex_lock(&mutex);
  writers++;
  assert(writers == 1 && readers == 0);
  pthread_mutex_unlock(&mutex);
  pthread_mutex_lock(&mutex);
  writers--;
  pthread_mutex_unlock(&mutex);
  pthread_rwlock_unlock(&rwlock);
  return arg;
}

/* Posts twice; the main thread waits twice, and never finds more. */
static void *poster(void *arg) {
  sem_post(&sem);
  sem_post(&sem);
  return arg;
}

/* Raises the flag after a sleep, for a main thread that waits by yielding. */
static void *raiser(void *arg) {
  usleep(1000);
  atomic_store(&flag, 1);
  return arg;
}

static void *yielder(void *arg) {
  for (;;) sched_yield();
  return arg;
}

static void *idle(void *arg) { return arg; }

static void run(void *(*start)(void *), int count) {
  pthread_t t[64];
  for (int i = 0; i < count; i++) pthread_create(&t[i], NULL, start, NULL);
  for (int i = 0; i < count; i++) pthread_join(t[i], NULL);
}

int main(int argc, char **argv) {
  const char *scenario = argc > 1 ? argv[1] : "";
  if (strcmp(scenario, "rwlock") == 0) {
    pthread_t r1, r2, w;
    pthread_create(&r1, NULL, reader, NULL);
    pthread_create(&w, NULL, writer, NULL);
    pthread_create(&r2, NULL, reader, NULL);
    pthread_join(r1, NULL);
    pthread_join(w, NULL);
    pthread_join(r2, NULL);
    assert(pthread_rwlock_trywrlock(&rwlock) == 0);
    assert(pthread_rwlock_tryrdlock(&rwlock) == EBUSY);
    pthread_rwlock_unlock(&rwlock);
  } else if (strcmp(scenario, "semaphore") == 0) {
    sem_init(&sem, 0, 0);
    assert(sem_trywait(&sem) == -1 && errno == EAGAIN);
    pthread_t p;
    pthread_create(&p, NULL, poster, NULL);
    sem_wait(&sem);
    sem_wait(&sem);
    int value = -1;
    sem_getvalue(&sem, &value);
    assert(value == 0);
    pthread_join(p, NULL);
  } else if (strcmp(scenario, "timed") == 0) {
    /* Nobody signals, posts or unlocks: each timed call times out. */
    struct timespec t = soon();
    pthread_mutex_lock(&mutex);
    assert(pthread_cond_timedwait(&cond, &mutex, &t) == ETIMEDOUT);
    pthread_mutex_unlock(&mutex);
    sem_init(&sem, 0, 0);
    assert(sem_timedwait(&sem, &t) == -1 && errno == ETIMEDOUT);
    printf("timed out\n");
  } else if (strcmp(scenario, "types") == 0) {
    pthread_mutexattr_t attr;
    pthread_mutex_t recursive, checked;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&recursive, &attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&checked, &attr);
    assert(pthread_mutex_lock(&recursive) == 0 && pthread_mutex_lock(&recursive) == 0);
    assert(pthread_mutex_unlock(&recursive) == 0 && pthread_mutex_unlock(&recursive) == 0);
    assert(pthread_mutex_lock(&checked) == 0 && pthread_mutex_lock(&checked) == EDEADLK);
    assert(pthread_mutex_unlock(&checked) == 0 && pthread_mutex_unlock(&checked) == EPERM);
    assert(pthread_mutex_trylock(&mutex) == 0 && pthread_mutex_trylock(&mutex) == EBUSY);
    pthread_mutex_unlock(&mutex);
  } else if (strcmp(scenario, "yield") == 0) {
    pthread_t r;
    pthread_create(&r, NULL, raiser, NULL);
    while (!atomic_load(&flag)) sched_yield();
    pthread_join(r, NULL);
  } else if (strcmp(scenario, "forever") == 0) {
    run(yielder, 1);
  } else if (strcmp(scenario, "many") == 0) {
    run(idle, 64); /* 65 with the main thread */
  } else if (strcmp(scenario, "relock") == 0) {
    pthread_mutex_lock(&mutex);
    pthread_mutex_lock(&mutex);
  } else {
    fprintf(stderr, "usage: primitives rwlock|semaphore|timed|types|yield|forever|many|relock\n");
    return 2;
  }
  return 0;
}
