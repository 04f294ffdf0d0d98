// Bubble passes and the qsort comparison.
#include "selection.h"

void swap(int* a, int* b) {
  const int t = *a;
  *a = *b;
  *b = t;
}

void bubble_sort(int* values, int* counters, int n, int k) {
  if (k <= 0) return;
  for (int p = 0; p < k; ++p) {
    // n - 2 - p in 64 bits: n and p may both be near the int limits.
    const long long last = static_cast<long long>(n) - 2 - p;
    if (last < 0) break;  // this pass and every later one visit nothing
    for (int j = 0; j <= last; ++j) {
      ++counters[j];
      if (values[j] > values[j + 1]) swap(&values[j], &values[j + 1]);
    }
  }
}

int cmpfunc(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}
