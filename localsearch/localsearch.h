// Local search over 0/1 vectors for the quadratic form F(x) = x^T Q x of a
// square integer matrix: the objective, the single-flip neighbourhood, a
// steepest hill climbing with restarts and a tabu search. Lower is better.
//
// Every routine takes the problem record by value and changes neither it nor
// its matrix. A vector is n ints, each 0 or 1; the single-flip neighbourhood
// of x is walked in the order k = 0, 1, ..., n - 1, neighbour k being x with
// entry k flipped. Among neighbours of equal value the lowest flip position
// wins: a later candidate replaces the best only when strictly lower.
//
// Ownership: every vector or list a routine returns is a fresh block from
// malloc that belongs to the caller, who releases it with free. The routines
// release every scratch block and intermediate candidate of their own; the
// only memory they leave behind is what the tabu queue's contract keeps (see
// tabou).
//
// Randomness comes from the standard generator rand, which only
// initialSolution draws from and which no routine seeds.
//
// Limits: n is at least 1; Q has n rows of n entries; every vector passed in
// has n entries. The searches start or restart from fixed six-entry vectors;
// for n above 6 entry i of such a vector is its entry i mod 6. The module is
// not thread safe: it writes its traces on stdout and uses rand.
//
// The module has C linkage so that a C caller can link it as well.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The problem: the n x n matrix Q (n row pointers, each to n ints; entry
// (i, j) is Q[i][j], not necessarily symmetric) and m, the least number of
// ones that initialSolution draws for and that the tabu search keeps.
typedef struct probleme {
  int n;
  int m;
  int** Q;
} probleme;

// ---------------------------------------------------------------------------
// The tabu queue. The module does not supply it: whoever links the module
// does (the library tabuqueue is one such queue). What the module needs:
//
// - the record's first member is an int holding the number of vectors the
//   queue holds; tabou reads it directly;
// - initQueue(n) returns a new, empty queue for vectors of n entries;
// - push makes the vector, a block from malloc, its newest entry and takes
//   it over: the module never writes or releases a vector it has pushed, and
//   keeps reading it (as tabou's current vector) while the queue holds it,
//   so the queue must keep it unchanged until it is popped;
// - pop removes the oldest entry and hands it to its caller, as a block from
//   malloc that the caller releases with free (tabou does); it is only
//   called on a queue that holds at least one entry;
// - contains answers nonzero when the queue holds a vector equal to the
//   given one in all n entries; the given vector is a scratch block that the
//   caller changes right after the call. tabou asks it up to n times per
//   iteration, so it should cost little more than reading the vector.
typedef struct Queue Queue;
Queue* initQueue(int n);
void push(Queue* queue, int* vecteur);
int* pop(Queue* queue);
int contains(Queue* queue, const int* vecteur);

// ---------------------------------------------------------------------------
// Objective and neighbourhood.

// F(x) = sum over i, j of Q[i][j] * x[i] * x[j]: for a 0/1 vector, the sum of
// Q[i][j] over the pairs whose entries are both 1. The sums wrap modulo 2^32
// as 32-bit arithmetic does, instead of overflowing: the result is the true
// value reduced into the int range. Allocates nothing.
int resolveF(probleme p, const int* x);

// A random vector holding at least m ones: draws all n entries, each the
// remainder modulo 2 of one rand() value, as often as it takes. Every draw
// consumes exactly n values of the generator, the first draw is always made,
// and m at 0 or below accepts it whatever it holds; m above n is taken as n
// (the all-ones vector ends the draws). Does not return before a draw
// succeeds: with m close to n that takes about 2^n draws.
int* initialSolution(probleme p);

// The neighbour of x with the lowest objective value, the lowest flip
// position among equal values. It always differs from x in exactly one entry,
// even when every neighbour is worse than x; m is not consulted. x is not
// modified. Costs one evaluation of x, O(n^2), each neighbour's value
// following from it in O(1), exactly as resolveF would give it.
int* meilleur_voisin(probleme p, const int* x);

// ---------------------------------------------------------------------------
// Steepest hill climbing.

// Lowers F over single flips, in trials, and leaves the best vector found in
// x. The first trial starts from the best neighbour of x, every later one
// from the best neighbour of the restart vector 0 0 1 1 1 0. A trial moves to
// the best neighbour of its current candidate while that candidate is
// strictly lower than the best value found so far, and stops after the step
// numbered nb_choisis_max (never, when it is 0 or below: a step without
// improvement always comes). The search makes nb_essais_max + 1 trials, or
// one when nb_essais_max is negative. m is not consulted.
//
// Trace on stdout: "nb_essais, nb_choisis : %d, %d\n" then "val = %d\n" for
// each accepted move (trial number from 1, step number from 1 in every
// trial), and after every trial the n restart entries, each as "%d ", with
// no line end: whatever comes next continues that line.
//
// A step costs O(n): the candidate moves in place with its value and the
// change that each flip would make, which one flip updates for all n flips
// in O(n). Starting a trial (from x or from the restart vector) costs one
// evaluation, O(n^2).
void steepest_hill_climbing(probleme p, int* x, int nb_choisis_max, int nb_essais_max);

// ---------------------------------------------------------------------------
// Tabu search.

// The admissible neighbours of x, in walk order: those with at least m ones
// that the queue does not contain (contains is not asked about the others).
// Returns a fresh list of n slots, the first k holding fresh copies of the k
// admissible neighbours and the rest null; or null when none is admissible.
// A reader stops at the first null slot or after n slots. To release a list,
// free each vector up to the first null slot, then the list.
int** voisins_non_tabou(probleme p, const int* x, Queue* queue);

// A fresh copy of the vector of `list` with the lowest objective value, the
// earliest slot among equal values; reads up to the first null slot or n
// slots. Null when the list or its slot 0 is null. The list is not changed.
// Slot 0 is evaluated in full, O(n^2); a slot that differs from the last one
// evaluated in full in at most two entries, as the vectors of a list from
// voisins_non_tabou do, follows from it in O(n); any other slot is evaluated
// in full. Either way the values are those resolveF gives.
int* meilleur_voisin_non_tabou(probleme p, int** list);

// Runs a tabu search from the vector 1 0 0 1 1 0 and returns the first vector
// met with the lowest objective value. It makes the queue with initQueue(n)
// and pushes the starting vector on it before the first move. Each iteration
// moves to the best admissible neighbour of the current vector (even when
// worse), or sets the stop flag when there is none; pops and drops the
// queue's oldest vector when it holds taille_tabou of them (never, when
// taille_tabou is 0 or below); pushes the current vector (on the stopping
// iteration too, as a block of its own with the same entries); then prints
// "nb_depl : %d\n" with the iteration number. It stops after the stopping
// iteration or after iteration nb_depl_max, and always makes at least one.
// At the end it pops the oldest vector left in the queue and prints its n
// entries, each as "%d ", then "\n".
//
// Memory: every vector tabou pops is released (the one popped at the end
// once printed); the queue holds at most taille_tabou vectors (all of them
// when taille_tabou is 0 or below), and the queue, which the contract gives
// no way to release, stays with the vectors it still holds. Everything else
// is released. An iteration costs O(n^2) plus n calls of contains.
int* tabou(probleme p, int taille_tabou, int nb_depl_max);

#ifdef __cplusplus
}  // extern "C"
#endif
