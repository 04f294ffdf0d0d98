// The tabu queue: a growing array of the pushed pointers, read from the
// oldest held entry on.
#include "tabu_queue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The module declares the same four procedures; seeing both declarations
// here makes the compiler check that they agree.
#include "localsearch.h"

static_assert(std::is_standard_layout_v<Queue> && offsetof(Queue, count) == 0,
              "the count must be the record's first member");

namespace {

// Every queue ever made, newest first. Being reachable from here keeps the
// queues and their vectors alive, and visibly so for leak checkers.
Queue* registre = nullptr;

void* allouer(void* ancien, size_t taille) {
  void* bloc = std::realloc(ancien, taille);
  if (bloc == nullptr) {
    std::fprintf(stderr, "tabuqueue: out of memory\n");
    std::exit(EXIT_FAILURE);
  }
  return bloc;
}

}  // namespace

Queue* initQueue(int n) {
  auto* file = static_cast<Queue*>(allouer(nullptr, sizeof(Queue)));
  file->count = 0;
  file->n = n;
  file->oldest = 0;
  file->pushed = 0;
  file->capacity = 0;
  file->entries = nullptr;
  file->next = registre;
  registre = file;
  return file;
}

void push(Queue* queue, int* vecteur) {
  if (queue->pushed == queue->capacity) {
    const size_t capacite = queue->capacity == 0 ? 8 : queue->capacity * 2;
    queue->entries = static_cast<int**>(allouer(queue->entries, sizeof(int*) * capacite));
    queue->capacity = capacite;
  }
  queue->entries[queue->pushed++] = vecteur;
  ++queue->count;
}

int* pop(Queue* queue) {
  if (queue->count == 0) return nullptr;
  --queue->count;
  return queue->entries[queue->oldest++];
}

int contains(Queue* queue, const int* vecteur) {
  const size_t taille = sizeof(int) * static_cast<size_t>(queue->n > 0 ? queue->n : 0);
  for (size_t i = queue->oldest; i < queue->pushed; ++i) {
    if (std::memcmp(queue->entries[i], vecteur, taille) == 0) return 1;
  }
  return 0;
}
