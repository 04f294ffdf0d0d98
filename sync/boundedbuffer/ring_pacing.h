// The pacing of the ring's operations: how a thread takes the monitor's
// lock, waits for room or for a message, wakes the other side and writes
// its trace line. None of it changes what the monitor does or prints, only
// how cheap its hand-offs are: every line is printed under the one lock, so
// the hand-offs set the pace of the whole program.
//
// - A thread that finds the lock taken watches it for a bounded time before
//   sleeping in the kernel (verrouiller).
// - One that finds the ring full or empty first releases the lock and spins
//   on the count of full slots a few bounded times, waiting for half the
//   ring's worth of room or messages so that the other side works in runs,
//   and only then sleeps on its condition (attendrePlace, attendreMessage).
// - An operation signals the other side's condition only while a thread
//   sleeps there that no signal has reached yet (reveillerProducteur,
//   reveillerConsommateur).
// - The trace line is composed in place from its format's words and written
//   without stdio's own lock, the monitor's lock serialising every line
//   already (ecrireDepot, ecrireRetrait).
// On a single processor nothing spins: every pause would delay the thread
// waited for.
#pragma once

#include <atomic>

#include "ring_monitor.h"

// The slots actually used: nbCases, kept within the array so that no value
// of it can make the monitor write outside the ring.
inline int casesUtilisees() { return nbCases < NB_CASES_MAX ? nbCases : NB_CASES_MAX; }

// The count of full slots, read and written atomically, always through
// here: spinning threads read it without holding the lock. The lock still
// orders every change, so relaxed accesses are enough.
inline int nbPleines() {
  return std::atomic_ref<int>(resCritiques.nbCasesPleines).load(std::memory_order_relaxed);
}
// Adds `delta` to the count; mutex held.
inline void compterPleines(int delta) {
  std::atomic_ref<int>(resCritiques.nbCasesPleines)
      .store(nbPleines() + delta, std::memory_order_relaxed);
}

// Looks once at the processors the program may run on. Call it before any
// producer or consumer starts.
void preparerCadence();

// Locks mutex, watching it for a bounded time while another thread holds it.
void verrouiller();

// One wait of the loop "while the ring is full, wait on Produ" (of "while
// it is empty, wait on Consom" for attendreMessage), with mutex held on
// entry and on return, like pthread_cond_wait; the caller tests the ring
// again. `tours` counts the spins of the operation, from 0: the first few
// spin with the lock released, later ones sleep on the condition.
void attendrePlace(int* tours);
void attendreMessage(int* tours);

// Signals Produ (Consom) once, if a producer (consumer) sleeps there that no
// signal has reached yet. Mutex held.
void reveillerProducteur();
void reveillerConsommateur();

// Writes LIGNE_DEPOT (LIGNE_RETRAIT) for the thread's number and the
// message, at most TAILLE_TEXTE - 1 characters of its text, in one unlocked
// write. Mutex held.
void ecrireDepot(int numProd, const Message& message);
void ecrireRetrait(int numCons, const Message& message);
