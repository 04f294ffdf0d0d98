// A first-in first-out queue of 0/1 vectors, the tabu list that the local
// search module's tabou calls through initQueue, push, pop and contains.
//
// The queue keeps the pointers it is given, never a copy, and owns the
// vectors from then on. It keeps every vector ever pushed (popped ones
// included) and every queue ever made, reachable from a registry of its own,
// for as long as the process runs: its callers, the tabu search among them,
// may still read a popped vector, and there is no operation to release a
// queue or its entries. Memory therefore grows by one pointer per push plus
// the vectors themselves; nothing is leaked in the sense that it becomes
// unreachable.
//
// Limits: a queue holds at most INT_MAX vectors at a time. Not thread safe:
// one thread at a time may use the queues.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Queue Queue;

struct Queue {
  int count;        // vectors held now; the first member, read directly by tabou
  int n;            // entries per vector
  size_t oldest;    // index in entries of the oldest vector held
  size_t pushed;    // vectors ever pushed: the used slots of entries
  size_t capacity;  // slots allocated in entries
  int** entries;    // every vector ever pushed, oldest first
  Queue* next;      // the registry: the queue made before this one
};

// A new, empty queue for vectors of n entries. Never returns null: running
// out of memory ends the process with a message.
Queue* initQueue(int n);

// Makes `vecteur` the newest entry and raises the count by one. The queue
// keeps the pointer: the caller must not free the vector nor change it while
// it may still be compared. The same vector may be pushed more than once.
void push(Queue* queue, int* vecteur);

// Removes the oldest entry and returns it (the very pointer that was pushed,
// which stays valid), lowering the count by one. On an empty queue returns
// null and leaves the count at 0.
int* pop(Queue* queue);

// Nonzero when one of the vectors held now (not those already popped) is
// equal to `vecteur` in all n entries, 0 otherwise. `vecteur` is only read
// during the call.
int contains(Queue* queue, const int* vecteur);

#ifdef __cplusplus
}  // extern "C"
#endif
