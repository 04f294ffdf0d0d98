// The tabu search seen from the queue it is linked with: this test supplies a
// recording queue of its own in place of tabuqueue, and checks which calls
// the search makes, that it never writes a vector it has pushed, and that it
// leaves nothing allocated but the queue and the pushed vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "heap_in_use.h"
#include "localsearch.h"
#include "reference.h"

// The record: the count first, as the module requires.
struct Queue {
  int count;
  int n;
};

namespace {

using Vec = std::vector<int>;

// The one live queue. Its slots are never reused, so that slots
// [0, pushed) are every vector ever pushed and [oldest, pushed) those held;
// the popped ones belong to the search, which may have released them.
struct Enregistreur {
  static constexpr size_t kMax = 512;
  bool silencieux = false;  // no log and no snapshots: no heap use of its own
  bool cree = false;
  Queue record{};
  int* slots[kMax] = {};
  size_t oldest = 0, pushed = 0;
  std::vector<Vec> instantanes;     // slot by slot, each vector as it was pushed
  std::vector<std::string> appels;  // the calls, in order
  int changes = 0;                  // vectors found changed since their push

  // Checks that the vector of `slot` is as it was pushed.
  void verifier(size_t slot) {
    if (silencieux) return;
    const int* v = slots[slot];
    if (Vec(v, v + record.n) != instantanes[slot]) ++changes;
  }
  // Releases the vectors still held, each once although it may be held twice.
  void relacher() {
    for (size_t i = oldest; i < pushed; ++i) {
      verifier(i);
      bool vu = false;
      for (size_t j = oldest; j < i; ++j) vu = vu || slots[j] == slots[i];
      if (!vu) std::free(slots[i]);
    }
    oldest = pushed = 0;
  }
  void noter(std::string appel) {
    if (!silencieux) appels.push_back(std::move(appel));
  }
};
Enregistreur* enr = nullptr;

std::string texte(const int* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.append(i ? " " : "").append(std::to_string(v[i]));
  return s;
}

bool egaux(const int* a, const int* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" Queue* initQueue(int n) {
  EXPECT_FALSE(enr->cree) << "initQueue called twice";
  enr->cree = true;
  enr->record = {0, n};
  enr->noter("initQueue " + std::to_string(n));
  return &enr->record;
}

extern "C" void push(Queue* queue, int* vecteur) {
  EXPECT_EQ(queue, &enr->record);
  if (enr->pushed == Enregistreur::kMax) {
    ADD_FAILURE() << "more pushes than the test expects";
    return;
  }
  enr->slots[enr->pushed++] = vecteur;
  ++queue->count;
  if (!enr->silencieux) enr->instantanes.emplace_back(vecteur, vecteur + queue->n);
  enr->noter("push " + texte(vecteur, queue->n));
}

extern "C" int* pop(Queue* queue) {
  EXPECT_EQ(queue, &enr->record);
  if (enr->oldest == enr->pushed) {
    ADD_FAILURE() << "pop on an empty queue";
    return nullptr;
  }
  enr->verifier(enr->oldest);
  int* ancien = enr->slots[enr->oldest++];
  --queue->count;
  enr->noter("pop " + texte(ancien, queue->n));
  return ancien;
}

extern "C" int contains(Queue* queue, const int* vecteur) {
  EXPECT_EQ(queue, &enr->record);
  int trouve = 0;
  for (size_t i = enr->oldest; i < enr->pushed; ++i) {
    if (egaux(enr->slots[i], vecteur, queue->n)) trouve = 1;
  }
  enr->noter("contains " + texte(vecteur, queue->n) + (trouve ? " yes" : " no"));
  return trouve;
}

namespace {

// A problem over a diagonal matrix.
struct Diagonale {
  std::vector<Vec> rows;
  std::vector<int*> ptrs;
  Diagonale(const Vec& d) : rows(d.size(), Vec(d.size(), 0)) {
    for (size_t i = 0; i < d.size(); ++i) rows[i][i] = d[i];
    for (auto& r : rows) ptrs.push_back(r.data());
  }
  probleme get(int m) { return {static_cast<int>(rows.size()), m, ptrs.data()}; }
};

class QueueContract : public testing::Test {
 protected:
  void SetUp() override { enr = &journal_; }
  void TearDown() override {
    journal_.relacher();
    enr = nullptr;
  }

  // Runs `recherche` (tabou or the reference), checks that no pushed vector
  // changed while held, and returns the calls; the queue is emptied for the
  // next run.
  std::vector<std::string> lancer(probleme p, int taille, int nb_depl_max, Vec* best,
                                  int* (*recherche)(probleme, int, int) = tabou,
                                  std::string* trace = nullptr) {
    int* resultat = nullptr;
    const std::string out =
        testsupport::capture_stdout([&] { resultat = recherche(p, taille, nb_depl_max); });
    if (trace != nullptr) *trace = out;
    best->assign(resultat, resultat + p.n);
    std::free(resultat);
    journal_.relacher();
    EXPECT_EQ(journal_.changes, 0) << "a vector changed after its push";
    std::vector<std::string> appels = std::move(journal_.appels);
    journal_.appels.clear();
    journal_.instantanes.clear();
    journal_.changes = 0;
    journal_.cree = false;
    return appels;
  }

  Enregistreur journal_;
};

// F = x0 + 2 x1 + 3 x2, m = 2: contains is never asked about a neighbour
// with one 1 (000, 010, 100, 001), and the tabu list is never trimmed.
TEST_F(QueueContract, AsksOnlyAboutNeighboursWithEnoughOnes) {
  Diagonale d({1, 2, 3});
  Vec best;
  const std::vector<std::string> expected = {
      "initQueue 3",        "push 1 0 0",                                             // the start
      "contains 1 1 0 no",  "contains 1 0 1 no", "push 1 1 0",                        // 1
      "contains 1 1 1 no",  "push 1 1 1",                                             // 2
      "contains 0 1 1 no",  "contains 1 0 1 no", "contains 1 1 0 yes", "push 1 0 1",  // 3
      "contains 1 1 1 yes", "push 1 0 1",  // 4: no admissible neighbour, pushed again
      "pop 1 0 0",
  };
  EXPECT_EQ(lancer(d.get(2), 0, 100, &best), expected);
  EXPECT_EQ(best, (Vec{1, 0, 0}));
}

// taille_tabou 2: the oldest vector leaves once the queue holds two.
TEST_F(QueueContract, DropsTheOldestWhenTheCountReachesTheSize) {
  Diagonale d({1, 2, 3});
  Vec best;
  const std::vector<std::string> expected = {
      "initQueue 3",        "push 1 0 0",                              // the start
      "contains 0 0 0 no",  "contains 1 1 0 no", "contains 1 0 1 no",  // 1
      "push 0 0 0",                                                    // count 1: kept
      "contains 1 0 0 yes", "contains 0 1 0 no", "contains 0 0 1 no",  // 2
      "pop 1 0 0",          "push 0 1 0",                              // count 2: dropped
      "pop 0 0 0",                                                     // the end
  };
  EXPECT_EQ(lancer(d.get(0), 2, 2, &best), expected);
  EXPECT_EQ(best, (Vec{0, 0, 0}));
}

// On random problems the search makes the very calls, with the same
// contents, of a literal reading that evaluates every neighbour in full,
// and gives the same trace and result.
TEST_F(QueueContract, CallsTheQueueAsTheLiteralReadingDoes) {
  std::mt19937 gen(2024);
  const int kTailles[] = {1, 2, 3, 5, 6, 7, 12, 20, 40};
  const int kTabous[] = {-1, 0, 1, 2, 3, 7};
  int cas = 0;
  for (const int n : kTailles) {
    for (int essai = 0; essai < 6; ++essai, ++cas) {
      std::vector<Vec> rows(n, Vec(n));
      std::vector<int*> ptrs;
      // Few distinct values, so that ties and tabu refusals are frequent.
      std::uniform_int_distribution<int> valeur(essai % 2 == 0 ? -3 : -1000,
                                                essai % 2 == 0 ? 3 : 1000);
      for (auto& r : rows) {
        for (int& v : r) v = valeur(gen);
        ptrs.push_back(r.data());
      }
      const int m = std::uniform_int_distribution<int>(-1, n)(gen);
      const int taille = kTabous[static_cast<size_t>(cas) % std::size(kTabous)];
      const int nb_depl_max = essai < 3 ? 40 : 5;
      const probleme p{n, m, ptrs.data()};
      std::string nom("n ");
      nom += std::to_string(n);
      nom += ", trial ";
      nom += std::to_string(essai);

      Vec best, bestReference;
      std::string trace, traceReference;
      const auto appels = lancer(p, taille, nb_depl_max, &best, tabou, &trace);
      const auto attendus =
          lancer(p, taille, nb_depl_max, &bestReference, reference::tabou, &traceReference);
      EXPECT_EQ(appels, attendus) << nom;
      EXPECT_EQ(trace, traceReference) << nom;
      EXPECT_EQ(best, bestReference) << nom;
    }
  }
}

// Everything the search allocates apart from the queue, the pushed vectors
// and the returned vector is released before it returns: with those
// released, the heap is back where it was.
TEST_F(QueueContract, LeavesOnlyThePushedVectorsBehind) {
  journal_.silencieux = true;
  Diagonale d({1, 2, 3, -4, 5});
  const probleme p = d.get(1);
  size_t avant = 0, apres = 0, pushed = 0;
  (void)testsupport::capture_stdout([&] {
    // A first run fills stdout's buffer and the allocator's caches.
    std::free(tabou(p, 3, 6));
    journal_.relacher();
    journal_.cree = false;

    avant = heap_in_use();
    std::free(tabou(p, 3, 6));
    pushed = journal_.pushed;
    journal_.relacher();
    apres = heap_in_use();
  });
  EXPECT_EQ(pushed, 7u);
  EXPECT_EQ(apres, avant);
}

}  // namespace
