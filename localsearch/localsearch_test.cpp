// The local search routines with the tabuqueue library: the objective, the
// neighbourhood, the random start, the exact traces of both searches on small
// problems worked out by hand, and the release of every scratch block.
#include "localsearch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "heap_in_use.h"
#include "reference.h"
#include "tabu_queue.h"

namespace {

using Vec = std::vector<int>;
using Rows = std::vector<Vec>;

// A problem record over matrix storage of its own.
class Probleme {
 public:
  // The row pointers are taken from rows_, not from the parameter, whose contents have been moved
  // away by then. ptrs_.data() is read only after the last push_back, since growth may move the
  // buffer and leave p_.Q dangling. n is the number of rows; each row must have that many entries.
  explicit Probleme(Rows rows, int m = 0) : rows_(std::move(rows)) {
    for (auto& row : rows_) ptrs_.push_back(row.data());
    p_ = {static_cast<int>(rows_.size()), m, ptrs_.data()};
  }
  // p_ points into this object's own ptrs_, and ptrs_ into its rows_. A memberwise copy would keep
  // pointing at the source's storage and dangle once the source is gone, so copying is ruled out.
  Probleme(const Probleme&) = delete;
  Probleme& operator=(const Probleme&) = delete;
  // The record holds borrowed pointers: a copy of it, such as the p that several tests keep, is
  // usable only while this Probleme lives.
  const probleme& get() const { return p_; }

 private:
  Rows rows_;
  std::vector<int*> ptrs_;
  probleme p_;
};

// With a diagonal matrix F is the sum of d[i] over the ones of x, so flipping entry i adds or
// removes exactly d[i]. From 000, diag({5, -2, -2}) gives the neighbours the values 5, -2 and -2,
// which makes orders and ties easy to work out by hand.
Rows diag(const Vec& d) {
  Rows rows(d.size(), Vec(d.size(), 0));
  for (size_t i = 0; i < d.size(); ++i) rows[i][i] = d[i];
  return rows;
}

Rows zeros(int n) { return Rows(n, Vec(n, 0)); }

// Takes ownership of a block returned by the module.
Vec prendre(int* bloc, int n) {
  // ADD_FAILURE records the failure without leaving the function, so a null block yields an empty
  // vector and the caller's comparison still runs. The free below accepts null.
  if (bloc == nullptr) ADD_FAILURE() << "null vector";
  Vec v = bloc == nullptr ? Vec() : Vec(bloc, bloc + n);
  std::free(bloc);
  return v;
}

// The block comes from malloc, not new, because its receivers release it with free: the queue
// takes it over on push, and whoever pops it frees it.
int* bloc(const Vec& v) {
  int* b = static_cast<int*>(std::malloc(sizeof(int) * v.size()));
  std::copy(v.begin(), v.end(), b);
  return b;
}

// ---------------------------------------------------------------------------

TEST(ResolveF, SumsTheEntriesWhoseRowAndColumnAreBothOne) {
  // A non-symmetric matrix: Q[i][j] and Q[j][i] both count, the diagonal once.
  const Rows q = {{1, 2, 3}, {40, 50, 60}, {700, 800, 900}};
  const struct {
    const char* name;
    Rows q;
    Vec x;
    // Worked by hand, wrapping included. In the last case row 0 sums to INT_MAX + 1, which wraps
    // to INT_MIN; adding the -1 of row 2 wraps back to INT_MAX, the true total.
    int expected;
  } kCases[] = {
      {"all-zero vector", q, {0, 0, 0}, 0},
      {"single one at 1 gives its diagonal entry", q, {0, 1, 0}, 50},
      {"ones at 0 and 2 give both crossing entries", q, {1, 0, 1}, 1 + 3 + 700 + 900},
      {"all ones give the sum of every entry", q, {1, 1, 1}, 2556},
      {"symmetric with negative entries", {{-2, 3, 0}, {3, -5, -1}, {0, -1, 4}}, {1, 1, 1}, 1},
      {"n = 1", {{-9}}, {1}, -9},
      {"sum past INT_MAX wraps to INT_MIN", {{INT_MAX, 1}, {0, 0}}, {1, 1}, INT_MIN},
      {"sum below INT_MIN wraps to INT_MAX", {{INT_MIN, -1}, {0, 0}}, {1, 1}, INT_MAX},
      {"a row sum overflows, the total fits",
       {{INT_MAX, 1, 0}, {0, 0, 0}, {0, 0, -1}},
       {1, 1, 1},
       INT_MAX},
  };
  for (const auto& c : kCases) {
    Probleme pb(c.q);
    EXPECT_EQ(resolveF(pb.get(), c.x.data()), c.expected) << c.name;
  }
}

TEST(MeilleurVoisin, ReturnsTheLowestNeighbourFirstFlipWinningTies) {
  const struct {
    const char* name;
    Rows q;
    // Only the last case sets it to matter: from 111 with m = 3 every neighbour has two ones, yet
    // one must still be returned. All three are worth -2, so flip 0 wins and gives 011.
    int m;
    Vec x;
    Vec expected;
  } kCases[] = {
      {"all neighbours equal: entry 0 flipped", zeros(4), 0, {0, 1, 1, 0}, {1, 1, 1, 0}},
      {"equal best at 1 and 2: the lower position", diag({5, -2, -2}), 0, {0, 0, 0}, {0, 1, 0}},
      {"a strictly lower later neighbour replaces", diag({3, 2, 1}), 0, {0, 0, 0}, {0, 0, 1}},
      {"n = 1 flips the single entry", {{-7}}, 0, {0}, {1}},
      {"n = 1 at the minimum still flips", {{-7}}, 0, {1}, {0}},
      // 000 is a strict local minimum: its best neighbour is worse than it.
      {"local minimum gives its best, worse, neighbour", diag({1, 1, 1}), 0, {0, 0, 0}, {1, 0, 0}},
      {"m is not consulted", diag({-1, -1, -1}), 3, {1, 1, 1}, {0, 1, 1}},
  };
  for (const auto& c : kCases) {
    Probleme pb(c.q, c.m);
    // Kept apart so that a write through the pointer handed to the routine shows up as a
    // difference afterwards.
    const Vec avant = c.x;
    const int n = pb.get().n;
    EXPECT_EQ(prendre(meilleur_voisin(pb.get(), c.x.data()), n), c.expected) << c.name;
    EXPECT_EQ(c.x, avant) << c.name << ": x changed";
  }
}

// ---------------------------------------------------------------------------

TEST(InitialSolution, DrawsWholeVectorsUntilOneHoldsEnoughOnes) {
  const struct {
    const char* name;
    int n, m;
    unsigned seed;
  } kCases[] = {
      {"m below 0 takes the first draw", 5, -3, 1},
      {"m = 0 takes the first draw", 5, 0, 7},
      {"m = 3 of 5", 5, 3, 42},
      {"m = 5 of 6", 6, 5, 3},
      {"m = n gives the all-ones vector", 4, 4, 11},
      {"m = n = 1", 1, 1, 5},
      {"m above n is taken as n", 3, 9, 2},
  };
  for (const auto& c : kCases) {
    // The generator's sequence from the seed, to locate what was consumed.
    std::srand(c.seed);
    // 4000 values leave ample room for redraws. The hardest case for its size, five ones out of
    // six, succeeds with 7 of the 64 vectors, so it takes about nine draws, or some 55 values, on
    // average.
    std::vector<int> suite(4000);
    for (int& v : suite) v = std::rand();

    Probleme pb(zeros(c.n), c.m);
    // Seeding again with the same value replays the sequence just recorded, so what
    // initialSolution consumes can be read back from suite.
    std::srand(c.seed);
    const Vec x = prendre(initialSolution(pb.get()), c.n);
    // Elements of a braced list are evaluated left to right, so these are the next three values in
    // order. Three are compared because a single one could match elsewhere by chance.
    const int suivants[3] = {std::rand(), std::rand(), std::rand()};

    // The next values must continue the sequence at a whole number of vectors.
    size_t tirages = 0;
    // k counts whole vectors and starts at 1 because one draw is made whatever m is. The bound
    // keeps at + 2 inside suite and, beyond that, leaves tirages at 0 when no position matches.
    // The loop ends at the first match.
    for (size_t k = 1; (k + 1) * c.n + 2 < suite.size() && tirages == 0; ++k) {
      const size_t at = k * c.n;
      if (suite[at] == suivants[0] && suite[at + 1] == suivants[1] && suite[at + 2] == suivants[2])
        tirages = k;
    }
    // Fatal, because with tirages at 0 the loop below would run no pass and check nothing.
    ASSERT_NE(tirages, 0u) << c.name << ": generator not advanced by whole vectors";
    // The number of ones a draw needs to be accepted: m = 9 with n = 3 becomes 3, while a negative
    // m stays negative and any count meets it.
    const int voulus = std::min(c.m, c.n);
    for (size_t k = 0; k < tirages; ++k) {
      Vec tire(c.n);
      int uns = 0;
      // The inner assignment stores the bit and its value is then added to the count. rand gives
      // no negative values, so the remainder is 0 or 1.
      for (int i = 0; i < c.n; ++i) uns += tire[i] = suite[k * c.n + i] % 2;
      // Draws before the last must have fallen short, otherwise the routine went on too long; the
      // last must be the returned vector and reach the threshold, otherwise it stopped too early.
      if (k + 1 < tirages) {
        EXPECT_LT(uns, voulus) << c.name << ": draw " << k << " was enough but was redrawn";
      } else {
        EXPECT_EQ(x, tire) << c.name << ": not the last draw";
        EXPECT_GE(uns, voulus) << c.name;
      }
    }
    if (c.m <= 0) {
      EXPECT_EQ(tirages, 1u) << c.name;
    }
    if (c.m >= c.n) {
      EXPECT_EQ(x, Vec(c.n, 1)) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------

// F = 2 x0 + x1 + x2 - 8 x1 x2: from 100 the climb reaches 000, a local
// minimum (0); the restart's best neighbour 011 is the global one (-6).
const Rows kDeuxBassins = {{2, 0, 0}, {0, 1, -4}, {0, -4, 1}};
// F = -x0 - 2 x1 - 3 x2: from 000 the climb goes 001, 011, 111.
const Rows kPente = diag({-1, -2, -3});

TEST(SteepestHillClimbing, TracesEveryMoveAndRestartByteForByte) {
  const struct {
    const char* name;
    Rows q;
    Vec x;
    // The caps decide which candidates get used. With kPente and nb_choisis_max 1, trial 1 moves
    // to 001 (-3) and drops its next candidate 011. Trial 2 starts from the best neighbour of the
    // restart vector 001, again 011, and accepts it because -5 is below -3.
    int nb_choisis_max, nb_essais_max;
    // Compared byte for byte. Restart entries have no line end, so the first line of trial 2
    // follows the last entry of trial 1 on the same line.
    std::string trace;
    Vec best;
  } kCases[] = {
      {"n = 6, nb_essais_max 0: one trial, the six restart values, no line end",
       diag({-1, 2, 3, 4, 5, 6}),
       {0, 0, 0, 0, 0, 0},
       0,
       0,
       "nb_essais, nb_choisis : 1, 1\nval = -1\n0 0 1 1 1 0 ",
       {1, 0, 0, 0, 0, 0}},
      {"negative nb_essais_max: a single trial",
       kDeuxBassins,
       {1, 0, 0},
       0,
       -1,
       "nb_essais, nb_choisis : 1, 1\nval = 0\n0 0 1 ",
       {0, 0, 0}},
      {"the second trial beats the best; later trials move no more",
       kDeuxBassins,
       {1, 0, 0},
       0,
       4,
       "nb_essais, nb_choisis : 1, 1\nval = 0\n0 0 1 "
       "nb_essais, nb_choisis : 2, 1\nval = -6\n0 0 1 0 0 1 0 0 1 0 0 1 ",
       {0, 1, 1}},
      {"a trial follows the slope until no improvement",
       kPente,
       {0, 0, 0},
       0,
       0,
       "nb_essais, nb_choisis : 1, 1\nval = -3\nnb_essais, nb_choisis : 1, 2\nval = -5\n"
       "nb_essais, nb_choisis : 1, 3\nval = -6\n0 0 1 ",
       {1, 1, 1}},
      {"negative nb_choisis_max does not cap the moves",
       kPente,
       {0, 0, 0},
       -1,
       0,
       "nb_essais, nb_choisis : 1, 1\nval = -3\nnb_essais, nb_choisis : 1, 2\nval = -5\n"
       "nb_essais, nb_choisis : 1, 3\nval = -6\n0 0 1 ",
       {1, 1, 1}},
      // The candidate 111 found at step 2 is dropped by the restart, whose
      // best neighbour 011 does not beat -5.
      {"nb_choisis_max 2 ends the trial after two moves",
       kPente,
       {0, 0, 0},
       2,
       1,
       "nb_essais, nb_choisis : 1, 1\nval = -3\nnb_essais, nb_choisis : 1, 2\nval = -5\n"
       "0 0 1 0 0 1 ",
       {0, 1, 1}},
      {"nb_choisis_max 1: one move per trial, each at step 1",
       kPente,
       {0, 0, 0},
       1,
       1,
       "nb_essais, nb_choisis : 1, 1\nval = -3\n0 0 1 nb_essais, nb_choisis : 2, 1\nval = -5\n"
       "0 0 1 ",
       {0, 1, 1}},
      {"no better neighbour anywhere: x unchanged",
       diag({1, 1, 1}),
       {0, 0, 0},
       0,
       1,
       "0 0 1 0 0 1 ",
       {0, 0, 0}},
      {"n = 1 restarts from 0",
       {{-1}},
       {0},
       0,
       0,
       "nb_essais, nb_choisis : 1, 1\nval = -1\n0 ",
       {1}},
      {"n = 9 repeats the restart vector", zeros(9), Vec(9, 0), 0, 0, "0 0 1 1 1 0 0 0 1 ",
       Vec(9, 0)},
  };
  for (const auto& c : kCases) {
    Probleme pb(c.q);
    // The climb writes its result into x, so it works on a copy and the table entry stays as
    // given.
    Vec x = c.x;
    const std::string out = testsupport::capture_stdout(
        [&] { steepest_hill_climbing(pb.get(), x.data(), c.nb_choisis_max, c.nb_essais_max); });
    EXPECT_EQ(out, c.trace) << c.name;
    EXPECT_EQ(x, c.best) << c.name;
  }
}

// ---------------------------------------------------------------------------

// F = x0 + 2 x1 + 3 x2.
const Rows kCroissant = diag({1, 2, 3});
// F(100) = -1 is a local minimum; F(011) = -6 and F(111) = -7 lie beyond
// worse vectors.
const Rows kCol = {{-1, 0, 0}, {0, 2, -5}, {0, -5, 2}};

// Each iteration prints its number, the stopping one included, so k is the number of moves plus
// one when a search ends for want of neighbours: the eight-vector walk below makes seven moves and
// prints eight lines.
std::string iterations(int k) {
  std::string s;
  for (int i = 1; i <= k; ++i) s += "nb_depl : " + std::to_string(i) + "\n";
  return s;
}

TEST(Tabou, TracesEveryIterationAndTheOldestVectorLeft) {
  const struct {
    const char* name;
    Rows q;
    // The capacity decides what is tabu. With taille_tabou 1, the start 100 is popped before 000
    // is pushed, so the next move may return to 100. After three iterations the queue holds only
    // 000, which is the vector printed.
    int m, taille_tabou, nb_depl_max;
    // Ends with the oldest vector still queued, which shows whether pops and pushes came in the
    // right order. With capacity 2 the queue goes 100; 100 000; 000 010; 010 110; 110 100, so 110
    // is printed.
    std::string trace;
    // The first lowest vector met, the start included even when it has fewer than m ones. With
    // kCroissant and m = 2, the start 100 is worth 1 and the visited 110, 111 and 101 are worth 3,
    // 6 and 4, so 100 stays best.
    Vec best;
  } kCases[] = {
      {"n = 6, m = 5: no admissible neighbour, one iteration",
       diag({-1, -1, -1, -1, -1, -1}),
       5,
       3,
       10,
       "nb_depl : 1\n1 0 0 1 1 0 \n",
       {1, 0, 0, 1, 1, 0}},
      {"nb_depl_max 0: one iteration", kCroissant, 0, 0, 0, "nb_depl : 1\n1 0 0 \n", {0, 0, 0}},
      {"nb_depl_max 1: one iteration", kCroissant, 0, 0, 1, "nb_depl : 1\n1 0 0 \n", {0, 0, 0}},
      {"negative nb_depl_max: one iteration",
       kCroissant,
       0,
       0,
       -5,
       "nb_depl : 1\n1 0 0 \n",
       {0, 0, 0}},
      // 100 -> 000 -> 100 -> 000: only the current vector is tabu.
      {"taille_tabou 1 moves back and forth",
       kCroissant,
       0,
       1,
       3,
       iterations(3) + "0 0 0 \n",
       {0, 0, 0}},
      // 100 000 010 110 111 101 001 011, then every neighbour is tabu; the
      // queue never drops its first vector.
      {"taille_tabou 0 keeps everything until no neighbour is left",
       kCroissant,
       -1,
       0,
       100,
       iterations(8) + "1 0 0 \n",
       {0, 0, 0}},
      // 100 000 010 110 100: the queue then holds 110 and 100.
      {"the vector printed is neither the current nor the best",
       kCroissant,
       0,
       2,
       4,
       iterations(4) + "1 1 0 \n",
       {0, 0, 0}},
      // 100 110 111 101, then 001 and 100 have one 1 and 111 is tabu.
      {"m = 2 admits only neighbours with two ones; the start stays best",
       kCroissant,
       2,
       0,
       100,
       iterations(4) + "1 0 0 \n",
       {1, 0, 0}},
      // 100 000 010 011 111: worse moves first, improvements later.
      {"moves through worse vectors to the minimum",
       kCol,
       0,
       0,
       4,
       iterations(4) + "1 0 0 \n",
       {1, 1, 1}},
      {"stopped one iteration earlier", kCol, 0, 0, 3, iterations(3) + "1 0 0 \n", {0, 1, 1}},
      {"n = 4 starts from 1 0 0 1", zeros(4), 0, 0, 1, "nb_depl : 1\n1 0 0 1 \n", {1, 0, 0, 1}},
      {"n = 8 repeats the start vector",
       zeros(8),
       0,
       0,
       1,
       "nb_depl : 1\n1 0 0 1 1 0 1 0 \n",
       {1, 0, 0, 1, 1, 0, 1, 0}},
  };
  for (const auto& c : kCases) {
    Probleme pb(c.q, c.m);
    int* best = nullptr;
    const std::string out =
        testsupport::capture_stdout([&] { best = tabou(pb.get(), c.taille_tabou, c.nb_depl_max); });
    EXPECT_EQ(out, c.trace) << c.name;
    EXPECT_EQ(prendre(best, pb.get().n), c.best) << c.name;
  }
}

// ---------------------------------------------------------------------------

// Releases a neighbour list the way the header says.
Rows prendreListe(int** liste, int n) {
  Rows vecteurs;
  // A null list means that no neighbour is admissible; it becomes an empty result, which the
  // tables write as an empty expected list.
  if (liste == nullptr) return vecteurs;
  // Shared by both loops: the first takes and releases vectors up to the first null slot, the
  // second carries on from there and checks that the remaining slots are null too.
  int i = 0;
  for (; i < n && liste[i] != nullptr; ++i) vecteurs.push_back(prendre(liste[i], n));
  for (; i < n; ++i) EXPECT_EQ(liste[i], nullptr) << "slot " << i << " after a null one";
  std::free(liste);
  return vecteurs;
}

TEST(VoisinsNonTabou, ListsTheNeighboursWithEnoughOnesThatAreNotTabu) {
  const struct {
    const char* name;
    Vec x;
    int m;
    // Pushed before the call. They need not be neighbours: 1 0 0 1 is two flips from 0 0 0 0, so
    // it excludes nothing, and a queue that compared only some of the entries would wrongly drop 1
    // 0 0 0.
    Rows tabous;
    Rows expected;  // empty for a null list
  } kCases[] = {
      {"all admissible: n slots, none null", {1, 0, 1}, 0, {}, {{0, 0, 1}, {1, 1, 1}, {1, 0, 0}}},
      {"m filters, walk order kept, nulls after",
       {1, 1, 0, 0},
       2,
       {},
       {{1, 1, 1, 0}, {1, 1, 0, 1}}},
      {"m = 3 leaves one", {1, 0, 1}, 3, {}, {{1, 1, 1}}},
      {"tabu neighbours are left out",
       {1, 0, 1},
       0,
       {{0, 0, 1}, {1, 0, 1}},
       {{1, 1, 1}, {1, 0, 0}}},
      {"tabu means equal in every entry",
       {0, 0, 0, 0},
       0,
       {{1, 0, 0, 1}, {0, 1, 0, 0}},
       {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"none admissible gives null", {1, 1}, 2, {}, {}},
      {"every admissible one tabu gives null", {1, 1, 0}, 2, {{0, 1, 0}, {1, 1, 1}}, {}},
  };
  for (const auto& c : kCases) {
    Probleme pb(zeros(static_cast<int>(c.x.size())), c.m);
    // Each case has its own queue, so vectors made tabu by one case cannot exclude neighbours in
    // another.
    Queue* file = initQueue(pb.get().n);
    for (const Vec& t : c.tabous) push(file, bloc(t));
    EXPECT_EQ(prendreListe(voisins_non_tabou(pb.get(), c.x.data(), file), pb.get().n), c.expected)
        << c.name;
  }
}

TEST(VoisinsNonTabou, TabuOnlyWhileHeld) {
  Probleme pb(zeros(2));
  Queue* file = initQueue(2);
  push(file, bloc({1, 0}));
  push(file, bloc({0, 1}));
  // The only neighbours of 00 are 10 and 01, and both are held, so the list is null.
  EXPECT_EQ(prendreListe(voisins_non_tabou(pb.get(), Vec{0, 0}.data(), file), 2), Rows{});
  // This removes 10, the first one pushed. It belongs to the caller once popped, hence the free.
  std::free(pop(file));
  // The extra parentheses around the expected value keep the preprocessor from splitting its
  // braces at the comma into a third macro argument.
  EXPECT_EQ(prendreListe(voisins_non_tabou(pb.get(), Vec{0, 0}.data(), file), 2), (Rows{{1, 0}}));
}

TEST(MeilleurVoisinNonTabou, CopiesTheLowestVectorOfTheList) {
  // F = 3 x0 + 2 x1 + x2.
  const Rows q = diag({3, 2, 1});
  const struct {
    const char* name;
    Rows list;  // the filled slots; the rest are null
    Vec expected;
  } kCases[] = {
      {"single vector", {{1, 1, 0}}, {1, 1, 0}},
      {"equal values: the earliest slot", {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 0, 1}},
      {"ties keep the first", {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}}, {0, 0, 1}},
      {"a strictly lower later slot replaces", {{1, 0, 0}, {0, 1, 0}}, {0, 1, 0}},
      {"full list: the last slot is read", {{1, 1, 1}, {1, 1, 0}, {0, 0, 0}}, {0, 0, 0}},
  };
  for (const auto& c : kCases) {
    Probleme pb(q);
    // All three slots start null, so a shorter list ends at its first unfilled slot and a full one
    // has no null at all; the reader must then stop after n slots.
    std::vector<int*> liste(3, nullptr);
    for (size_t i = 0; i < c.list.size(); ++i) liste[i] = bloc(c.list[i]);
    EXPECT_EQ(prendre(meilleur_voisin_non_tabou(pb.get(), liste.data()), 3), c.expected) << c.name;
    for (size_t i = 0; i < c.list.size(); ++i) {
      // The returned vector has already been released, so the slots can still be read and freed
      // here only if it was a separate copy.
      EXPECT_EQ(Vec(liste[i], liste[i] + 3), c.list[i]) << c.name << ": slot " << i << " changed";
      std::free(liste[i]);
    }
  }
}

TEST(MeilleurVoisinNonTabou, StopsAtTheFirstNullSlot) {
  Probleme pb(diag({3, 2, 1}));
  Vec lent = {1, 1, 0}, rapide = {0, 0, 0};
  // rapide is worth 0 and lent 3 + 2 = 5, so a reader that went past the null slot would return
  // rapide and fail the comparison.
  int* liste[3] = {lent.data(), nullptr, rapide.data()};
  EXPECT_EQ(prendre(meilleur_voisin_non_tabou(pb.get(), liste), 3), lent);
}

TEST(MeilleurVoisinNonTabou, NullForAnEmptyList) {
  Probleme pb(zeros(2));
  int* vide[2] = {nullptr, nullptr};
  EXPECT_EQ(meilleur_voisin_non_tabou(pb.get(), vide), nullptr);
  EXPECT_EQ(meilleur_voisin_non_tabou(pb.get(), nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// The routines against the literal reading of reference.h, which evaluates
// every neighbour in full, on random problems: the same vectors and traces.

// Kinds of matrix: the objective's sums wrap modulo 2^32 with the large ones.
enum class Ordre { kPetit, kMoyen, kPositif, kGrand, kLimites };
const struct {
  const char* name;
  Ordre ordre;
} kOrdres[] = {
    {"entries -3 to 3", Ordre::kPetit},
    {"entries -10^6 to 10^6", Ordre::kMoyen},
    {"entries 0 to 10^9", Ordre::kPositif},
    {"any 32-bit entries", Ordre::kGrand},
    {"entries near INT_MIN and INT_MAX", Ordre::kLimites},
};

int tirerEntree(std::mt19937& gen, Ordre ordre) {
  switch (ordre) {
    case Ordre::kPetit:
      // With so few possible entries, equal neighbour values are common, which puts the
      // lowest-position rule to the test.
      return std::uniform_int_distribution<int>(-3, 3)(gen);
    case Ordre::kMoyen:
      return std::uniform_int_distribution<int>(-1000000, 1000000)(gen);
    case Ordre::kPositif:
      // No negative entry can cancel another. The mean is 5 * 10^8, so about five counted entries
      // are enough to pass INT_MAX.
      return std::uniform_int_distribution<int>(0, 1000000000)(gen);
    case Ordre::kGrand:
      // The generator yields 32 unsigned bits. The conversion keeps the bit pattern, so values
      // from 2^31 up become negative entries.
      return static_cast<int>(gen());
    case Ordre::kLimites: {
      const int ecart = std::uniform_int_distribution<int>(0, 3)(gen);
      // ecart is at most 3 and moves away from the limit, so neither expression overflows. Drawing
      // it in its own statement fixes the order in which the two values are taken from gen.
      return gen() % 2 == 0 ? INT_MAX - ecart : INT_MIN + ecart;
    }
  }
  // Each enumerator returns above; this gives the function a value on the path after the switch.
  return 0;
}

Rows matriceAuHasard(std::mt19937& gen, int n, Ordre ordre) {
  Rows q(n, Vec(n));
  for (auto& row : q) {
    for (int& v : row) v = tirerEntree(gen, ordre);
  }
  return q;
}

Vec vecteurAuHasard(std::mt19937& gen, int n) {
  Vec x(n);
  for (int& v : x) v = static_cast<int>(gen() % 2);
  return x;
}

// Whether F(x) computed without wrapping leaves the int range.
bool deborde(const Rows& q, const Vec& x) {
  // 64 bits are enough: at n = 200 the sum has 40000 terms of magnitude at most 2^31, below 10^14
  // in total. The cast in the loop widens before multiplying.
  long long total = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    for (size_t j = 0; j < q.size(); ++j) total += static_cast<long long>(q[i][j]) * x[i] * x[j];
  }
  return total < INT_MIN || total > INT_MAX;
}

// The start and restart vectors have six entries, so the sizes cover prefixes of them (1 to 5),
// the exact length, and repetitions that end partway (7, 9, 16 and others).
const int kTaillesAuHasard[] = {1, 2, 3, 4, 5, 6, 7, 9, 16, 33, 64, 100, 200};

// "n = N, <kind>", built by appending (GCC 12 warns about "literal" + string).
std::string nomCas(int n, const char* ordre) {
  std::string nom("n = ");
  nom += std::to_string(n);
  nom += ", ";
  nom += ordre;
  return nom;
}

TEST(Incremental, MeilleurVoisinAndTheClimbAsTheLiteralReading) {
  // A fixed seed repeats the same cases on every run with one standard library. Another library
  // may map the generator's values to ranges differently, so the matrices can differ there.
  std::mt19937 gen(7);
  int debordements = 0;
  for (const int n : kTaillesAuHasard) {
    for (const auto& o : kOrdres) {
      const Rows q = matriceAuHasard(gen, n, o.ordre);
      Probleme pb(q);
      const probleme p = pb.get();
      const std::string nom = nomCas(n, o.name);
      for (int essai = 0; essai < 3; ++essai) {
        const Vec x = vecteurAuHasard(gen, n);
        debordements += deborde(q, x) ? 1 : 0;
        EXPECT_EQ(prendre(meilleur_voisin(p, x.data()), n),
                  prendre(reference::meilleur_voisin(p, x.data()), n))
            << nom;
      }
      // Long climbs only where the literal reading is quick.
      const Vec depart = vecteurAuHasard(gen, n);
      // 0 lifts the cap. The reference evaluates each of the n neighbours over n^2 terms, 8
      // million terms per step at n = 200, hence three steps per trial for the large sizes.
      const int nb_choisis_max = n <= 64 ? 0 : 3;
      // -1 makes a single trial from x; 1 adds a second one, which starts from the restart vector
      // and must still compare with the best of the first.
      for (const int nb_essais_max : {-1, 1}) {
        Vec x = depart, xReference = depart;
        const std::string trace = testsupport::capture_stdout(
            [&] { steepest_hill_climbing(p, x.data(), nb_choisis_max, nb_essais_max); });
        const std::string attendue = testsupport::capture_stdout([&] {
          reference::steepest_hill_climbing(p, xReference.data(), nb_choisis_max, nb_essais_max);
        });
        EXPECT_EQ(trace, attendue) << nom << ", nb_essais_max " << nb_essais_max;
        EXPECT_EQ(x, xReference) << nom << ", nb_essais_max " << nb_essais_max;
      }
    }
  }
  // The test is only worth its name if the sums did wrap, often.
  EXPECT_GT(debordements, 50);
}

TEST(Incremental, TheTabuSearchAsTheLiteralReading) {
  std::mt19937 gen(11);
  const int kTabous[] = {-1, 0, 1, 2, 5};
  int cas = 0;
  for (const int n : kTaillesAuHasard) {
    for (const auto& o : kOrdres) {
      Probleme pb(matriceAuHasard(gen, n, o.ordre),
                  std::uniform_int_distribution<int>(-1, n / 2 + 1)(gen));
      const probleme p = pb.get();
      // The index advances once per kind of matrix. With five kinds and five capacities the pairs
      // repeat for each n: entries -3 to 3 run with -1, those near the limits with 5. Adding a
      // kind or a capacity changes the pairing.
      const int taille = kTabous[static_cast<size_t>(cas++) % std::size(kTabous)];
      const int nb_depl_max = n <= 64 ? 40 : 8;
      int *best = nullptr, *bestReference = nullptr;
      const std::string trace =
          testsupport::capture_stdout([&] { best = tabou(p, taille, nb_depl_max); });
      const std::string attendue = testsupport::capture_stdout(
          [&] { bestReference = reference::tabou(p, taille, nb_depl_max); });
      const std::string nom = nomCas(n, o.name);
      EXPECT_EQ(trace, attendue) << nom;
      EXPECT_EQ(prendre(best, n), prendre(bestReference, n)) << nom;
    }
  }
}

// Lists of any vectors, not a vector's neighbours: slots equal to slot 0,
// one or two entries away from the slot before, far from every other one,
// and entries other than 0 and 1.
TEST(Incremental, ListsThatAreNotNeighbourhoods) {
  std::mt19937 gen(13);
  for (const int n : kTaillesAuHasard) {
    for (const auto& o : kOrdres) {
      Probleme pb(matriceAuHasard(gen, n, o.ordre));
      const probleme p = pb.get();
      for (int essai = 0; essai < 4; ++essai) {
        Rows liste;
        // v carries over from slot to slot, so the small changes below are relative to the slot
        // before, not to slot 0.
        Vec v = vecteurAuHasard(gen, n);
        // At least 1, so slot 0 is filled; any length below n leaves null slots that end the list.
        const int longueur = std::uniform_int_distribution<int>(1, n)(gen);
        for (int i = 0; i < longueur; ++i) {
          switch (gen() % 5) {
            case 0:
              v = vecteurAuHasard(gen, n);
              break;
            case 1:
              v[gen() % n] ^= 1;
              break;
            case 2:
              // Both flips may pick the same position and cancel out, as they must when n = 1,
              // which gives two equal slots in a row.
              v[gen() % n] ^= 1;
              v[gen() % n] ^= 1;
              break;
            case 3:
              // On the first pass there is no slot 0 to copy, so v is kept.
              v = liste.empty() ? v : liste[0];
              break;
            default:
              // For 0/1 entries x * x equals x, but an entry of 5 counts its diagonal element 25
              // times, so a shortcut that relies on 0/1 values would differ from the full
              // evaluation. Such entries stay in v for later slots, where ^= 1 turns 5 into 4.
              v[gen() % n] = std::uniform_int_distribution<int>(-5, 5)(gen);
          }
          liste.push_back(v);
        }
        std::vector<int*> slots(n, nullptr);
        // The slots borrow the storage of liste, which is complete by now. Both routines only read
        // them, so just the two returned copies are released.
        for (size_t i = 0; i < liste.size(); ++i) slots[i] = liste[i].data();
        std::string nom = nomCas(n, o.name);
        nom += ", list ";
        nom += std::to_string(essai);
        EXPECT_EQ(prendre(meilleur_voisin_non_tabou(p, slots.data()), n),
                  prendre(reference::meilleur_voisin_non_tabou(p, slots.data()), n))
            << nom;
      }
    }
  }
}

// ---------------------------------------------------------------------------

// A long-running caller must not lose memory on every call: apart from the
// blocks handed back (released here), nothing stays allocated.
TEST(Memoire, RoutinesReleaseEverythingTheyDoNotHandBack) {
  // m = 1 makes initialSolution reject the all-zero draw, so the measured calls can include
  // redraws.
  Probleme pb(kDeuxBassins, 1);
  const probleme p = pb.get();
  const Vec x = {1, 0, 0};
  const struct {
    const char* name;
    std::function<void()> appel;
  } kCases[] = {
      {"resolveF", [&] { resolveF(p, x.data()); }},
      {"initialSolution", [&] { std::free(initialSolution(p)); }},
      {"meilleur_voisin", [&] { std::free(meilleur_voisin(p, x.data())); }},
      {"steepest_hill_climbing",
       [&] {
         // Each call climbs from the same x and so repeats the same work; without the copy, later
         // calls would start from the best vector of the earlier ones.
         Vec y = x;
         steepest_hill_climbing(p, y.data(), 0, 3);
       }},
  };
  for (const auto& c : kCases) {
    (void)testsupport::capture_stdout([&] {
      c.appel();  // first call: stdout's buffer and the like
      const size_t avant = heap_in_use();
      // Repeating the call makes even a small block lost per call add up, and the comparison
      // allows no difference at all.
      for (int i = 0; i < 20; ++i) c.appel();
      EXPECT_EQ(heap_in_use(), avant) << c.name;
    });
  }
  Queue* file = initQueue(3);
  push(file, bloc({0, 0, 0}));
  const auto listeEtMeilleur = [&] {
    // From 100, the neighbour 000 falls short of m = 1, so the list holds 110 and 101 and a null
    // slot. A call thus allocates a list, two vectors and the copy of the best, and all are
    // released before it returns.
    int** liste = voisins_non_tabou(p, x.data(), file);
    std::free(meilleur_voisin_non_tabou(p, liste));
    prendreListe(liste, 3);
  };
  // First calls, until the allocator's per-size caches are as full as the
  // loop leaves them.
  for (int i = 0; i < 3; ++i) listeEtMeilleur();
  const size_t avant = heap_in_use();
  for (int i = 0; i < 20; ++i) listeEtMeilleur();
  EXPECT_EQ(heap_in_use(), avant) << "neighbour lists";
}

}  // namespace
