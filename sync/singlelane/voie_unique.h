// The single-lane section monitor: vehicles of two directions, 0 and 1,
// share a one-lane section of road. Any number of vehicles of one direction
// may be on it together; vehicles of the two directions never are.
//
// DESIGN. Two counters guarded by one mutex, and one condition variable per
// direction. The first vehicle to find the section empty claims it for its
// direction (`sens`); vehicles of that direction then enter freely, even
// while the other direction waits: there is no turn-taking. A vehicle of the
// other direction waits on A[its direction]. Wake-ups are one at a time,
// never a broadcast: the last vehicle out signals one waiter of the other
// direction, and every vehicle that enters signals one more of its own, so a
// queue of one direction drains as a chain. Every wait is a loop that tests
// again whether the section is empty or held by the waiter's direction, so a
// spurious wake-up, or a woken vehicle that finds the section claimed again
// by the other direction, only waits once more.
//
// Invariant while mutex is free: nbVoit >= 0, and when nbVoit > 0 every
// vehicle counted in it has direction `sens`. While the section is empty,
// `sens` keeps the direction of its last holder.
//
// Both procedures print their trace lines on standard output, one printf per
// line, with mutex held, so their order on the stream is the order of the
// monitor's state changes. The mutex and conditions are set up by their
// static initialisers; the results of the pthread calls are not examined.
#pragma once

#include <pthread.h>

extern int nbVoit;  // vehicles on the section now; guarded by mutex
extern int sens;    // direction holding the section, or its last holder; guarded by mutex
extern pthread_mutex_t mutex;
extern pthread_cond_t A[2];  // A[d]: vehicles of direction d wait here for the section

// Sets nbVoit and sens to 0. Only before any vehicle uses the monitor: it
// takes no lock.
void init();

// Blocks while the section is held by the other direction; returns with the
// caller admitted and counted in nbVoit. Prints three lines: the count before
// the entry, the count after it, then sens and monSens. monSens must be 0 or
// 1, and each call must be followed by one libererAccesVU with the same
// direction from the same vehicle.
void demanderAccesVU(int monSens);

// Counts the caller out of the section; the last one out wakes one waiting
// vehicle of the other direction. Never blocks beyond the mutex. Prints the
// count after the exit and sens, monSens; when the section is then empty,
// also the count (0) and the direction woken, monSens.
void libererAccesVU(int monSens);

// The other direction: 1 for 0, 0 for 1. Only for 0 and 1.
int oppose(int d);
