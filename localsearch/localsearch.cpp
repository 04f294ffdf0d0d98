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

long long nombreDeUns(int n, const int* x) {
  long long uns = 0;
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

// The incremental evaluation. Everything is computed modulo 2^32, as
// resolveF is: F(y + d) for a change d of y equals
//   F(y) + sum over k in d of d_k g_k + sum over k, l in d of d_k d_l Q[k][l]
// with g = (Q + Q^T) y, an identity of the ring of integers modulo 2^32, so
// a value found this way has the very bits resolveF gives, whether or not the
// sums wrap. With g known, a single or double flip costs O(1).
using Mot = unsigned;

inline Mot mot(int v) { return static_cast<Mot>(v); }

// F(y), and g = (Q + Q^T) y into `g` (n entries): O(n^2), row by row so that
// the matrix is read in its memory order.
Mot evaluer(probleme p, const int* y, Mot* g) {
  const int n = p.n;
  for (int j = 0; j < n; ++j) g[j] = 0;
  Mot total = 0;
  for (int i = 0; i < n; ++i) {
    const int* ligne = p.Q[i];
    Mot somme = 0;
    for (int j = 0; j < n; ++j) somme += mot(ligne[j]) * mot(y[j]);
    const Mot yi = mot(y[i]);
    total += somme * yi;
    g[i] += somme;
    if (yi != 0) {
      for (int j = 0; j < n; ++j) g[j] += mot(ligne[j]) * yi;
    }
  }
  return total;
}

// F of y with entry k changed by dk, from F(y) and g.
inline Mot apresUn(probleme p, Mot f, const Mot* g, int k, Mot dk) {
  return f + dk * g[k] + dk * dk * mot(p.Q[k][k]);
}

// The change a flip makes to an entry: +1 or -1 (xor 1 moves any int by one).
inline Mot ecartBascule(int v) { return mot(v ^ 1) - mot(v); }

// The lowest flip of y, whose value is f and gradient g: its position, the
// lowest among equal values, and its value in *valeur. O(n).
int meilleureBascule(probleme p, const int* y, Mot f, const Mot* g, int* valeur) {
  int meilleurK = 0;
  int meilleureValeur = static_cast<int>(apresUn(p, f, g, 0, ecartBascule(y[0])));
  for (int k = 1; k < p.n; ++k) {
    const int v = static_cast<int>(apresUn(p, f, g, k, ecartBascule(y[k])));
    if (v < meilleureValeur) {
      meilleureValeur = v;
      meilleurK = k;
    }
  }
  *valeur = meilleureValeur;
  return meilleurK;
}

// A vector with its value and gradient, kept up to date as it moves.
struct Suivi {
  int* y;
  Mot f;
  Mot* g;
};

// Moves s to its lowest neighbour: flips the entry and updates f and g, the
// gradient by one row and one column of Q: O(n).
void descendre(probleme p, Suivi* s) {
  int valeur;
  const int k = meilleureBascule(p, s->y, s->f, s->g, &valeur);
  const Mot d = ecartBascule(s->y[k]);
  const int* ligne = p.Q[k];
  for (int j = 0; j < p.n; ++j) s->g[j] += d * (mot(ligne[j]) + mot(p.Q[j][k]));
  basculer(s->y, k);
  s->f = mot(valeur);
}

// Sets s to the lowest neighbour of x: O(n^2).
void partirDe(probleme p, Suivi* s, const int* x) {
  std::memcpy(s->y, x, sizeof(int) * p.n);
  s->f = evaluer(p, s->y, s->g);
  descendre(p, s);
}

// A base vector of a list and what its neighbours' values are found from.
struct Base {
  const int* y;
  Mot f;
  Mot* g;  // n entries
};

void fixerBase(probleme p, Base* b, const int* y) {
  b->y = y;
  b->f = evaluer(p, y, b->g);
}

// F(z): from the base when z differs from it in at most two entries (O(n) to
// find them, O(1) to evaluate), otherwise by a full evaluation, z becoming
// the base: any list gets exact values, a neighbourhood list the fast path.
int valeurDepuisBase(probleme p, Base* b, const int* z) {
  int ecarts[2];
  int nombre = 0;
  for (int j = 0; j < p.n; ++j) {
    if (z[j] != b->y[j]) {
      if (nombre == 2) {
        fixerBase(p, b, z);
        return static_cast<int>(b->f);
      }
      ecarts[nombre++] = j;
    }
  }
  if (nombre == 0) return static_cast<int>(b->f);
  const int k = ecarts[0];
  const Mot dk = mot(z[k]) - mot(b->y[k]);
  const Mot f = apresUn(p, b->f, b->g, k, dk);
  if (nombre == 1) return static_cast<int>(f);
  const int l = ecarts[1];
  const Mot dl = mot(z[l]) - mot(b->y[l]);
  return static_cast<int>(f + dl * b->g[l] + dl * dl * mot(p.Q[l][l]) +
                          dk * dl * (mot(p.Q[k][l]) + mot(p.Q[l][k])));
}

// The lowest vector of a list whose slot 0 is not null, as in
// meilleur_voisin_non_tabou, with its value in *valeur. `g` is scratch of n
// entries.
int* meilleurDeListe(probleme p, int** liste, Mot* g, int* valeur) {
  Base base{nullptr, 0, g};
  fixerBase(p, &base, liste[0]);
  int meilleurI = 0;
  int meilleureValeur = static_cast<int>(base.f);
  for (int i = 1; i < p.n && liste[i] != nullptr; ++i) {
    const int v = valeurDepuisBase(p, &base, liste[i]);
    if (v < meilleureValeur) {
      meilleureValeur = v;
      meilleurI = i;
    }
  }
  *valeur = meilleureValeur;
  return copieVecteur(p.n, liste[meilleurI]);
}

Mot* nouveauxMots(int n) {
  return static_cast<Mot*>(allouer(sizeof(Mot) * static_cast<size_t>(n)));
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
  Suivi s{nouveauVecteur(p.n), 0, nouveauxMots(p.n)};
  partirDe(p, &s, x);
  std::free(s.g);
  return s.y;
}

void steepest_hill_climbing(probleme p, int* x, int nb_choisis_max, int nb_essais_max) {
  // The candidate moves in place, carrying its value and gradient: a step
  // costs O(n), a restart O(n^2). Each candidate is the best neighbour of the
  // one before, as a fresh block from meilleur_voisin would be.
  int* redemarrage = vecteurFixe(p.n, kRedemarrage);
  int meilleureValeur = resolveF(p, x);
  Suivi candidat{nouveauVecteur(p.n), 0, nouveauxMots(p.n)};
  partirDe(p, &candidat, x);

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
      const int valeurCandidat = static_cast<int>(candidat.f);
      if (valeurCandidat < meilleureValeur) {
        meilleureValeur = valeurCandidat;
        std::memcpy(x, candidat.y, sizeof(int) * p.n);
        std::printf("nb_essais, nb_choisis : %d, %d\n", static_cast<int>(nb_essais), nb_choisis);
        // F(x) after the copy is the candidate's value.
        std::printf("val = %d\n", valeurCandidat);
      } else {
        finEssai = true;
      }
      descendre(p, &candidat);
    } while (nb_choisis != nb_choisis_max && !finEssai);

    nb_choisis = 0;
    for (int i = 0; i < p.n; ++i) std::printf("%d ", redemarrage[i]);
    partirDe(p, &candidat, redemarrage);
  } while (nb_essais <= nb_essais_max);

  std::free(candidat.y);
  std::free(candidat.g);
  std::free(redemarrage);
}

int** voisins_non_tabou(probleme p, const int* x, Queue* queue) {
  int** liste = static_cast<int**>(allouer(sizeof(int*) * p.n));
  int* travail = copieVecteur(p.n, x);
  // The number of ones of neighbour i is that of x with entry i changed.
  const long long uns = nombreDeUns(p.n, x);
  int remplis = 0;
  for (int i = 0; i < p.n; ++i) {
    if (i == 0) {
      basculer(travail, 0);
    } else {
      basculer(travail, i - 1);
      basculer(travail, i);
    }
    if (uns - x[i] + travail[i] >= p.m && contains(queue, travail) == 0) {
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
  Mot* g = nouveauxMots(p.n);
  int valeur;
  int* meilleur = meilleurDeListe(p, list, g, &valeur);
  std::free(g);
  return meilleur;
}

int* tabou(probleme p, int taille_tabou, int nb_depl_max) {
  // Every current vector goes on the queue, which holds it until a pop hands
  // it back; each vector popped here is released. Values are carried along
  // with the vectors instead of being evaluated again.
  Mot* g = nouveauxMots(p.n);
  int* courant = vecteurFixe(p.n, kDepartTabou);
  Queue* file = initQueue(p.n);
  int* meilleur = nouveauVecteur(p.n);
  push(file, courant);
  std::memcpy(meilleur, courant, sizeof(int) * p.n);
  int valeurCourant = resolveF(p, courant);
  int valeurMeilleur = valeurCourant;

  int nb_depl = 0;
  bool arret = false;
  do {
    int** voisins = voisins_non_tabou(p, courant, file);
    if (voisins != nullptr) {
      courant = meilleurDeListe(p, voisins, g, &valeurCourant);
      libererListe(p.n, voisins);
    } else {
      arret = true;
      // Pushed again below: a block of its own, since the pop just below may
      // hand the queue's one back to be released.
      courant = copieVecteur(p.n, courant);
    }
    if (compteFile(file) == taille_tabou) std::free(pop(file));
    push(file, courant);
    if (valeurCourant < valeurMeilleur) {
      std::memcpy(meilleur, courant, sizeof(int) * p.n);
      valeurMeilleur = valeurCourant;
    }
    ++nb_depl;
    std::printf("nb_depl : %d\n", nb_depl);
  } while (!arret && nb_depl < nb_depl_max);

  int* ancien = pop(file);
  for (int i = 0; i < p.n; ++i) std::printf("%d ", ancien[i]);
  std::printf("\n");
  std::free(ancien);
  std::free(g);
  return meilleur;
}
