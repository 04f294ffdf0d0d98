// The message ring shared by the producer and consumer threads of
// boundedbuffer: a monitor over a ring of at most NB_CASES_MAX slots.
//
// A producer deposits one message at a time and waits while every slot in use
// is full; a consumer withdraws one at a time and waits while none is full.
// Messages leave the ring in the order in which they entered it, whichever
// producer made them. Every deposit and every withdrawal prints one trace line
// on standard output while the monitor's lock is still held, so the order of
// the trace lines is the order in which the ring changed.
//
// DESIGN: the whole state is global and guarded by the single mutex `mutex`.
// `Produ` stands for "a slot has been freed": producers wait on it while the
// ring is full and a withdrawal signals it once. `Consom` stands for "a
// message has arrived": consumers wait on it while the ring is empty and a
// deposit signals it once. Every waiter tests its condition in a loop before
// and after each wait. No order among waiting producers, or among waiting
// consumers, is promised.
//
// How a thread takes the lock, waits and wakes the other side, and how it
// writes its line, is the pacing of ring_pacing.h: bounded spins before
// every sleep, signals only to sleepers, lines composed by hand. It changes
// how fast the hand-offs go, never what the monitor does or prints.
//
// Invariants while `mutex` is free: 0 <= nbCasesPleines <= nbCases; both
// indices lie in 0 .. nbCases - 1; indDepot == (indRetrait + nbCasesPleines)
// modulo nbCases. Slots from nbCases on are never touched.
#pragma once

#include <pthread.h>

#include "boundedbuffer_trace.h"  // NB_CASES_MAX, TAILLE_TEXTE and the line formats

// One message, and one slot of the ring.
struct Message {
  char texte[TAILLE_TEXTE];  // NUL-terminated, at most TAILLE_TEXTE - 1 characters
  int type;                  // shown as T<type>
  int numProd;               // producer that made it; -1 in a slot never filled
};

// The ring itself.
struct RessourcesCritiques {
  Message cases[NB_CASES_MAX];  // only the first nbCases are used
  int indDepot;                 // slot that the next deposit fills
  int indRetrait;               // slot that the next withdrawal empties
  int nbCasesPleines;           // messages deposited and not yet withdrawn; read atomically
};

extern RessourcesCritiques resCritiques;  // guarded by mutex

// Number of slots in use. Set before initialiserVarPartagees and before any
// thread starts, read-only afterwards. A value above NB_CASES_MAX acts as
// NB_CASES_MAX; with 0 or less the ring has no slot at all, so every deposit
// and every withdrawal waits (the program refuses such runs before they start).
extern int nbCases;

extern pthread_mutex_t mutex;  // guards resCritiques
extern pthread_cond_t Produ;   // producers wait here while the ring is full
extern pthread_cond_t Consom;  // consumers wait here while the ring is empty

// Brings the ring to its initial state: both indices 0 and every slot in use
// holding "Message vide", type 0 and producer -1. nbCasesPleines is left as
// it is (0 from program start). Takes no lock: call it once, after setting
// nbCases and before any producer or consumer starts.
void initialiserVarPartagees();

// Deposits `message` at the deposit index and prints its trace line, waking
// one sleeping consumer. Blocks while every slot in use is full. `numProd` only
// serves the trace line. A text longer than TAILLE_TEXTE - 1 is cut short.
void deposer(int numProd, Message message);

// Withdraws the oldest message into *destination and prints its trace line,
// waking one sleeping producer. Blocks while no slot is full. `numCons` only
// serves the trace line. The slot keeps its content.
void retirer(Message* destination, int numCons);

// The copies in and out of the ring, with `mutex` held; used by deposer and
// retirer only. Each advances its index modulo the number of slots in use.
void depot(const Message* message);
void retrait(Message* destination);

// Prints the slots in use on one line: "[ ", then "[T<type>] <texte> (de
// <numProd>), " per slot, then "]". Takes no lock: call it with `mutex` held,
// or while no producer or consumer runs.
void afficherBuffer();
