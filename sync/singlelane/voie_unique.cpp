// The single-lane section monitor.
#include "voie_unique.h"

#include <cstdio>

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
  std::printf("%d : nbVoit \n", nbVoit);
  nbVoit++;
  std::printf("%d : nbVoit dem \n", nbVoit);
  std::printf("%d %d : sens, monSens \n", sens, monSens);
  // Each entry wakes the next waiter of its own direction, if any.
  pthread_cond_signal(&A[monSens]);
  pthread_mutex_unlock(&mutex);
}

void libererAccesVU(int monSens) {
  pthread_mutex_lock(&mutex);
  nbVoit--;
  std::printf("%d : nbVoit lib \n", nbVoit);
  std::printf("%d %d : sens, monSens \n", sens, monSens);
  if (nbVoit <= 0) {
    // The last one out hands the section over; sens stays as it is until
    // the next vehicle, of either direction, claims it.
    const int o = oppose(monSens);
    std::printf("%d : nbVoit liblib \n", nbVoit);
    std::printf("%d %d : sens, monSens \n", o, monSens);
    pthread_cond_signal(&A[o]);
  }
  pthread_mutex_unlock(&mutex);
}

int oppose(int d) { return (d + 1) % 2; }
