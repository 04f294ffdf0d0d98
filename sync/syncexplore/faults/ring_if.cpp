// boundedbuffer's ring monitor as its plain algorithm goes, with one fault:
// a consumer tests the ring with `if` around its wait. One woken for a
// message that another consumer took meanwhile withdraws from the empty
// ring, and the trace shows it. Linked with boundedbuffer's own driver, so
// that the trace checker sees a boundedbuffer trace.
#include <cstdio>
#include <cstring>

#include "ring_monitor.h"

RessourcesCritiques resCritiques;
int nbCases;
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t Produ = PTHREAD_COND_INITIALIZER;
pthread_cond_t Consom = PTHREAD_COND_INITIALIZER;

void initialiserVarPartagees() {
  resCritiques.indDepot = 0;
  resCritiques.indRetrait = 0;
  for (int i = 0; i < nbCases; ++i) {
    std::snprintf(resCritiques.cases[i].texte, TAILLE_TEXTE, "%s", TEXTE_VIDE);
    resCritiques.cases[i].type = 0;
    resCritiques.cases[i].numProd = -1;
  }
}

void depot(const Message* message) {
  resCritiques.cases[resCritiques.indDepot] = *message;
  resCritiques.indDepot = (resCritiques.indDepot + 1) % nbCases;
}

void retrait(Message* destination) {
  *destination = resCritiques.cases[resCritiques.indRetrait];
  resCritiques.indRetrait = (resCritiques.indRetrait + 1) % nbCases;
}

void deposer(int numProd, Message message) {
  pthread_mutex_lock(&mutex);
  while (resCritiques.nbCasesPleines == nbCases) pthread_cond_wait(&Produ, &mutex);
  depot(&message);
  resCritiques.nbCasesPleines++;
  std::printf(LIGNE_DEPOT, numProd, message.type, message.texte, message.numProd);
  pthread_cond_signal(&Consom);
  pthread_mutex_unlock(&mutex);
}

void retirer(Message* destination, int numCons) {
  pthread_mutex_lock(&mutex);
  if (resCritiques.nbCasesPleines == 0) pthread_cond_wait(&Consom, &mutex);  // the fault
  retrait(destination);
  resCritiques.nbCasesPleines--;
  std::printf(LIGNE_RETRAIT, numCons, destination->type, destination->texte, destination->numProd);
  pthread_cond_signal(&Produ);
  pthread_mutex_unlock(&mutex);
}

void afficherBuffer() {}
