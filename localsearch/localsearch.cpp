// The local search routines: objective, single-flip neighbourhood, steepest
// hill climbing and tabu search.
#include "localsearch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The routines have no way to report a failed allocation to their caller, so
// running out of memory ends the process with a message instead of writing
// through a null pointer.
void* allouer(size_t taille) {
  void* bloc = std::malloc(taille == 0 ? 1 : taille);
  if (bloc == nullptr) {
    std::fprintf(stderr, "localsearch: out of memory\n");
    std::exit(EXIT_FAILURE);
  }
  return bloc;
}

int* nouveauVecteur(int n) {
  return static_cast<int*>(allouer(sizeof(int) * static_cast<size_t>(n)));
}

int* copieVecteur(int n, const int* x) {
  int* copie = nouveauVecteur(n);
  std::memcpy(copie, x, sizeof(int) * n);
  return copie;
}

// Flips a 0/1 entry; xor rather than (v + 1) % 2 so that flipping twice
// restores any value and no arithmetic can overflow.
void basculer(int* x, int i) { x[i] ^= 1; }

int nombreDeUns(int n, const int* x) {
  int uns = 0;
  for (int i = 0; i < n; ++i) uns += x[i];
  return uns;
}

// The fixed six-entry vectors of the searches, stretched to n entries by
// repeating them: entry i is motif[i mod 6].
int* vecteurFixe(int n, const int (&motif)[6]) {
  int* x = nouveauVecteur(n);
  for (int i = 0; i < n; ++i) x[i] = motif[i % 6];
  return x;
}

const int kRedemarrage[6] = {0, 0, 1, 1, 1, 0};
const int kDepartTabou[6] = {1, 0, 0, 1, 1, 0};

// The count that the queue keeps as its record's first member.
int compteFile(Queue* file) { return *reinterpret_cast<const int*>(file); }

void libererListe(int n, int** liste) {
  for (int i = 0; i < n && liste[i] != nullptr; ++i) std::free(liste[i]);
  std::free(liste);
}

}  // namespace

int resolveF(probleme p, const int* x) {
  // Unsigned arithmetic wraps modulo 2^32 where signed arithmetic would
  // overflow; the conversion back to int keeps the same 32 bits.
  unsigned total = 0;
  for (int i = 0; i < p.n; ++i) {
    unsigned ligne = 0;
    for (int j = 0; j < p.n; ++j) {
      ligne += static_cast<unsigned>(p.Q[i][j]) * static_cast<unsigned>(x[j]);
    }
    total += ligne * static_cast<unsigned>(x[i]);
  }
  return static_cast<int>(total);
}

int* initialSolution(probleme p) {
  const int voulus = p.m > p.n ? p.n : p.m;
  int* x = nouveauVecteur(p.n);
  int uns;
  do {
    uns = 0;
    for (int i = 0; i < p.n; ++i) {
      x[i] = std::rand() % 2;
      uns += x[i];
    }
  } while (uns < voulus);
  return x;
}

int* meilleur_voisin(probleme p, const int* x) {
  int* travail = copieVecteur(p.n, x);
  int* meilleur = nouveauVecteur(p.n);
  basculer(travail, 0);
  int meilleureValeur = resolveF(p, travail);
  std::memcpy(meilleur, travail, sizeof(int) * p.n);
  for (int i = 1; i < p.n; ++i) {
    basculer(travail, i - 1);
    basculer(travail, i);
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
  int* redemarrage = vecteurFixe(p.n, kRedemarrage);
  int meilleureValeur = resolveF(p, x);
  int* candidat = meilleur_voisin(p, x);
  int valeurCandidat = resolveF(p, candidat);

  // Wider than int so that nb_essais_max = INT_MAX ends after its
  // INT_MAX + 1 trials instead of overflowing. Only the first two trials can
  // accept a move (every later one starts from the same candidate, which
  // cannot beat the best any more), so the number printed always fits.
  long long nb_essais = 0;
  int nb_choisis = 0;
  do {
    ++nb_essais;
    bool finEssai = false;
    do {
      ++nb_choisis;
      if (valeurCandidat < meilleureValeur) {
        meilleureValeur = valeurCandidat;
        std::memcpy(x, candidat, sizeof(int) * p.n);
        std::printf("nb_essais, nb_choisis : %d, %d\n", static_cast<int>(nb_essais), nb_choisis);
        std::printf("val = %d\n", resolveF(p, x));
      } else {
        finEssai = true;
      }
      int* suivant = meilleur_voisin(p, candidat);
      std::free(candidat);
      candidat = suivant;
      valeurCandidat = resolveF(p, candidat);
    } while (nb_choisis != nb_choisis_max && !finEssai);

    nb_choisis = 0;
    for (int i = 0; i < p.n; ++i) std::printf("%d ", redemarrage[i]);
    std::free(candidat);
    candidat = meilleur_voisin(p, redemarrage);
    valeurCandidat = resolveF(p, candidat);
  } while (nb_essais <= nb_essais_max);

  std::free(candidat);
  std::free(redemarrage);
}

int** voisins_non_tabou(probleme p, const int* x, Queue* queue) {
  int** liste = static_cast<int**>(allouer(sizeof(int*) * p.n));
  int* travail = copieVecteur(p.n, x);
  int remplis = 0;
  for (int i = 0; i < p.n; ++i) {
    if (i == 0) {
      basculer(travail, 0);
    } else {
      basculer(travail, i - 1);
      basculer(travail, i);
    }
    if (nombreDeUns(p.n, travail) >= p.m && contains(queue, travail) == 0) {
      liste[remplis++] = copieVecteur(p.n, travail);
    }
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
  int* meilleur = copieVecteur(p.n, list[0]);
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
  // The current vectors all go on the queue, which keeps them: none of them
  // is released here.
  int* courant = vecteurFixe(p.n, kDepartTabou);
  Queue* file = initQueue(p.n);
  int* meilleur = nouveauVecteur(p.n);
  push(file, courant);
  std::memcpy(meilleur, courant, sizeof(int) * p.n);

  int nb_depl = 0;
  bool arret = false;
  do {
    int** voisins = voisins_non_tabou(p, courant, file);
    if (voisins != nullptr) {
      courant = meilleur_voisin_non_tabou(p, voisins);
      libererListe(p.n, voisins);
    } else {
      arret = true;
    }
    if (compteFile(file) == taille_tabou) pop(file);
    push(file, courant);
    if (resolveF(p, courant) < resolveF(p, meilleur)) {
      std::memcpy(meilleur, courant, sizeof(int) * p.n);
    }
    ++nb_depl;
    std::printf("nb_depl : %d\n", nb_depl);
  } while (!arret && nb_depl < nb_depl_max);

  const int* ancien = pop(file);
  for (int i = 0; i < p.n; ++i) std::printf("%d ", ancien[i]);
  std::printf("\n");
  return meilleur;
}
