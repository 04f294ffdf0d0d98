// A first-in first-out queue of 0/1 vectors, the tabu list that the local
// search module's tabou calls through initQueue, push, pop and contains.
//
// Ownership: push hands a vector (a block from malloc) over to the queue,
// which keeps the pointer, never a copy, and keeps it readable while it holds
// it; pop hands the oldest vector back to its caller, who owns it from then
// on and releases it with free. The queue therefore holds only the vectors
// pushed and not yet popped: its memory is bounded by the number it holds.
// There is no operation to release a queue, so every queue ever made, with
// the vectors it still holds, stays reachable from a registry of its own for
// as long as the process runs (nothing becomes unreachable, for a leak
// checker either).
//
// contains costs O(n) to hash the vector it is given, plus one comparison of
// n entries per held vector with the same hash: it does not grow with the
// number of vectors held. Each vector's hash is kept beside it.
//
// Limits: a queue holds at most INT_MAX vectors at a time. Running out of
// memory ends the process with a message. Not thread safe: one thread at a
// time may use the queues.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Queue Queue;
struct QueueEntrees;  // the held vectors and their hashes; private to the queue

struct Queue {
  int count;                     // vectors held now; the first member, read directly by tabou
  int n;                         // entries per vector
  struct QueueEntrees* entrees;  // the held vectors, oldest first, and their index
  Queue* next;                   // the registry: the queue made before this one
};

// A new, empty queue for vectors of n entries. Never returns null.
Queue* initQueue(int n);

// Makes `vecteur` the newest entry and raises the count by one. The queue
// takes the block: the caller must neither free nor change it until pop
// hands it back. The same block may be pushed more than once; pop then hands
// it back as often.
void push(Queue* queue, int* vecteur);

// Removes the oldest entry and hands it to the caller (the very pointer that
// was pushed), lowering the count by one. On an empty queue returns null and
// leaves the count at 0.
int* pop(Queue* queue);

// Nonzero when one of the vectors held now (not those already popped) is
// equal to `vecteur` in all n entries, 0 otherwise. `vecteur` is only read
// during the call.
int contains(Queue* queue, const int* vecteur);

#ifdef __cplusplus
}  // extern "C"
#endif
