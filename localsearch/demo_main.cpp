// localsearch-demo: reads a problem from a file and runs both searches of the
// local search module on it, the hill climbing from random vectors and the
// tabu search from its fixed start, then prints each best vector and value,
// and for each search its best value, its number of ones and its time.
//
//   localsearch-demo [--format dense|coo|qubo] [--m M] [--starts K]
//                    FILE [SEED [NB_CHOISIS_MAX [NB_ESSAIS_MAX [TAILLE_TABOU [NB_DEPL_MAX]]]]]
//
// Three file formats, chosen by --format or else by the file's suffix
// (.coo, .qubo; anything else is dense), n from 1 to 5000 in each:
// - dense: white-space separated decimal integers: n, m (0 to n), then the
//   n x n matrix row by row, and nothing after it;
// - coo: one entry a line, "i j value", 0-based; '#' comment lines and blank
//   lines; n is one more than the largest index unless a "# n = N" line says
//   more; an entry named twice adds up;
// - qubo: 'c' comment lines, one program line "p qubo 0 MAXNODES NNODES
//   NCOUPLERS", then NNODES lines "i i value" and NCOUPLERS lines "i j value"
//   with i < j, each one entry Q[i][j]; n is MAXNODES.
// For coo and qubo files m comes from --m (default 0). SEED (0 to
// 4294967295, default 1) seeds rand once, before the first random start;
// --starts K (default 1) runs the hill climbing from K random starts in turn
// and keeps the best result; the search bounds are any ints and default to 0
// (climb until no improvement), 1 (one restart), 3 and 20.
//
// Any bad input is reported by one line on standard error, naming the file
// and, for a fault in its contents, the line ("FILE:LINE: cause"), before
// anything is printed on standard output, with status 1; so is a problem
// whose random start would take too many draws, and a failed write to
// standard output.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "localsearch.h"
#include "std_streams.h"

namespace {

const char kProgramme[] = "localsearch-demo";
const int kNMax = 5000;
// Longer than any 32-bit integer can be written; bounds what is read of a
// token that is not a number (a binary file, a device).
const size_t kJetonMax = 64;
// Longer than any line of a coo or qubo file has reason to be.
const size_t kLigneMax = 4096;
// The random start is refused when drawing it is expected to take more
// values of rand than this (some seconds).
const double kValeursMax = 1e8;

const char kUsage[] =
    "usage: localsearch-demo [--format dense|coo|qubo] [--m M] [--starts K] FILE [SEED "
    "[NB_CHOISIS_MAX [NB_ESSAIS_MAX [TAILLE_TABOU [NB_DEPL_MAX]]]]] (n from 1 to 5000)\n";

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(1);
}

// Reports a fault on one line of stderr: "localsearch-demo: ", then `lieu`
// (the file and line, or nothing), then the message; and ends with status 1.
[[noreturn]] void signaler(const std::string& lieu, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
void signaler(const std::string& lieu, const char* format, va_list args) {
  std::fprintf(stderr, "%s: %s", kProgramme, lieu.c_str());
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::exit(1);
}

[[noreturn]] void echec(const char* format, ...) __attribute__((format(printf, 1, 2)));
void echec(const char* format, ...) {
  va_list args;
  va_start(args, format);
  signaler("", format, args);
}

// Flushes standard output; a failed write ends the program with status 1.
void vider() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    echec("cannot write standard output: %s", std::strerror(errno));
  }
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

enum class Format { kDense, kCoo, kQubo };

struct Parametres {
  const char* fichier = nullptr;
  bool formatDonne = false;
  Format format = Format::kDense;
  bool mDonne = false;
  int m = 0;
  int departs = 1;
  unsigned graine = 1;
  int nb_choisis_max = 0;
  int nb_essais_max = 1;
  int taille_tabou = 3;
  int nb_depl_max = 20;
};

bool finitPar(std::string_view texte, std::string_view suffixe) {
  return texte.size() > suffixe.size() && texte.substr(texte.size() - suffixe.size()) == suffixe;
}

// The value of an option: "--name=value" or "--name value".
const char* valeurOption(int argc, char** argv, int* i, std::string_view nom) {
  const std::string_view arg = argv[*i];
  if (arg.size() > nom.size() && arg[nom.size()] == '=') return argv[*i] + nom.size() + 1;
  if (*i + 1 >= argc) usage();
  return argv[++*i];
}

void lireParametres(int argc, char** argv, Parametres* par) {
  std::vector<const char*> positions;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto est = [&](std::string_view nom) {
      return arg == nom || (arg.size() > nom.size() && arg.substr(0, nom.size()) == nom &&
                            arg[nom.size()] == '=');
    };
    if (!options || arg.size() < 2 || arg.substr(0, 2) != "--") {
      positions.push_back(argv[i]);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      vider();
      std::exit(0);
    } else if (est("--format")) {
      const std::string_view v = valeurOption(argc, argv, &i, "--format");
      par->formatDonne = true;
      if (v == "dense") {
        par->format = Format::kDense;
      } else if (v == "coo") {
        par->format = Format::kCoo;
      } else if (v == "qubo") {
        par->format = Format::kQubo;
      } else {
        echec("--format: '%.*s' is not dense, coo or qubo", static_cast<int>(v.size()), v.data());
      }
    } else if (est("--m")) {
      const char* v = valeurOption(argc, argv, &i, "--m");
      long long m;
      if (!lireEntier(v, 0, kNMax, &m)) echec("--m: '%s' is not an integer from 0 to %d", v, kNMax);
      par->mDonne = true;
      par->m = static_cast<int>(m);
    } else if (est("--starts")) {
      const char* v = valeurOption(argc, argv, &i, "--starts");
      long long k;
      if (!lireEntier(v, 1, INT_MAX, &k)) {
        echec("--starts: '%s' is not an integer from 1 to %d", v, INT_MAX);
      }
      par->departs = static_cast<int>(k);
    } else {
      usage();
    }
  }
  if (positions.empty() || positions.size() > 6) usage();
  par->fichier = positions[0];
  if (!par->formatDonne) {
    if (finitPar(par->fichier, ".coo")) {
      par->format = Format::kCoo;
    } else if (finitPar(par->fichier, ".qubo")) {
      par->format = Format::kQubo;
    }
  }
  if (par->mDonne && par->format == Format::kDense) {
    echec("--m: a dense file gives m itself; --m is for coo and qubo files");
  }
  if (positions.size() > 1) {
    long long v;
    if (!lireEntier(positions[1], 0, UINT_MAX, &v)) {
      echec("SEED: '%s' is not an integer from 0 to %u", positions[1], UINT_MAX);
    }
    par->graine = static_cast<unsigned>(v);
  }
  const char* const noms[] = {"NB_CHOISIS_MAX", "NB_ESSAIS_MAX", "TAILLE_TABOU", "NB_DEPL_MAX"};
  int* const bornes[] = {&par->nb_choisis_max, &par->nb_essais_max, &par->taille_tabou,
                         &par->nb_depl_max};
  for (size_t i = 2; i < positions.size(); ++i) {
    long long v;
    if (!lireEntier(positions[i], INT_MIN, INT_MAX, &v)) {
      echec("%s: '%s' is not a 32-bit integer", noms[i - 2], positions[i]);
    }
    *bornes[i - 2] = static_cast<int>(v);
  }
}

// ---------------------------------------------------------------------------
// The problem in memory: the n x n matrix row by row, and its row pointers.

struct Matrice {
  int n = 0;
  int m = 0;
  std::vector<int> valeurs;
  std::vector<int*> lignes;

  probleme get() {
    lignes.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) lignes[i] = valeurs.data() + static_cast<size_t>(i) * n;
    return probleme{n, m, lignes.data()};
  }
};

FILE* ouvrir(const char* nom) {
  FILE* flux = std::fopen(nom, "r");
  if (flux == nullptr) echec("cannot open %s: %s", nom, std::strerror(errno));
  return flux;
}

[[noreturn]] void erreurLecture(const char* nom) {
  echec("cannot read %s: %s", nom, std::strerror(errno));
}

// ---------------------------------------------------------------------------
// The dense format, read one white-space separated token at a time.

[[noreturn]] void erreurLigne(const char* nom, long numero, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void erreurLigne(const char* nom, long numero, const char* format, ...) {
  va_list args;
  va_start(args, format);
  signaler(std::string(nom) + ":" + std::to_string(numero) + ": ", format, args);
}

struct Lecteur {
  FILE* flux;
  const char* nom;
  long ligne = 1;           // where the next character is
  bool apresLigne = false;  // the last character read ended a line
  long ligneDuJeton = 1;    // where the last token read starts, or the file ended

  int lire() {
    const int c = std::getc(flux);
    if (c == EOF) return c;  // the file ends on its last line
    if (apresLigne) ++ligne;
    apresLigne = c == '\n';
    return c;
  }
};

// Reads the next token into `jeton` (kJetonMax + 2 bytes), a NUL byte
// standing as '?'; a longer token is read to its end and kept as its first
// bytes followed by "...", which no number matches. False at the end of the
// file, whose last line is then l->ligneDuJeton.
bool lireJeton(Lecteur* l, char* jeton) {
  int c;
  do {
    c = l->lire();
  } while (estBlanc(c));
  l->ligneDuJeton = l->ligne;
  size_t longueur = 0;
  while (c != EOF && !estBlanc(c) && c != '\0' && longueur < kJetonMax) {
    jeton[longueur++] = static_cast<char>(c);
    c = l->lire();
  }
  if (longueur == kJetonMax && c != EOF && !estBlanc(c) && c != '\0') {
    while (c != EOF && !estBlanc(c)) c = l->lire();
    std::memcpy(jeton + kJetonMax - 3, "...", 3);
  }
  if (std::ferror(l->flux)) erreurLecture(l->nom);
  if (c == '\0') jeton[longueur++] = '?';  // never part of a number
  jeton[longueur] = '\0';
  return longueur > 0;
}

// Reads one 32-bit integer; `lus` numbers have been read before it, of the
// `attendus` that the file must hold (0 while n is not known).
int lireNombre(Lecteur* l, long long attendus, long long lus) {
  char jeton[kJetonMax + 2];
  if (!lireJeton(l, jeton)) {
    if (attendus == 0) {
      erreurLigne(l->nom, l->ligneDuJeton, "too few numbers: n and m expected first");
    }
    erreurLigne(l->nom, l->ligneDuJeton,
                "too few numbers: %lld found, n, m and the n x n matrix make %lld", lus, attendus);
  }
  long long v;
  if (!lireEntier(jeton, INT_MIN, INT_MAX, &v)) {
    erreurLigne(l->nom, l->ligneDuJeton, "'%s' is not a 32-bit integer", jeton);
  }
  return static_cast<int>(v);
}

void lireDense(const char* nom, Matrice* q) {
  Lecteur l{ouvrir(nom), nom};
  q->n = lireNombre(&l, 0, 0);
  if (q->n < 1 || q->n > kNMax) {
    erreurLigne(nom, l.ligneDuJeton, "n must be from 1 to %d, not %d", kNMax, q->n);
  }
  const long long attendus = 2 + static_cast<long long>(q->n) * q->n;
  q->m = lireNombre(&l, attendus, 1);
  if (q->m < 0 || q->m > q->n) {
    erreurLigne(nom, l.ligneDuJeton, "m must be from 0 to n (%d), not %d", q->n, q->m);
  }
  q->valeurs.resize(static_cast<size_t>(q->n) * q->n);
  for (size_t k = 0; k < q->valeurs.size(); ++k) {
    q->valeurs[k] = lireNombre(&l, attendus, 2 + static_cast<long long>(k));
  }
  char jeton[kJetonMax + 2];
  if (lireJeton(&l, jeton)) {
    erreurLigne(nom, l.ligneDuJeton, "'%s' after the n x n matrix, where the file should end",
                jeton);
  }
  std::fclose(l.flux);
}

// ---------------------------------------------------------------------------
// The coo and qubo formats, read line by line.

struct Lignes {
  Lignes(FILE* f, const char* n) : flux(f), nom(n) {}
  FILE* flux;
  const char* nom;
  long numero = 0;  // of the line last read
  std::string texte;
  std::vector<std::string> mots;
};

// Reads the next line into l->texte and its words into l->mots; false at the
// end of the file.
bool lireLigne(Lignes* l) {
  l->texte.clear();
  l->mots.clear();
  int c = std::getc(l->flux);
  if (c == EOF) {
    if (std::ferror(l->flux)) erreurLecture(l->nom);
    return false;
  }
  ++l->numero;
  for (; c != EOF && c != '\n'; c = std::getc(l->flux)) {
    if (l->texte.size() == kLigneMax)
      erreurLigne(l->nom, l->numero, "longer than %zu bytes", kLigneMax);
    l->texte.push_back(c == '\0' ? '?' : static_cast<char>(c));  // '?' is never part of a number
  }
  if (std::ferror(l->flux)) erreurLecture(l->nom);
  size_t i = 0;
  while (i < l->texte.size()) {
    while (i < l->texte.size() && estBlanc(static_cast<unsigned char>(l->texte[i]))) ++i;
    const size_t debut = i;
    while (i < l->texte.size() && !estBlanc(static_cast<unsigned char>(l->texte[i]))) ++i;
    if (i > debut) l->mots.push_back(l->texte.substr(debut, i - debut));
  }
  return true;
}

long long entierDuMot(const Lignes& l, const std::string& mot, long long min, long long max,
                      const char* quoi) {
  long long v;
  if (!lireEntier(mot.c_str(), min, max, &v)) {
    erreurLigne(l.nom, l.numero, "%s '%s' is not an integer from %lld to %lld", quoi, mot.c_str(),
                min, max);
  }
  return v;
}

// The matrix while its entries are read: a square of side `cote`, grown as
// larger indices come, whose entries add up.
struct Cumul {
  int cote = 0;
  std::vector<int> valeurs;
  int plusGrandIndice = -1;
  long ligneDuPlusGrand = 0;

  void agrandir(int voulu) {
    const int nouveau = std::min(kNMax, std::max(voulu, 2 * cote));
    std::vector<int> autre(static_cast<size_t>(nouveau) * nouveau, 0);
    for (int i = 0; i < cote; ++i) {
      std::memcpy(&autre[static_cast<size_t>(i) * nouveau], &valeurs[static_cast<size_t>(i) * cote],
                  sizeof(int) * static_cast<size_t>(cote));
    }
    valeurs.swap(autre);
    cote = nouveau;
  }

  // Adds an entry read on the current line of `l` ("i j value").
  void ajouter(const Lignes& l, int i, int j, int v) {
    const int plus = std::max(i, j);
    if (plus > plusGrandIndice) {
      plusGrandIndice = plus;
      ligneDuPlusGrand = l.numero;
    }
    if (plus >= cote) agrandir(plus + 1);
    int& case_ = valeurs[static_cast<size_t>(i) * cote + j];
    const long long somme = static_cast<long long>(case_) + v;
    if (somme < INT_MIN || somme > INT_MAX) {
      erreurLigne(l.nom, l.numero, "entry (%d, %d) adds up to %lld, past the 32-bit range", i, j,
                  somme);
    }
    case_ = static_cast<int>(somme);
  }

  // The n x n matrix, n covering every index read.
  void rendre(int n, Matrice* q) {
    if (cote < n) agrandir(n);
    q->n = n;
    q->valeurs.assign(static_cast<size_t>(n) * n, 0);
    for (int i = 0; i < n; ++i) {
      std::memcpy(&q->valeurs[static_cast<size_t>(i) * n], &valeurs[static_cast<size_t>(i) * cote],
                  sizeof(int) * static_cast<size_t>(n));
    }
  }
};

// Reads "i j value" from the words of the current line, indices below
// `borne`.
void lireEntree(const Lignes& l, int borne, int* i, int* j, int* v) {
  if (l.mots.size() != 3) {
    erreurLigne(l.nom, l.numero, "%zu words where 'i j value' is expected", l.mots.size());
  }
  *i = static_cast<int>(entierDuMot(l, l.mots[0], 0, borne - 1, "index"));
  *j = static_cast<int>(entierDuMot(l, l.mots[1], 0, borne - 1, "index"));
  *v = static_cast<int>(entierDuMot(l, l.mots[2], INT_MIN, INT_MAX, "value"));
}

// Whether a comment line declares n, "# n = N" (blanks optional); the text
// after the "=" goes to *valeur. False for any other comment.
bool declareN(const std::string& texte, std::string* valeur) {
  size_t i = 0;
  const auto blancs = [&] {
    while (i < texte.size() && estBlanc(static_cast<unsigned char>(texte[i]))) ++i;
  };
  blancs();
  if (i >= texte.size() || texte[i++] != '#') return false;
  blancs();
  if (i >= texte.size() || texte[i++] != 'n') return false;
  blancs();
  if (i >= texte.size() || texte[i++] != '=') return false;
  blancs();
  // Whatever follows is the value: a line that declares n and does not
  // give a number is a fault, not a comment.
  size_t fin = texte.size();
  while (fin > i && estBlanc(static_cast<unsigned char>(texte[fin - 1]))) --fin;
  *valeur = texte.substr(i, fin - i);
  return true;
}

void lireCoo(const char* nom, Matrice* q) {
  Lignes l{ouvrir(nom), nom};
  Cumul cumul;
  int declare = 0;
  long ligneDeclaree = 0;
  while (lireLigne(&l)) {
    if (l.mots.empty()) continue;
    if (l.mots[0][0] == '#') {
      std::string valeur;
      if (!declareN(l.texte, &valeur)) continue;
      if (declare != 0)
        erreurLigne(l.nom, l.numero, "a second '# n = N' line (the first is line %ld)",
                    ligneDeclaree);
      declare = static_cast<int>(entierDuMot(l, valeur, 1, kNMax, "n"));
      ligneDeclaree = l.numero;
      continue;
    }
    int i, j, v;
    lireEntree(l, kNMax, &i, &j, &v);
    cumul.ajouter(l, i, j, v);
  }
  std::fclose(l.flux);
  if (cumul.plusGrandIndice < 0 && declare == 0) {
    erreurLigne(l.nom, std::max(1L, l.numero), "end of file with no entry and no '# n = N' line");
  }
  if (declare != 0 && cumul.plusGrandIndice >= declare) {
    erreurLigne(l.nom, cumul.ligneDuPlusGrand, "index %d past n = %d (line %ld)",
                cumul.plusGrandIndice, declare, ligneDeclaree);
  }
  cumul.rendre(std::max(declare, cumul.plusGrandIndice + 1), q);
}

void lireQubo(const char* nom, Matrice* q) {
  Lignes l{ouvrir(nom), nom};
  Cumul cumul;
  long ligneProgramme = 0;
  long long noeuds = 0, coupleurs = 0;  // as the program line says
  long long diagonales = 0, hors = 0;   // as read
  int n = 0;
  while (lireLigne(&l)) {
    if (l.mots.empty() || l.mots[0][0] == 'c') continue;
    if (l.mots[0] == "p") {
      if (ligneProgramme != 0)
        erreurLigne(l.nom, l.numero, "a second program line (the first is line %ld)",
                    ligneProgramme);
      if (l.mots.size() != 6 || l.mots[1] != "qubo" || l.mots[2] != "0") {
        erreurLigne(l.nom, l.numero,
                    "the program line must read 'p qubo 0 MAXNODES NNODES NCOUPLERS'");
      }
      n = static_cast<int>(entierDuMot(l, l.mots[3], 1, kNMax, "MAXNODES"));
      noeuds = entierDuMot(l, l.mots[4], 0, n, "NNODES");
      coupleurs =
          entierDuMot(l, l.mots[5], 0, static_cast<long long>(n) * (n - 1) / 2, "NCOUPLERS");
      ligneProgramme = l.numero;
      continue;
    }
    if (ligneProgramme == 0)
      erreurLigne(l.nom, l.numero,
                  "an entry before the program line 'p qubo 0 MAXNODES NNODES NCOUPLERS'");
    int i, j, v;
    lireEntree(l, n, &i, &j, &v);
    if (i > j) erreurLigne(l.nom, l.numero, "coupler %d %d: a coupler has i < j", i, j);
    if (i == j && ++diagonales > noeuds) {
      erreurLigne(l.nom, l.numero, "more diagonal lines than NNODES, %lld, of the program line",
                  noeuds);
    }
    if (i < j && ++hors > coupleurs) {
      erreurLigne(l.nom, l.numero, "more coupler lines than NCOUPLERS, %lld, of the program line",
                  coupleurs);
    }
    cumul.ajouter(l, i, j, v);
  }
  std::fclose(l.flux);
  if (ligneProgramme == 0)
    erreurLigne(l.nom, std::max(1L, l.numero),
                "end of file with no program line 'p qubo 0 MAXNODES NNODES NCOUPLERS'");
  if (diagonales != noeuds || hors != coupleurs) {
    erreurLigne(l.nom, ligneProgramme,
                "the program line says %lld diagonal and %lld coupler lines, the file has %lld "
                "and %lld",
                noeuds, coupleurs, diagonales, hors);
  }
  cumul.rendre(n, q);
}

// ---------------------------------------------------------------------------

// log of the probability that n fair bits hold at least m ones.
double logProbabilite(int n, int m) {
  if (m <= 0) return 0;
  const double lgn = std::lgamma(n + 1.0);
  double plus = -INFINITY;
  for (int k = m; k <= n; ++k) {
    const double t = lgn - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
    plus = std::max(plus, t) + std::log1p(std::exp(-std::fabs(plus - t)));
  }
  return plus - n * std::log(2.0);
}

// initialSolution draws n values per attempt, about 1 / P attempts.
void refuserDepartImpossible(const probleme& p) {
  const double tirages = std::exp(-logProbabilite(p.n, p.m));
  if (tirages * p.n > kValeursMax) {
    echec(
        "m = %d is too close to n = %d: a random start would take about %.2g draws of %d "
        "values, more than %.0g; refused",
        p.m, p.n, tirages, p.n, kValeursMax);
  }
}

double maintenant() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int nombreDeUns(const probleme& p, const int* x) {
  int uns = 0;
  for (int i = 0; i < p.n; ++i) uns += x[i];
  return uns;
}

void afficherVecteur(const char* titre, probleme p, const int* x) {
  std::printf("%s", titre);
  for (int i = 0; i < p.n; ++i) std::printf("%d ", x[i]);
  std::printf("F = %d\n", resolveF(p, x));
}

}  // namespace

int main(int argc, char** argv) {
  guard_std_streams(kProgramme);  // before the problem file is opened
  Parametres par;
  lireParametres(argc, argv, &par);
  Matrice matrice;
  switch (par.format) {
    case Format::kDense:
      lireDense(par.fichier, &matrice);
      break;
    case Format::kCoo:
      lireCoo(par.fichier, &matrice);
      break;
    case Format::kQubo:
      lireQubo(par.fichier, &matrice);
      break;
  }
  if (par.format != Format::kDense) {
    if (par.m > matrice.n) echec("--m: m must be from 0 to n (%d), not %d", matrice.n, par.m);
    matrice.m = par.m;
  }
  const probleme p = matrice.get();
  refuserDepartImpossible(p);

  std::printf("n = %d, m = %d, seed %u\n", p.n, p.m, par.graine);
  std::srand(par.graine);
  int* meilleurMontee = nullptr;
  int valeurMontee = 0;
  double dureeMontee = 0;
  for (int depart = 1; depart <= par.departs; ++depart) {
    int* x = initialSolution(p);
    char titre[64];
    if (par.departs == 1) {
      std::snprintf(titre, sizeof titre, "random start: ");
    } else {
      std::snprintf(titre, sizeof titre, "random start %d of %d: ", depart, par.departs);
    }
    afficherVecteur(titre, p, x);
    std::printf("steepest hill climbing, nb_choisis_max %d, nb_essais_max %d\n", par.nb_choisis_max,
                par.nb_essais_max);
    const double debut = maintenant();
    steepest_hill_climbing(p, x, par.nb_choisis_max, par.nb_essais_max);
    dureeMontee += maintenant() - debut;
    std::printf("\n");  // the climb's trace ends with the restart vector and no line end
    const int valeur = resolveF(p, x);
    if (meilleurMontee == nullptr || valeur < valeurMontee) {
      std::free(meilleurMontee);
      meilleurMontee = x;
      valeurMontee = valeur;
    } else {
      std::free(x);
    }
  }

  std::printf("tabu search, taille_tabou %d, nb_depl_max %d\n", par.taille_tabou, par.nb_depl_max);
  const double debut = maintenant();
  int* meilleurTabou = tabou(p, par.taille_tabou, par.nb_depl_max);
  const double dureeTabou = maintenant() - debut;

  afficherVecteur("best of the hill climbing: ", p, meilleurMontee);
  afficherVecteur("best of the tabu search: ", p, meilleurTabou);
  std::printf("hill climbing: best F = %d, %d ones, %d start%s, %.3f s\n", valeurMontee,
              nombreDeUns(p, meilleurMontee), par.departs, par.departs == 1 ? "" : "s",
              dureeMontee);
  std::printf("tabu search: best F = %d, %d ones, %.3f s\n", resolveF(p, meilleurTabou),
              nombreDeUns(p, meilleurTabou), dureeTabou);
  std::free(meilleurMontee);
  std::free(meilleurTabou);
  vider();
  return 0;
}
