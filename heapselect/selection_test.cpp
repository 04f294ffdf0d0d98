// Bubble passes (their result and their counters) and the qsort comparison.
#include "selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(Cmpfunc, OrdersEveryPairWithoutOverflow) {
  const struct {
    int a, b, order;
  } kCases[] = {
      {1, 2, -1},
      {2, 1, 1},
      {5, 5, 0},
      {-3, 3, -1},
      {INT_MIN, INT_MAX, -1},
      {INT_MAX, INT_MIN, 1},
      {INT_MIN, 1, -1},
      {1, INT_MIN, 1},
      {INT_MAX, -1, 1},
      {-1, INT_MAX, -1},
      {INT_MIN, INT_MIN, 0},
      {0, INT_MIN, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    EXPECT_EQ(sign(cmpfunc(&c.a, &c.b)), c.order);
  }
}

TEST(Cmpfunc, SortsExtremeValuesWithQsort) {
  std::vector<int> v{0, INT_MAX, -1, INT_MIN, 1, INT_MAX, INT_MIN + 1, INT_MAX - 1, INT_MIN};
  std::vector<int> expected = v;
  std::sort(expected.begin(), expected.end());
  std::qsort(v.data(), v.size(), sizeof(int), cmpfunc);
  EXPECT_EQ(v, expected);
}

TEST(Swap, ExchangesTheTwoValues) {
  int a = INT_MIN, b = 7;
  swap(&a, &b);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, INT_MIN);
}

// Counter j after k passes over n values: min(k, n - 1 - j), and 0 for the last.
int expected_counter(int n, int k, int j) {
  if (k <= 0 || j >= n - 1) return 0;
  return std::min(k, n - 1 - j);
}

TEST(BubbleSort, PassesLeaveTheLargestAtTheEndAndCountTheirVisits) {
  const struct {
    const char* name;
    int n, k;
    int spread;  // values drawn from [0, spread): small spreads repeat values
  } kCases[] = {
      {"no value", 0, 3, 10},     {"one value", 1, 1, 10},      {"k = 0", 12, 0, 10},
      {"k negative", 12, -4, 10}, {"n = 12, k = 3", 12, 3, 10}, {"n = 20, k = 15", 20, 15, 1000},
      {"k = n", 30, 30, 5},       {"k = n - 1", 30, 29, 1000},  {"k above n", 9, 40, 3},
      {"all equal", 15, 6, 1},    {"long run", 500, 37, 50},
  };
  std::mt19937 rng(7);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> values(static_cast<size_t>(c.n));
    for (int& v : values) v = static_cast<int>(rng() % static_cast<unsigned>(c.spread));
    std::vector<int> result = values;
    std::vector<int> counters(static_cast<size_t>(c.n), 0);
    bubble_sort(result.data(), counters.data(), c.n, c.k);

    std::vector<int> all = values, kept = result;
    std::sort(all.begin(), all.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, all) << "the passes lost or made up values";
    if (c.k <= 0) {
      EXPECT_EQ(result, values) << "k <= 0 moved values";
    }
    // The top min(k, n) positions hold the largest values in increasing order.
    const int top = std::min(std::max(c.k, 0), c.n);
    for (int i = c.n - top; i < c.n; ++i) EXPECT_EQ(result[i], all[i]) << "index " << i;
    for (int j = 0; j < c.n; ++j) EXPECT_EQ(counters[j], expected_counter(c.n, c.k, j)) << j;
  }
}

}  // namespace
