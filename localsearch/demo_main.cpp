// localsearch-demo: reads a problem from a file and runs both searches of the
// local search module on it, the hill climbing from random vectors and the
// tabu search from its fixed start, then prints each best vector and value,
// and for each search its best value, its number of ones and its time.
//
//   localsearch-demo [--format dense|coo|qubo] [--m M] [--starts K]
//                    FILE [SEED [NB_CHOISIS_MAX [NB_ESSAIS_MAX [TAILLE_TABOU [NB_DEPL_MAX]]]]]
//
// The three file formats of problem_file.h, chosen by --format or else by
// the file's suffix (.coo, .qubo; anything else is dense), n from 1 to 5000
// in each.
// For coo and qubo files m comes from --m (default 0). SEED (0 to
// 4294967295, default 1) seeds rand once, before the first random start;
// --starts K (default 1) runs the hill climbing from K random starts in turn
// and keeps the best result; the search bounds are any ints and default to 0
// (climb until no improvement), 1 (one restart), 3 and 20.
//
// Any bad input is reported by one line on standard error, before anything
// is printed on standard output, with status 1: a bad argument names the
// argument; a fault of the file or of the problem names the file and, for a
// fault in its contents, the line ("FILE:LINE: cause"); so is a problem whose
// random start would take too many draws, and a problem that does not fit in
// memory. A failed write to standard output is one line and status 1 too.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "localsearch.h"
#include "problem_file.h"
#include "std_streams.h"

namespace {

const char kProgramme[] = "localsearch-demo";
const int kNMax = 5000;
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

using problemfile::Format;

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
      const problemfile::FormatInfo* f = problemfile::format_named(v);
      if (f == nullptr) {
        echec("--format: '%.*s' is not %s", static_cast<int>(v.size()), v.data(),
              problemfile::format_names().c_str());
      }
      par->format = f->format;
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
  if (!par->formatDonne) par->format = problemfile::format_of_path(par->fichier).format;
  if (par->mDonne && par->format == Format::kDense) {
    echec("%s: --m: a dense file gives m itself; --m is for coo and qubo files", par->fichier);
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
void refuserDepartImpossible(const char* fichier, const probleme& p) {
  const double tirages = std::exp(-logProbabilite(p.n, p.m));
  if (tirages * p.n > kValeursMax) {
    echec(
        "%s: m = %d is too close to n = %d: a random start would take about %.2g draws of %d "
        "values, more than %.0g; refused",
        fichier, p.m, p.n, tirages, p.n, kValeursMax);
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

// Reads the problem and runs both searches on it.
void lancer(const Parametres& par) {
  problemfile::ReadResult lu = problemfile::read_file(par.fichier, par.format, kNMax);
  if (const auto* erreur = std::get_if<problemfile::ReadError>(&lu)) {
    echec("%s", problemfile::describe(*erreur, par.fichier).c_str());
  }
  const problemfile::Problem& probleme_lu = std::get<problemfile::Problem>(lu);
  const int n = probleme_lu.n;
  int m = probleme_lu.m;
  if (!probleme_lu.gives_m) {
    if (par.m > n) echec("%s: --m: m must be from 0 to n (%d), not %d", par.fichier, n, par.m);
    m = par.m;
  }
  std::vector<int> valeurs = problemfile::dense_rows(probleme_lu);
  lu = problemfile::Problem();  // the file's own form is no longer needed
  std::vector<int*> lignes(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) lignes[i] = valeurs.data() + static_cast<size_t>(i) * n;
  const probleme p{n, m, lignes.data()};
  refuserDepartImpossible(par.fichier, p);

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
}

}  // namespace

int main(int argc, char** argv) {
  guard_std_streams(kProgramme);  // before the problem file is opened
  Parametres par;
  lireParametres(argc, argv, &par);
  try {
    lancer(par);
  } catch (const std::bad_alloc&) {
    echec("%s: out of memory", par.fichier);
  }
  vider();
  return 0;
}
