// The pacing of the ring's operations: spins, back-off, the lock watch, the
// sleeper counts and the composition of the trace lines.
#include "ring_pacing.h"

#include <sched.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "boundedbuffer_trace.h"
#include "format_pieces.h"
#include "lock_word.h"

namespace {

// Producers asleep on Produ, and consumers asleep on Consom, that no signal
// has been sent to yet: the other side signals only while one is counted.
// A thread counts itself before each sleep and a signal uncounts one, so a
// wake-up without a signal leaves the count too high, never too low: at
// worst a signal finds nobody, as the monitor allows.
int nbProdAtt;  // guarded by mutex
int nbConsAtt;  // guarded by mutex

// How long a thread spins before it sleeps, in pause instructions (some tens
// of nanoseconds each on current x86): a hand-off between two running
// threads takes about a microsecond at most, while waking a sleeping one
// costs the waker a system call and the sleeper many microseconds.
constexpr int kPausesVerrou = 4000;   // on a taken lock, before sleeping in the kernel
constexpr int kPausesAttente = 2000;  // on a full or empty ring, per round
constexpr int kToursAttente = 4;      // rounds on the ring before sleeping on its condition
// A spinning thread looks at what it waits for less and less often, up to
// this many pauses apart, so that the line it reads stays most of the time
// with the thread that writes it.
constexpr int kPasMax = 256;

// Whether spinning can pay: only when another processor can run the thread
// that a spinning one waits for. On a single one, every pause delays it.
// Set by preparerCadence, before any thread starts; read-only after.
bool seulProcesseur;

// Lets a spinning thread wait without flooding the memory system.
inline void patienter() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A spin that backs off: each step makes `pas` pauses, doubled up to
// kPasMax. Once at the top it also gives its processor up every fourth step,
// so that when threads outnumber processors the one it waits for can run;
// every step would cost a system call where they do not.
struct Recul {
  int pas = 1;
  int auSommet = 0;  // steps made at kPasMax
};

// One step; returns the pauses it made.
inline int reculer(Recul* r) {
  const int pauses = r->pas;
  for (int i = 0; i < pauses; ++i) patienter();
  if (r->pas < kPasMax) {
    r->pas *= 2;
  } else if (++r->auSommet % 4 == 0) {
    sched_yield();
  }
  return pauses;
}

// What a spinning thread waits for: not one free slot or one message but
// half the ring's worth, at least one. Meanwhile the other side runs that
// many operations in a row with its cache lines at hand, instead of trading
// the lock, and every line it touches, after each operation. The spin is
// bounded, so a batch that never comes costs only the spin, and the ring
// itself is tested again under the lock.
int lot() {
  const int moitie = casesUtilisees() / 2;
  return moitie > 1 ? moitie : 1;
}
bool pasDePlacePourUnLot() { return nbPleines() > casesUtilisees() - lot(); }
bool pasDeLot() { return nbPleines() < lot(); }

// The first kToursAttente waits of an operation release the lock and spin
// on the count while `bloque` holds, for a bounded time and backing off, so
// that the count's cache line stays with the side that changes it; later
// ones sleep on `condition`, counted in `nbAtt`.
void attendre(pthread_cond_t* condition, int* nbAtt, bool (*bloque)(), int* tours) {
  if (*tours < kToursAttente && !seulProcesseur) {
    ++*tours;
    pthread_mutex_unlock(&mutex);
    Recul recul;
    for (int attente = 0; attente < kPausesAttente && bloque();) attente += reculer(&recul);
    verrouiller();
    return;
  }
  ++*nbAtt;
  pthread_cond_wait(condition, &mutex);
}

void reveiller(pthread_cond_t* condition, int* nbAtt) {
  if (*nbAtt > 0) {
    --*nbAtt;
    pthread_cond_signal(condition);
  }
}

// Room for the longer line: its fixed words, three numbers and a text.
constexpr std::size_t TAILLE_LIGNE = 64 + 3 * 11 + TAILLE_TEXTE;

template <std::size_t N>
char* ajouterMot(char* fin, const formatpieces::Piece<N>& mot) {
  std::memcpy(fin, mot.text, N);
  return fin + N;
}

char* ajouterNombre(char* fin, int nombre) {
  return std::to_chars(fin, fin + 11, nombre).ptr;  // 11: "-2147483648"
}

// A line of `format`, whose conversions are the thread's number, then the
// message's type, text and producer. At most TAILLE_TEXTE - 1 characters of
// the text, which may lack its NUL.
template <const char* format>
void ecrireLigne(int numero, const Message& message) {
  static constexpr auto kDebut = formatpieces::piece<format, 0>();
  static constexpr auto kAvantType = formatpieces::piece<format, 1>();
  static constexpr auto kAvantTexte = formatpieces::piece<format, 2>();
  static constexpr auto kAvantProd = formatpieces::piece<format, 3>();
  static constexpr auto kFin = formatpieces::piece<format, 4>();
  char ligne[TAILLE_LIGNE];
  char* fin = ajouterMot(ligne, kDebut);
  fin = ajouterNombre(fin, numero);
  fin = ajouterMot(fin, kAvantType);
  fin = ajouterNombre(fin, message.type);
  fin = ajouterMot(fin, kAvantTexte);
  const std::size_t longueur = strnlen(message.texte, TAILLE_TEXTE - 1);
  std::memcpy(fin, message.texte, longueur);
  fin = ajouterMot(fin + longueur, kAvantProd);
  fin = ajouterNombre(fin, message.numProd);
  fin = ajouterMot(fin, kFin);
  fwrite_unlocked(ligne, 1, static_cast<std::size_t>(fin - ligne), stdout);
}

}  // namespace

void preparerCadence() {
  cpu_set_t processeurs;
  seulProcesseur =
      sched_getaffinity(0, sizeof processeurs, &processeurs) == 0 && CPU_COUNT(&processeurs) <= 1;
}

// glibc's adaptive spin does the same as this watch, with a bound too short
// for forty threads that queue for one lock.
void verrouiller() {
  if (!seulProcesseur) {
    Recul recul;
    for (int attente = 0; attente < kPausesVerrou;) {
      if (lockword::tryIfFree(&mutex)) return;
      attente += reculer(&recul);
    }
  }
  pthread_mutex_lock(&mutex);
}

void attendrePlace(int* tours) { attendre(&Produ, &nbProdAtt, pasDePlacePourUnLot, tours); }
void attendreMessage(int* tours) { attendre(&Consom, &nbConsAtt, pasDeLot, tours); }

void reveillerProducteur() { reveiller(&Produ, &nbProdAtt); }
void reveillerConsommateur() { reveiller(&Consom, &nbConsAtt); }

void ecrireDepot(int numProd, const Message& message) {
  ecrireLigne<LIGNE_DEPOT>(numProd, message);
}
void ecrireRetrait(int numCons, const Message& message) {
  ecrireLigne<LIGNE_RETRAIT>(numCons, message);
}
