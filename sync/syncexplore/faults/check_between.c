/* A transfer moves 10 from one account to the other in two critical
 * sections; an auditor that checks the total between them finds 90 and
 * reports it with status 1. Built with FIXED, the transfer is one critical
 * section. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static int from = 100, to; /* guarded by mutex */

static void *transfer(void *arg) {
  pthread_mutex_lock(&mutex);
  from -= 10;
#ifndef FIXED
  pthread_mutex_unlock(&mutex);
  pthread_mutex_lock(&mutex);
#endif
  to += 10;
  pthread_mutex_unlock(&mutex);
  return arg;
}

static void *audit(void *arg) {
  pthread_mutex_lock(&mutex);
  int total = from + to;
  pthread_mutex_unlock(&mutex);
  if (total != 100) {
    printf("total %d\n", total);
    exit(1);
  }
  return arg;
}

int main(void) {
  pthread_t t, a;
  pthread_create(&t, NULL, transfer, NULL);
  pthread_create(&a, NULL, audit, NULL);
  pthread_join(t, NULL);
  pthread_join(a, NULL);
  return 0;
}
