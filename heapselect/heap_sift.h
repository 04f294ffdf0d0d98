// The sifts behind the heap's routines, kept apart from them so that
// heap.cpp reads as the routines' steps. They move a hole instead of
// swapping: the sinking element is held aside, each larger child moves up
// into the hole, and the element is stored once where it stops. Every
// result is that of the exchange-based sift with strict comparisons. Inline:
// included by heap.cpp only, where they are the whole cost of the heap.
#pragma once

#include <algorithm>

namespace heapsift {

// Places x, taken from position i, in the subtree of i: the larger child
// (the left one on a tie) moves up while it is strictly greater than x.
// Requires 1 <= i <= size and heap order below i.
inline void sift_down(int* a, int size, int i, int x) {
  // While both children exist (2i + 1 <= size) the larger one is chosen
  // without a branch; the one parent with a left child only comes last.
  const int last_full = (size - 1) / 2;
  while (i <= last_full) {
    int c = 2 * i;
    c += a[c + 1] > a[c];
    if (a[c] <= x) break;
    a[i] = a[c];
    i = c;
  }
  if (i <= last_full) {
    a[i] = x;
    return;
  }
  if ((size & 1) == 0 && i == size / 2 && a[size] > x) {
    a[i] = a[size];
    i = size;
  }
  a[i] = x;
}

// The same placement for an x that comes from the bottom of the heap, as in
// removeMax, where it nearly always sinks back to the bottom: the hole goes
// down the path of larger children to a leaf, then x climbs back up while
// the element above it is no greater. Since that path is non-increasing,
// x ends where sift_down would have stopped it.
inline void sift_from_root(int* a, int size, int x) {
  const int last_full = (size - 1) / 2;
  int i = 1;
  while (i <= last_full) {
    int c = 2 * i;
    c += a[c + 1] > a[c];
    a[i] = a[c];
    i = c;
  }
  if ((size & 1) == 0 && i == size / 2) {
    a[i] = a[size];
    i = size;
  }
  while (i > 1 && a[i / 2] <= x) {
    a[i] = a[i / 2];
    i /= 2;
  }
  a[i] = x;
}

// sift_down for a parent i whose two children are leaves -- half of all the
// sifts of a build: one compare-and-move, with no branch on the data.
inline void sift_above_leaves(int* a, int i) {
  const int x = a[i];
  const int c = 2 * i + (a[2 * i + 1] > a[2 * i]);
  const int child = a[c];
  const bool up = child > x;
  a[i] = up ? child : x;
  a[c] = up ? x : child;
}

// Builds the subtree of position i: every position is sifted after the
// subtrees of its children, which is all that the result depends on, so the
// array ends as after the plain loop from size / 2 down to 1. The order is
// depth first, for the cache: the sifts of a subtree of kCacheLevels levels
// (16 KiB of elements) run together, level by level, instead of being spread
// over passes across the whole array.
constexpr int kCacheLevels = 12;

inline void build_subtree(int* a, int size, int i) {
  if ((static_cast<long long>(i) << kCacheLevels) > size) {
    // No descendant lies kCacheLevels levels below i.
    const long long last_parent = size / 2;
    const long long last_full = (size - 1) / 2;  // the last parent of two children
    for (int d = kCacheLevels - 1; d >= 0; --d) {
      const long long first = static_cast<long long>(i) << d;
      const long long last = std::min(((static_cast<long long>(i) + 1) << d) - 1, last_parent);
      for (long long j = last; j >= first; --j) {
        if (2 * j > last_parent && j <= last_full) {
          sift_above_leaves(a, static_cast<int>(j));
        } else {
          sift_down(a, size, static_cast<int>(j), a[j]);
        }
      }
    }
    return;
  }
  build_subtree(a, size, 2 * i);
  build_subtree(a, size, 2 * i + 1);
  sift_down(a, size, i, a[i]);
}

}  // namespace heapsift
