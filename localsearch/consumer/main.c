/* Calls the installed local search module from C: the objective of a small
   problem, then a tabu search whose trace and result it prints. */
#include <localsearch/localsearch.h>
#include <localsearch/tabu_queue.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  int r0[3] = {1, 0, 0}, r1[3] = {0, 2, 0}, r2[3] = {0, 0, 3};
  int* rows[3] = {r0, r1, r2};
  probleme p = {3, 0, rows};
  int ones[3] = {1, 1, 1};
  printf("F(1 1 1) = %d\n", resolveF(p, ones));

  int* best = tabou(p, 0, 2);
  printf("best: %d %d %d\n", best[0], best[1], best[2]);
  free(best);

  Queue* q = initQueue(3);
  push(q, malloc(3 * sizeof(int)));
  printf("count: %d\n", q->count);
  return 0;
}
