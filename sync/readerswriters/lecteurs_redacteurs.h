// The readers/writers monitor: any number of readers may use the shared
// resource at once, a writer uses it alone, and writers come first.
//
// DESIGN. Three counters guarded by one mutex, and one condition variable per
// kind of waiting thread. A writer counts itself in nbRedacteurAtt before it
// waits, and no reader is admitted while that count is above 0, so once a
// writer has asked, new readers queue behind it; the writer itself waits only
// for the readers already inside and for the writer currently writing. The
// last reader out signals one writer; a leaving writer hands over to one
// waiting writer if there is any, and otherwise wakes every waiting reader at
// once. Every wait is a loop, so a thread woken by a change that another has
// undone meanwhile waits again. No order among waiting readers, or among
// waiting writers, is promised.
//
// Invariants while mutex is free: ecrCours is 0 or 1; ecrCours == 1 implies
// nbLectureCours == 0; nbLectureCours and nbRedacteurAtt are never negative.
//
// The monitor never touches the resource itself and checks none of the
// results of its pthread calls. Everything is set up statically: the counters
// start at 0, the mutex and condition variables by their static initialisers.
#pragma once

#include <pthread.h>

extern int ecrCours;        // 1 while a writer writes; guarded by mutex
extern int nbLectureCours;  // readers currently reading; guarded by mutex
extern int nbRedacteurAtt;  // writers that asked and have not started; guarded by mutex
extern pthread_mutex_t mutex;
extern pthread_cond_t lecteur;    // readers wait here for writers to be done
extern pthread_cond_t redacteur;  // writers wait here for the resource to be free

// Blocks while a writer writes or waits; then admits the caller as a reader
// and prints " nbRedacteurAtt :0 \n" on standard output, mutex held.
// Each call must be followed by one finLecture from the same thread.
void debutLecture();

// Ends a reading; the last reader out wakes one waiting writer. Never blocks
// beyond the mutex.
void finLecture();

// Announces the caller as a waiting writer (which stops new readers at once),
// then blocks until no reader reads and no writer writes; returns with the
// caller writing alone. Each call must be followed by one finEcriture.
void debutEcriture();

// Ends a write: hands the resource to one waiting writer if there is any,
// otherwise wakes every waiting reader. Never blocks beyond the mutex.
void finEcriture();

// Resets the three counters to 0. Only for a monitor with no thread inside or
// waiting; the program does not need it, its counters start at 0.
void init();
