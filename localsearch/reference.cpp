// The literal reading: each routine as its steps say, each value by resolveF.
#include "reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reference {
namespace {

int* nouveau(int n) { return static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(n))); }

int* copie(int n, const int* x) {
  int* c = nouveau(n);
  std::memcpy(c, x, sizeof(int) * static_cast<size_t>(n));
  return c;
}

int* fixe(int n, const int (&motif)[6]) {
  int* x = nouveau(n);
  for (int i = 0; i < n; ++i) x[i] = motif[i % 6];
  return x;
}

const int kRedemarrage[6] = {0, 0, 1, 1, 1, 0};
const int kDepart[6] = {1, 0, 0, 1, 1, 0};

}  // namespace

int* meilleur_voisin(probleme p, const int* x) {
  int* travail = copie(p.n, x);
  int* meilleur = nouveau(p.n);
  travail[0] ^= 1;
  int meilleureValeur = resolveF(p, travail);
  std::memcpy(meilleur, travail, sizeof(int) * p.n);
  for (int i = 1; i < p.n; ++i) {
    travail[i - 1] ^= 1;
    travail[i] ^= 1;
    const int valeur = resolveF(p, travail);
    if (valeur < meilleureValeur) {
      meilleureValeur = valeur;
      std::memcpy(meilleur, travail, sizeof(int) * p.n);
    }
  }
  std::free(travail);
  return meilleur;
}

void steepest_hill_climbing(probleme p, int* x, int nb_choisis_max, int nb_essais_max) {
  int* redemarrage = fixe(p.n, kRedemarrage);
  int meilleureValeur = resolveF(p, x);
  int* candidat = reference::meilleur_voisin(p, x);
  int valeurCandidat = resolveF(p, candidat);
  long long nb_essais = 0;
  int nb_choisis = 0;
  do {
    ++nb_essais;
    bool fin = false;
    do {
      ++nb_choisis;
      if (valeurCandidat < meilleureValeur) {
        meilleureValeur = valeurCandidat;
        std::memcpy(x, candidat, sizeof(int) * p.n);
        std::printf("nb_essais, nb_choisis : %d, %d\n", static_cast<int>(nb_essais), nb_choisis);
        std::printf("val = %d\n", resolveF(p, x));
      } else {
        fin = true;
      }
      int* suivant = reference::meilleur_voisin(p, candidat);
      std::free(candidat);
      candidat = suivant;
      valeurCandidat = resolveF(p, candidat);
    } while (nb_choisis != nb_choisis_max && !fin);
    nb_choisis = 0;
    for (int i = 0; i < p.n; ++i) std::printf("%d ", redemarrage[i]);
    std::free(candidat);
    candidat = reference::meilleur_voisin(p, redemarrage);
    valeurCandidat = resolveF(p, candidat);
  } while (nb_essais <= nb_essais_max);
  std::free(candidat);
  std::free(redemarrage);
}

int** voisins_non_tabou(probleme p, const int* x, Queue* queue) {
  int** liste = static_cast<int**>(std::malloc(sizeof(int*) * static_cast<size_t>(p.n)));
  int* travail = copie(p.n, x);
  int remplis = 0;
  for (int i = 0; i < p.n; ++i) {
    if (i > 0) travail[i - 1] ^= 1;
    travail[i] ^= 1;
    int uns = 0;
    for (int j = 0; j < p.n; ++j) uns += travail[j];
    if (uns >= p.m && contains(queue, travail) == 0) liste[remplis++] = copie(p.n, travail);
  }
  std::free(travail);
  if (remplis == 0) {
    std::free(liste);
    return nullptr;
  }
  for (int i = remplis; i < p.n; ++i) liste[i] = nullptr;
  return liste;
}

int* meilleur_voisin_non_tabou(probleme p, int** list) {
  if (list == nullptr || list[0] == nullptr) return nullptr;
  int* meilleur = copie(p.n, list[0]);
  int meilleureValeur = resolveF(p, meilleur);
  for (int i = 1; i < p.n && list[i] != nullptr; ++i) {
    const int valeur = resolveF(p, list[i]);
    if (valeur < meilleureValeur) {
      meilleureValeur = valeur;
      std::memcpy(meilleur, list[i], sizeof(int) * p.n);
    }
  }
  return meilleur;
}

int* tabou(probleme p, int taille_tabou, int nb_depl_max) {
  int* courant = fixe(p.n, kDepart);
  Queue* file = initQueue(p.n);
  int* meilleur = nouveau(p.n);
  push(file, courant);
  std::memcpy(meilleur, courant, sizeof(int) * p.n);
  int nb_depl = 0;
  bool arret = false;
  do {
    int** voisins = reference::voisins_non_tabou(p, courant, file);
    if (voisins != nullptr) {
      courant = reference::meilleur_voisin_non_tabou(p, voisins);
      for (int i = 0; i < p.n && voisins[i] != nullptr; ++i) std::free(voisins[i]);
      std::free(voisins);
    } else {
      arret = true;
      courant = copie(p.n, courant);  // the module's ownership: one block per push
    }
    if (*reinterpret_cast<const int*>(file) == taille_tabou) std::free(pop(file));
    push(file, courant);
    if (resolveF(p, courant) < resolveF(p, meilleur)) {
      std::memcpy(meilleur, courant, sizeof(int) * p.n);
    }
    ++nb_depl;
    std::printf("nb_depl : %d\n", nb_depl);
  } while (!arret && nb_depl < nb_depl_max);
  int* ancien = pop(file);
  for (int i = 0; i < p.n; ++i) std::printf("%d ", ancien[i]);
  std::printf("\n");
  std::free(ancien);
  return meilleur;
}

}  // namespace reference
