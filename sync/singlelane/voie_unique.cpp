// The single-lane section monitor.
#include "voie_unique.h"

#include <cstdio>

#include "singlelane_trace.h"

int nbVoit = 0;
int sens = 0;
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t A[2] = {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER};

void init() {
  nbVoit = 0;
  sens = 0;
}

void demanderAccesVU(int monSens) {
  pthread_mutex_lock(&mutex);
  // Tested again after every wake-up: the section may have been claimed by
  // the other direction between the signal and this thread's turn.
  while (nbVoit > 0 && sens != monSens) pthread_cond_wait(&A[monSens], &mutex);
  sens = monSens;  // claims the section when it is empty; unchanged otherwise
  std::printf(LIGNE_COMPTE, nbVoit);
  nbVoit++;
  std::printf(LIGNE_COMPTE_DEMANDE, nbVoit);
  std::printf(LIGNE_SENS, sens, monSens);
  // Each entry wakes the next waiter of its own direction, if any.
  pthread_cond_signal(&A[monSens]);
  pthread_mutex_unlock(&mutex);
}

void libererAccesVU(int monSens) {
  pthread_mutex_lock(&mutex);
  nbVoit--;
  std::printf(LIGNE_COMPTE_LIBERE, nbVoit);
  std::printf(LIGNE_SENS, sens, monSens);
  if (nbVoit <= 0) {
    // The last one out hands the section over; sens stays as it is until
    // the next vehicle, of either direction, claims it.
    const int o = oppose(monSens);
    std::printf(LIGNE_COMPTE_VIDE, nbVoit);
    std::printf(LIGNE_SENS, o, monSens);
    pthread_cond_signal(&A[o]);
  }
  pthread_mutex_unlock(&mutex);
}

int oppose(int d) { return (d + 1) % 2; }
