// The tabu queue on its own: first in first out, the count in the record's
// first member, and contains comparing the vectors held now by value.
#include "tabu_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using Vec = std::vector<int>;

// A fresh heap vector, handed to the queue for good.
int* bloc(const Vec& v) {
  int* b = static_cast<int*>(std::malloc(sizeof(int) * v.size()));
  std::copy(v.begin(), v.end(), b);
  return b;
}

int compte(Queue* q) { return *reinterpret_cast<int*>(q); }

TEST(TabuQueue, StartsEmpty) {
  Queue* q = initQueue(3);
  EXPECT_EQ(compte(q), 0);
  EXPECT_EQ(pop(q), nullptr) << "pop on an empty queue";
  EXPECT_EQ(compte(q), 0) << "the count stays at 0";
}

TEST(TabuQueue, PopsInTheOrderOfThePushes) {
  Queue* q = initQueue(2);
  int* a = bloc({0, 1});
  int* b = bloc({1, 1});
  int* c = bloc({1, 0});
  push(q, a);
  push(q, b);
  EXPECT_EQ(compte(q), 2);
  EXPECT_EQ(pop(q), a);
  EXPECT_EQ(compte(q), 1);
  push(q, c);
  push(q, a);  // the same vector again
  EXPECT_EQ(compte(q), 3);
  EXPECT_EQ(pop(q), b);
  EXPECT_EQ(pop(q), c);
  EXPECT_EQ(pop(q), a);
  EXPECT_EQ(compte(q), 0);
  EXPECT_EQ(pop(q), nullptr);
  // Popped vectors are the caller's, as they were pushed.
  EXPECT_EQ(Vec(b, b + 2), (Vec{1, 1}));
  for (int* v : {a, b, c}) std::free(v);
}

TEST(TabuQueue, KeepsOrderAcrossGrowth) {
  Queue* q = initQueue(1);
  std::vector<int*> pushed;
  for (int i = 0; i < 1000; ++i) {
    pushed.push_back(bloc({i}));
    push(q, pushed.back());
    if (i % 3 == 2) {
      int* ancien = pop(q);
      EXPECT_EQ(ancien, pushed[i / 3]) << "pop after push " << i;
      std::free(ancien);
    }
  }
  EXPECT_EQ(compte(q), 1000 - 333);
  for (size_t i = 333; i < pushed.size(); ++i) {
    int* ancien = pop(q);
    ASSERT_EQ(ancien, pushed[i]) << "entry " << i;
    std::free(ancien);
  }
  EXPECT_EQ(compte(q), 0);
}

TEST(TabuQueue, ContainsComparesEveryEntryOfTheVectorsHeldNow) {
  Queue* q = initQueue(4);
  push(q, bloc({1, 0, 0, 1}));
  push(q, bloc({0, 1, 1, 0}));
  const struct {
    const char* name;
    Vec probe;
    bool expected;
  } kCases[] = {
      {"equal to the oldest", {1, 0, 0, 1}, true},
      {"equal to the newest", {0, 1, 1, 0}, true},
      {"differs in the last entry only", {1, 0, 0, 0}, false},
      {"differs in the first entry only", {1, 1, 1, 0}, false},
      {"held by no one", {1, 1, 1, 1}, false},
  };
  for (const auto& c : kCases) {
    Vec scratch = c.probe;  // another block with the same values
    EXPECT_EQ(contains(q, scratch.data()) != 0, c.expected) << c.name;
  }
  std::free(pop(q));
  EXPECT_EQ(contains(q, Vec{1, 0, 0, 1}.data()), 0) << "a popped vector is no longer held";
  EXPECT_NE(contains(q, Vec{0, 1, 1, 0}.data()), 0);
}

// contains against a plain scan of what the queue holds, over many vectors
// of any int values, equal ones pushed twice among them.
TEST(TabuQueue, ContainsAgreesWithAScanOfTheHeldVectors) {
  const int n = 7;
  Queue* q = initQueue(n);
  std::vector<Vec> tenus;  // a model of the queue, oldest first
  unsigned graine = 12345;
  auto hasard = [&] { return graine = graine * 1103515245u + 12345u; };
  auto tirer = [&] {
    Vec v(n);
    // Mostly 0/1, sometimes anything, so that near neighbours are common.
    for (int& e : v) e = hasard() % 8 == 0 ? static_cast<int>(hasard()) : (hasard() >> 16) % 2;
    return v;
  };
  for (int pas = 0; pas < 3000; ++pas) {
    if (hasard() % 3 != 0 || tenus.empty()) {
      // Now and then the same contents again, in a block of their own.
      const Vec v = tenus.empty() || hasard() % 4 != 0 ? tirer() : tenus[hasard() % tenus.size()];
      push(q, bloc(v));
      tenus.push_back(v);
    } else {
      int* ancien = pop(q);
      ASSERT_EQ(Vec(ancien, ancien + n), tenus.front()) << "step " << pas;
      std::free(ancien);
      tenus.erase(tenus.begin());
    }
    const Vec sonde =
        hasard() % 2 == 0 && !tenus.empty() ? tenus[hasard() % tenus.size()] : tirer();
    bool attendu = false;
    for (const Vec& t : tenus) attendu = attendu || t == sonde;
    ASSERT_EQ(contains(q, sonde.data()) != 0, attendu) << "step " << pas;
    ASSERT_EQ(compte(q), static_cast<int>(tenus.size())) << "step " << pas;
  }
}

// One block pushed twice is held twice: popping it once leaves it held.
TEST(TabuQueue, ABlockPushedTwiceIsHeldUntilItsSecondPop) {
  Queue* q = initQueue(2);
  int* v = bloc({1, 0});
  push(q, v);
  push(q, v);
  EXPECT_EQ(pop(q), v);
  EXPECT_NE(contains(q, Vec{1, 0}.data()), 0);
  EXPECT_EQ(pop(q), v);
  EXPECT_EQ(contains(q, Vec{1, 0}.data()), 0);
  EXPECT_EQ(compte(q), 0);
  std::free(v);
}

TEST(TabuQueue, ContainsDoesNotKeepItsArgument) {
  Queue* q = initQueue(2);
  Vec scratch = {1, 1};
  EXPECT_EQ(contains(q, scratch.data()), 0);
  push(q, bloc({0, 1}));
  scratch = {0, 1};
  EXPECT_NE(contains(q, scratch.data()), 0);
  scratch[1] = 0;  // changed right after the call, as the search does
  EXPECT_EQ(contains(q, scratch.data()), 0);
  EXPECT_EQ(compte(q), 1);
}

TEST(TabuQueue, QueuesAreIndependent) {
  Queue* courte = initQueue(1);
  Queue* longue = initQueue(3);
  push(courte, bloc({1}));
  push(longue, bloc({1, 0, 0}));
  push(longue, bloc({0, 0, 0}));
  EXPECT_EQ(compte(courte), 1);
  EXPECT_EQ(compte(longue), 2);
  EXPECT_EQ(contains(courte, Vec{0}.data()), 0);
  EXPECT_NE(contains(courte, Vec{1, 5}.data()), 0) << "only its n entries are compared";
  EXPECT_NE(contains(longue, Vec{0, 0, 0}.data()), 0);
}

}  // namespace
