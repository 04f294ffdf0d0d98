// The readers/writers monitor, writers first.
#include "lecteurs_redacteurs.h"

#include <cstdio>

#include "readerswriters_trace.h"

int ecrCours = 0;
int nbLectureCours = 0;
int nbRedacteurAtt = 0;
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t lecteur = PTHREAD_COND_INITIALIZER;
pthread_cond_t redacteur = PTHREAD_COND_INITIALIZER;

void debutLecture() {
  pthread_mutex_lock(&mutex);
  // A waiting writer bars new readers too: that is the writers' priority.
  while (ecrCours != 0 || nbRedacteurAtt != 0) pthread_cond_wait(&lecteur, &mutex);
  std::printf(LIGNE_ADMISSION, nbRedacteurAtt);
  nbLectureCours++;
  pthread_mutex_unlock(&mutex);
}

void finLecture() {
  pthread_mutex_lock(&mutex);
  nbLectureCours--;
  // Only the last reader out can free the resource for a writer.
  if (nbLectureCours == 0) pthread_cond_signal(&redacteur);
  pthread_mutex_unlock(&mutex);
}

void debutEcriture() {
  pthread_mutex_lock(&mutex);
  nbRedacteurAtt++;  // before waiting, so that no new reader gets in meanwhile
  while (nbLectureCours > 0 || ecrCours == 1) pthread_cond_wait(&redacteur, &mutex);
  nbRedacteurAtt--;
  ecrCours = 1;
  pthread_mutex_unlock(&mutex);
}

void finEcriture() {
  pthread_mutex_lock(&mutex);
  ecrCours = 0;
  // Another writer goes before any reader; readers go only after the last
  // writer of a run, all at once.
  if (nbRedacteurAtt != 0)
    pthread_cond_signal(&redacteur);
  else
    pthread_cond_broadcast(&lecteur);
  pthread_mutex_unlock(&mutex);
}

void init() {
  pthread_mutex_lock(&mutex);
  ecrCours = 0;
  nbLectureCours = 0;
  nbRedacteurAtt = 0;
  pthread_mutex_unlock(&mutex);
}
