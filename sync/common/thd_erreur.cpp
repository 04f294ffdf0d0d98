// Failure reports and count arguments of the thread programs.
#include "thd_erreur.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decimal.h"

namespace {

// strerror_r has two signatures (XSI returns an int, GNU the text); these
// overloads take whichever the C library declares.
[[maybe_unused]] const char* texteDe(int rc, const char* buf) {
  return rc == 0 ? buf : "Unknown error";
}
[[maybe_unused]] const char* texteDe(const char* text, const char*) { return text; }

// Every status box made so far, newest first. A box is handed on as an exit
// value that nobody may ever join (the main thread's): the list keeps it
// reachable until the process ends, so that a leak checker has nothing to
// report. The nodes are never freed; a joiner that frees its box leaves a
// node that points nowhere, which nothing reads.
struct BoiteGardee {
  int* boite;
  BoiteGardee* suivante;
};
std::atomic<BoiteGardee*> boitesGardees{nullptr};

void garder(int* boite) {
  auto* garde = static_cast<BoiteGardee*>(std::malloc(sizeof(BoiteGardee)));
  if (garde == nullptr) return;  // only a leak checker would notice
  garde->boite = boite;
  garde->suivante = boitesGardees.load(std::memory_order_relaxed);
  while (!boitesGardees.compare_exchange_weak(garde->suivante, garde, std::memory_order_release,
                                              std::memory_order_relaxed)) {
  }
}

[[noreturn]] void signalerEtSortir(int codeErr, const char* contexte, void* exitValue) {
  signalerErreur(codeErr, contexte);
  pthread_exit(exitValue);
}

}  // namespace

void signalerErreur(int codeErr, const char* contexte) {
  char buf[256];
  // strerror_r rather than strerror: several threads may report at once.
  const char* texte = texteDe(strerror_r(codeErr, buf, sizeof buf), buf);
  std::fprintf(stderr, LIGNE_ERREUR, contexte, codeErr, texte);
}

void thdErreur(int codeErr, const char* contexte, int status) {
  int* boite = static_cast<int*>(std::malloc(sizeof(int)));
  if (boite != nullptr) {
    *boite = status;
    garder(boite);
  }
  signalerEtSortir(codeErr, contexte, boite);
}

void thdErreur(int codeErr, const char* contexte, void* exitValue) {
  signalerEtSortir(codeErr, contexte, exitValue);
}

int lireCompte(const char* texte, int maximum) {
  const int valeur = decimal::atoiSaturating(texte);
  return valeur > maximum ? maximum : valeur;
}
