// The tabu queue: the held vectors in order, each with a hash of its
// entries, and a table from hash to the held vectors that have it.
#include "tabu_queue.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The module declares the same four procedures; seeing both declarations
// here makes the compiler check that they agree.
#include "localsearch.h"

static_assert(std::is_standard_layout_v<Queue> && offsetof(Queue, count) == 0,
              "the count must be the record's first member");

struct QueueEntrees {
  struct Entree {
    int* vecteur;
    std::uint64_t empreinte;
  };
  std::deque<Entree> ordre;                                 // oldest first
  std::unordered_multimap<std::uint64_t, int*> parHachage;  // the same vectors by hash
  std::vector<std::uint64_t> poids;                         // one weight per entry
};

namespace {

// Every queue ever made, newest first. Being reachable from here keeps the
// queues and their vectors alive, and visibly so for leak checkers.
Queue* registre = nullptr;

[[noreturn]] void plusDeMemoire() {
  std::fprintf(stderr, "tabuqueue: out of memory\n");
  std::exit(EXIT_FAILURE);
}

// A well-mixed 64-bit value for each position (splitmix64).
std::uint64_t melanger(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A weighted sum of the entries with a random-looking odd weight per
// position: distinct vectors share a hash only by accident, and the sum is
// quick to compute. Equal vectors always share it.
std::uint64_t hacher(const QueueEntrees& e, const int* vecteur) {
  std::uint64_t h = 0;
  for (size_t i = 0; i < e.poids.size(); ++i) {
    h += e.poids[i] * static_cast<std::uint32_t>(vecteur[i]);
  }
  return h;
}

size_t taille(const Queue* queue) {
  return sizeof(int) * static_cast<size_t>(queue->n > 0 ? queue->n : 0);
}

}  // namespace

Queue* initQueue(int n) {
  try {
    auto* entrees = new QueueEntrees;
    entrees->poids.resize(static_cast<size_t>(n > 0 ? n : 0));
    for (size_t i = 0; i < entrees->poids.size(); ++i) entrees->poids[i] = melanger(i) | 1;
    auto* file = new Queue{0, n, entrees, registre};
    registre = file;
    return file;
  } catch (const std::bad_alloc&) {
    plusDeMemoire();
  }
}

void push(Queue* queue, int* vecteur) {
  try {
    QueueEntrees& e = *queue->entrees;
    const std::uint64_t h = hacher(e, vecteur);
    e.ordre.push_back({vecteur, h});
    e.parHachage.emplace(h, vecteur);
    ++queue->count;
  } catch (const std::bad_alloc&) {
    plusDeMemoire();
  }
}

int* pop(Queue* queue) {
  QueueEntrees& e = *queue->entrees;
  if (e.ordre.empty()) return nullptr;
  const QueueEntrees::Entree ancien = e.ordre.front();
  e.ordre.pop_front();
  // One of the table's pairs for this block; any one will do when the block
  // was pushed more than once.
  auto [debut, fin] = e.parHachage.equal_range(ancien.empreinte);
  for (auto it = debut; it != fin; ++it) {
    if (it->second == ancien.vecteur) {
      e.parHachage.erase(it);
      break;
    }
  }
  --queue->count;
  return ancien.vecteur;
}

int contains(Queue* queue, const int* vecteur) {
  const QueueEntrees& e = *queue->entrees;
  if (e.ordre.empty()) return 0;
  auto [debut, fin] = e.parHachage.equal_range(hacher(e, vecteur));
  for (auto it = debut; it != fin; ++it) {
    if (std::memcmp(it->second, vecteur, taille(queue)) == 0) return 1;
  }
  return 0;
}
