// localsearch-demo: reads a problem from a file and runs both searches of the
// local search module on it, the hill climbing from a random vector and the
// tabu search from its fixed start, then prints each best vector and value.
//
//   localsearch-demo FILE [SEED [NB_CHOISIS_MAX [NB_ESSAIS_MAX [TAILLE_TABOU [NB_DEPL_MAX]]]]]
//
// FILE holds white-space separated decimal integers: n (1 to 1000), m (0 to
// n), then the n x n matrix row by row, and nothing after it. SEED (0 to
// 4294967295, default 1) seeds rand before the random start is drawn; the
// search bounds are any ints and default to 0 (climb until no improvement),
// 1 (one restart), 3 and 20. Any bad input is reported by one line on
// standard error, before anything is printed on standard output, with
// status 1.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "localsearch.h"

namespace {

const char kProgramme[] = "localsearch-demo";
const int kNMax = 1000;
// Longer than any 32-bit integer can be written; bounds what is read of a
// token that is not a number (a binary file, a device).
const size_t kJetonMax = 64;

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: localsearch-demo FILE [SEED [NB_CHOISIS_MAX [NB_ESSAIS_MAX [TAILLE_TABOU "
               "[NB_DEPL_MAX]]]]]\n");
  std::exit(1);
}

bool estBlanc(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads `texte` as a whole decimal integer from `min` to `max`.
bool lireEntier(const char* texte, long long min, long long max, long long* valeur) {
  // strtoll would skip leading blanks and accept an empty text.
  if (*texte == '\0' || estBlanc(static_cast<unsigned char>(*texte))) return false;
  char* fin = nullptr;
  errno = 0;
  const long long v = std::strtoll(texte, &fin, 10);
  if (errno != 0 || *fin != '\0' || v < min || v > max) return false;
  *valeur = v;
  return true;
}

struct Parametres {
  const char* fichier = nullptr;
  unsigned graine = 1;
  int nb_choisis_max = 0;
  int nb_essais_max = 1;
  int taille_tabou = 3;
  int nb_depl_max = 20;
};

void lireParametres(int argc, char** argv, Parametres* par) {
  if (argc < 2 || argc > 7) usage();
  par->fichier = argv[1];
  if (argc > 2) {
    long long v;
    if (!lireEntier(argv[2], 0, UINT_MAX, &v)) {
      std::fprintf(stderr, "%s: SEED: '%s' is not an integer from 0 to %u\n", kProgramme, argv[2],
                   UINT_MAX);
      std::exit(1);
    }
    par->graine = static_cast<unsigned>(v);
  }
  const char* const noms[] = {"NB_CHOISIS_MAX", "NB_ESSAIS_MAX", "TAILLE_TABOU", "NB_DEPL_MAX"};
  int* const bornes[] = {&par->nb_choisis_max, &par->nb_essais_max, &par->taille_tabou,
                         &par->nb_depl_max};
  for (int i = 3; i < argc; ++i) {
    long long v;
    if (!lireEntier(argv[i], INT_MIN, INT_MAX, &v)) {
      std::fprintf(stderr, "%s: %s: '%s' is not a 32-bit integer\n", kProgramme, noms[i - 3],
                   argv[i]);
      std::exit(1);
    }
    *bornes[i - 3] = static_cast<int>(v);
  }
}

// The problem file being read, one white-space separated token at a time.
struct Lecteur {
  FILE* flux;
  const char* nom;
};

[[noreturn]] void erreurFichier(const Lecteur& l, const char* cause) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgramme, l.nom, cause);
  std::exit(1);
}

// Reads the next token into `jeton` (kJetonMax + 2 bytes), a NUL byte
// standing as '?'; false at the end of the file.
bool lireJeton(const Lecteur& l, char* jeton) {
  int c;
  do {
    c = std::getc(l.flux);
  } while (estBlanc(c));
  size_t longueur = 0;
  while (c != EOF && !estBlanc(c) && c != '\0' && longueur < kJetonMax) {
    jeton[longueur++] = static_cast<char>(c);
    c = std::getc(l.flux);
  }
  if (std::ferror(l.flux)) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgramme, l.nom, std::strerror(errno));
    std::exit(1);
  }
  if (c == '\0') jeton[longueur++] = '?';  // never part of a number
  jeton[longueur] = '\0';
  return longueur > 0;
}

// Reads one 32-bit integer; `lus` numbers have been read before it, of the
// `attendus` that the file must hold (0 while n is not known).
int lireNombre(const Lecteur& l, long long attendus, long long lus) {
  char jeton[kJetonMax + 2];
  if (!lireJeton(l, jeton)) {
    if (attendus == 0) erreurFichier(l, "too few numbers: n and m expected first");
    std::fprintf(stderr,
                 "%s: %s: too few numbers: %lld found, n, m and the n x n matrix make %lld\n",
                 kProgramme, l.nom, lus, attendus);
    std::exit(1);
  }
  long long v;
  if (!lireEntier(jeton, INT_MIN, INT_MAX, &v)) {
    std::fprintf(stderr, "%s: %s: '%s' is not a 32-bit integer\n", kProgramme, l.nom, jeton);
    std::exit(1);
  }
  return static_cast<int>(v);
}

// Reads n, m and the matrix into `valeurs` (row by row) and `lignes`.
probleme lireProbleme(const char* nom, std::vector<int>* valeurs, std::vector<int*>* lignes) {
  FILE* flux = std::fopen(nom, "r");
  if (flux == nullptr) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgramme, nom, std::strerror(errno));
    std::exit(1);
  }
  const Lecteur l{flux, nom};
  char message[128];
  probleme p{};
  p.n = lireNombre(l, 0, 0);
  if (p.n < 1 || p.n > kNMax) {
    std::snprintf(message, sizeof message, "n must be from 1 to %d, not %d", kNMax, p.n);
    erreurFichier(l, message);
  }
  const long long attendus = 2 + static_cast<long long>(p.n) * p.n;
  p.m = lireNombre(l, attendus, 1);
  if (p.m < 0 || p.m > p.n) {
    std::snprintf(message, sizeof message, "m must be from 0 to n (%d), not %d", p.n, p.m);
    erreurFichier(l, message);
  }
  valeurs->resize(static_cast<size_t>(p.n) * p.n);
  for (size_t k = 0; k < valeurs->size(); ++k) {
    (*valeurs)[k] = lireNombre(l, attendus, 2 + static_cast<long long>(k));
  }
  char jeton[kJetonMax + 2];
  if (lireJeton(l, jeton)) {
    std::fprintf(stderr, "%s: %s: '%s' after the n x n matrix, where the file should end\n",
                 kProgramme, l.nom, jeton);
    std::exit(1);
  }
  std::fclose(flux);

  lignes->resize(p.n);
  for (int i = 0; i < p.n; ++i) (*lignes)[i] = valeurs->data() + static_cast<size_t>(i) * p.n;
  p.Q = lignes->data();
  return p;
}

void afficherVecteur(const char* titre, probleme p, const int* x) {
  std::printf("%s: ", titre);
  for (int i = 0; i < p.n; ++i) std::printf("%d ", x[i]);
  std::printf("F = %d\n", resolveF(p, x));
}

}  // namespace

int main(int argc, char** argv) {
  Parametres par;
  lireParametres(argc, argv, &par);
  std::vector<int> valeurs;
  std::vector<int*> lignes;
  const probleme p = lireProbleme(par.fichier, &valeurs, &lignes);

  std::printf("n = %d, m = %d, seed %u\n", p.n, p.m, par.graine);
  std::srand(par.graine);
  int* x = initialSolution(p);
  afficherVecteur("random start", p, x);

  std::printf("steepest hill climbing, nb_choisis_max %d, nb_essais_max %d\n", par.nb_choisis_max,
              par.nb_essais_max);
  steepest_hill_climbing(p, x, par.nb_choisis_max, par.nb_essais_max);
  std::printf("\n");  // the climb's trace ends with the restart vector and no line end

  std::printf("tabu search, taille_tabou %d, nb_depl_max %d\n", par.taille_tabou, par.nb_depl_max);
  int* meilleur = tabou(p, par.taille_tabou, par.nb_depl_max);

  afficherVecteur("best of the hill climbing", p, x);
  afficherVecteur("best of the tabu search", p, meilleur);
  std::free(x);
  std::free(meilleur);
  return 0;
}
