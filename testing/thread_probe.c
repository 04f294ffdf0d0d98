/* Starts and joins as many threads as its argument says, printing the result
 * of each pthread_create and pthread_join as "create:join " ("-" for a join
 * not tried): the subject of the fault library's own test. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static void *idle(void *arg) { return arg; }

int main(int argc, char **argv) {
  int count = argc > 1 ? atoi(argv[1]) : 0;
  for (int i = 0; i < count; i++) {
    pthread_t thread;
    int rc = pthread_create(&thread, NULL, idle, NULL);
    if (rc != 0) {
      printf("%d:- ", rc);
      continue;
    }
    int jrc = pthread_join(thread, NULL);
    printf("%d:%d ", rc, jrc);
    /* A join the fault library failed left the thread joinable. */
    if (jrc != 0) pthread_join(thread, NULL);
  }
  printf("\n");
  return 0;
}
