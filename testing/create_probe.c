/* Starts and joins as many threads as its argument says, printing the result
 * of each pthread_create: the subject of the fault library's own test. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static void *idle(void *arg) { return arg; }

int main(int argc, char **argv) {
  int count = argc > 1 ? atoi(argv[1]) : 0;
  for (int i = 0; i < count; i++) {
    pthread_t thread;
    int rc = pthread_create(&thread, NULL, idle, NULL);
    printf("%d ", rc);
    if (rc == 0) pthread_join(thread, NULL);
  }
  printf("\n");
  return 0;
}
