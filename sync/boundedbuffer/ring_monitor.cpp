// The message ring monitor: globals, copies in and out, and the two blocking
// operations.
#include "ring_monitor.h"

#include <cstdio>
#include <cstring>

RessourcesCritiques resCritiques;
int nbCases;
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t Produ = PTHREAD_COND_INITIALIZER;
pthread_cond_t Consom = PTHREAD_COND_INITIALIZER;

namespace {

// The slots actually used: nbCases, kept within the array so that no value
// of it can make the monitor write outside the ring.
int casesUtilisees() { return nbCases < NB_CASES_MAX ? nbCases : NB_CASES_MAX; }

// Copies a text with its NUL, cut short rather than overflowing.
void copierTexte(char (&destination)[TAILLE_TEXTE], const char (&source)[TAILLE_TEXTE]) {
  const std::size_t longueur = strnlen(source, TAILLE_TEXTE - 1);
  std::memcpy(destination, source, longueur);
  destination[longueur] = '\0';
}

}  // namespace

void initialiserVarPartagees() {
  resCritiques.indDepot = 0;
  resCritiques.indRetrait = 0;
  for (int i = 0; i < casesUtilisees(); ++i) {
    Message& slot = resCritiques.cases[i];
    std::snprintf(slot.texte, sizeof slot.texte, "%s", "Message vide");
    slot.type = 0;
    slot.numProd = -1;
  }
}

void depot(const Message* message) {
  Message& slot = resCritiques.cases[resCritiques.indDepot];
  copierTexte(slot.texte, message->texte);
  slot.type = message->type;
  slot.numProd = message->numProd;
  resCritiques.indDepot = (resCritiques.indDepot + 1) % casesUtilisees();
}

void retrait(Message* destination) {
  const Message& slot = resCritiques.cases[resCritiques.indRetrait];
  copierTexte(destination->texte, slot.texte);
  destination->type = slot.type;
  destination->numProd = slot.numProd;
  resCritiques.indRetrait = (resCritiques.indRetrait + 1) % casesUtilisees();
}

void deposer(int numProd, Message message) {
  pthread_mutex_lock(&mutex);
  // ">=" rather than "==": with no slot in use the ring is always full, and
  // the deposit waits instead of computing an index modulo 0.
  while (resCritiques.nbCasesPleines >= casesUtilisees()) pthread_cond_wait(&Produ, &mutex);
  depot(&message);
  ++resCritiques.nbCasesPleines;
  // The precision bounds the read of a text that lacks its NUL.
  std::printf("\tProd %d : Message a ete depose = [T%d] %.*s (de %d)\n", numProd, message.type,
              TAILLE_TEXTE - 1, message.texte, message.numProd);
  pthread_cond_signal(&Consom);
  pthread_mutex_unlock(&mutex);
}

void retirer(Message* destination, int numCons) {
  pthread_mutex_lock(&mutex);
  while (resCritiques.nbCasesPleines <= 0) pthread_cond_wait(&Consom, &mutex);
  retrait(destination);
  --resCritiques.nbCasesPleines;
  std::printf("\t\tConso %d : Message a ete lu = [T%d] %s (de %d)\n", numCons, destination->type,
              destination->texte, destination->numProd);
  pthread_cond_signal(&Produ);
  pthread_mutex_unlock(&mutex);
}

void afficherBuffer() {
  // The whole dump is composed first so that it reaches the output in one
  // call, like every other trace line.
  char ligne[NB_CASES_MAX * (TAILLE_TEXTE + 40) + 8];
  std::size_t fin = 0;
  for (int i = 0; i < casesUtilisees(); ++i) {
    const Message& slot = resCritiques.cases[i];
    const int ecrit = std::snprintf(ligne + fin, sizeof ligne - fin, "[T%d] %s (de %d), ",
                                    slot.type, slot.texte, slot.numProd);
    if (ecrit > 0) fin += static_cast<std::size_t>(ecrit);
    if (fin >= sizeof ligne) fin = sizeof ligne - 1;
  }
  ligne[fin] = '\0';
  std::printf("[ %s]\n", ligne);
}
