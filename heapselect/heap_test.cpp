// The heap against worked examples and against a plain exchange-based
// sift-down with strict comparisons, which it must match position for
// position.
#include "heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture.h"

namespace {

// Position 0 holds a sentinel that no routine may touch.
constexpr int kSentinel = -777;

std::vector<int> one_based(const std::vector<int>& values) {
  std::vector<int> a{kSentinel};
  a.insert(a.end(), values.begin(), values.end());
  return a;
}

Heap heap_over(std::vector<int>& a) { return Heap{0, static_cast<int>(a.size()) - 1, a.data()}; }

// The exchange-based sift-down, step by step as the heap is defined.
void reference_percolate(std::vector<int>& a, int size, int i) {
  for (;;) {
    const int l = 2 * i, r = 2 * i + 1;
    int largest = i;
    if (l <= size && a[l] > a[i]) largest = l;
    if (r <= size && a[r] > a[largest]) largest = r;
    if (largest == i) return;
    std::swap(a[i], a[largest]);
    i = largest;
  }
}

void reference_build(std::vector<int>& a, int length) {
  for (int i = length / 2; i >= 1; --i) reference_percolate(a, length, i);
}

int reference_remove(std::vector<int>& a, int& size) {
  const int top = a[1];
  a[1] = a[size];
  --size;
  reference_percolate(a, size, 1);
  return top;
}

TEST(Heap, BuildAndRemoveTheWorkedExample) {
  std::vector<int> a = one_based({3, 8, 1, 6, 8, 2, 9, 5});
  Heap h = heap_over(a);
  buildHeap(&h);
  EXPECT_EQ(h.size, 8);
  EXPECT_EQ(a, one_based({9, 8, 3, 6, 8, 2, 1, 5}));
  std::vector<int> removed;
  while (h.size > 0) removed.push_back(removeMax(&h));
  EXPECT_EQ(removed, (std::vector<int>{9, 8, 8, 6, 5, 3, 2, 1}));
  EXPECT_EQ(h.length, 8);
  EXPECT_EQ(a[0], kSentinel);
}

TEST(Heap, BuildFollowsTheTieBreaks) {
  const struct {
    const char* name;
    std::vector<int> values, built;
  } kCases[] = {
      {"equal children: the left one moves up", {1, 5, 5}, {5, 1, 5}},
      {"a child equal to its parent does not move", {5, 5, 3}, {5, 5, 3}},
      {"equal to both children", {4, 4, 4, 4}, {4, 4, 4, 4}},
      {"stops above an equal grandchild", {5, 6, 2, 5, 1}, {6, 5, 2, 5, 1}},
      {"one left child only", {1, 2}, {2, 1}},
      {"length 1", {7}, {7}},
      {"length 0", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> a = one_based(c.values);
    Heap h = heap_over(a);
    buildHeap(&h);
    EXPECT_EQ(h.size, static_cast<int>(c.values.size()));
    EXPECT_EQ(a, one_based(c.built));
  }
}

TEST(Heap, RemovalLeavesTheMovedElementBehind) {
  const struct {
    const char* name;
    std::vector<int> heap;
    int top;
    std::vector<int> after;  // positions 1 to the old size
  } kCases[] = {
      {"three elements", {9, 4, 7}, 9, {7, 4, 7}},
      {"one element", {5}, 5, {5}},
      {"two elements", {5, 3}, 5, {3, 3}},
      {"the last element sinks to the one left child", {9, 8, 3, 6, 2}, 9, {8, 6, 3, 2, 2}},
      {"an equal child stops it", {9, 4, 7, 1, 2, 7, 7}, 9, {7, 4, 7, 1, 2, 7, 7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> a = one_based(c.heap);
    Heap h{static_cast<int>(c.heap.size()), static_cast<int>(c.heap.size()), a.data()};
    EXPECT_EQ(removeMax(&h), c.top);
    EXPECT_EQ(h.size, static_cast<int>(c.heap.size()) - 1);
    EXPECT_EQ(a, one_based(c.after));
  }
}

TEST(Heap, PercolateDownOutsideTheInnerPositionsChangesNothing) {
  const std::vector<int> start = one_based({1, 9, 8, 7, 6});
  for (int i : {-3, 0, 3, 4, 5}) {  // below 1, leaves, the last position
    SCOPED_TRACE("position " + std::to_string(i));
    std::vector<int> a = start;
    Heap h{5, 5, a.data()};
    percolateDown(&h, i);
    EXPECT_EQ(a, start);
  }
  std::vector<int> a = start;
  Heap h{1, 5, a.data()};  // only the root is in the heap: its children are not
  percolateDown(&h, 1);
  EXPECT_EQ(a, start);
  h.size = 5;
  percolateDown(&h, 1);
  EXPECT_EQ(a, one_based({9, 7, 8, 1, 6}));
}

TEST(Heap, MatchesTheExchangeSiftOnRandomArrays) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    const int length = static_cast<int>(rng() % 300);
    const int spread =
        round % 3 == 0 ? 4 : (round % 3 == 1 ? 100 : 1 << 30);  // many duplicates first
    std::vector<int> values(static_cast<size_t>(length));
    for (int& v : values) v = static_cast<int>(rng() % static_cast<unsigned>(spread)) - spread / 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", length " + std::to_string(length));

    std::vector<int> a = one_based(values), expected = a;
    Heap h = heap_over(a);
    buildHeap(&h);
    reference_build(expected, length);
    ASSERT_EQ(a, expected);

    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    const int k = length == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(length)) + 1;
    int reference_size = length;
    for (int i = 0; i < k; ++i) {
      ASSERT_EQ(removeMax(&h), sorted[static_cast<size_t>(i)]) << "removal " << i;
      reference_remove(expected, reference_size);
      ASSERT_EQ(h.size, reference_size);
      ASSERT_EQ(a, expected) << "after removal " << i;
    }
  }
}

TEST(Heap, MatchesTheExchangeSiftOnLargeArrays) {
  // Large enough for buildHeap to split the work into subtrees.
  std::mt19937 rng(31);
  for (int length : {4095, 4096, 8191, 70001, 262144}) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::vector<int> values(static_cast<size_t>(length));
    for (int& v : values) v = static_cast<int>(rng() % 1000);
    std::vector<int> a = one_based(values), expected = a;
    Heap h = heap_over(a);
    buildHeap(&h);
    reference_build(expected, length);
    ASSERT_EQ(a, expected);
    int reference_size = length;
    for (int i = 0; i < 50; ++i) {
      reference_remove(expected, reference_size);
      removeMax(&h);
    }
    EXPECT_EQ(a, expected);
  }
}

TEST(Heap, PrintsTheHeapAndRelatives) {
  std::vector<int> a = one_based({9, 8, 3, 6});
  Heap h{4, 4, a.data()};
  Heap three{3, 4, a.data()};
  Heap empty{0, 4, a.data()};
  const struct {
    const char* name;
    std::function<void()> print;
    const char* expected;
  } kCases[] = {
      {"heap of three", [&] { printHeap(&three); }, "\n**** AFFICHAGE HEAP ****\n9 8 3 \n"},
      {"empty heap", [&] { printHeap(&empty); }, "\n**** AFFICHAGE HEAP ****\n\n"},
      {"left of 2", [&] { printLeft(&h, 2); }, "\n** LEFT OF 2 **\n: 6\n"},
      {"right of 1", [&] { printRight(&h, 1); }, "\n** RIGHT OF 1 **\n: 3\n"},
      {"parent of 4", [&] { printParent(&h, 4); }, "\n** PARENT OF 4 **\n: 8\n"},
      {"parent of 3", [&] { printParent(&h, 3); }, "\n** PARENT OF 3 **\n: 9\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testsupport::capture_stdout(c.print), c.expected);
  }
}

}  // namespace
