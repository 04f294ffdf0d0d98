// The work of heapselect's first two methods: partial bubble passes and the
// comparison that qsort sorts with.
#pragma once

// Exchanges *a and *b.
void swap(int* a, int* b);

// Makes k passes of bubble sort over values[0 .. n - 1]. Pass p (from 0)
// visits j = 0 .. n - 2 - p, adds 1 to counters[j], and exchanges values[j]
// and values[j + 1] when the first is strictly greater. After k <= n passes
// the k largest values stand at n - k .. n - 1 in increasing order; equal
// values are never exchanged. counters must hold n ints set to 0 by the
// caller; with k <= 0 nothing happens. Passes beyond n - 1 visit nothing.
void bubble_sort(int* values, int* counters, int n, int k);

// qsort comparison of two ints: negative, zero or positive as *a is less
// than, equal to or greater than *b, for every pair (it does not subtract).
int cmpfunc(const void* a, const void* b);
