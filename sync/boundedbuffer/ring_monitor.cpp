// The message ring monitor: globals, copies in and out, and the two blocking
// operations.
#include "ring_monitor.h"

#include <sched.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>

RessourcesCritiques resCritiques;
int nbCases;
// Adaptive: a thread that finds the lock taken spins for a while before it
// sleeps in the kernel, since the lock is held for a short time only.
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
pthread_mutex_t mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
#else
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
#endif
pthread_cond_t Produ = PTHREAD_COND_INITIALIZER;
pthread_cond_t Consom = PTHREAD_COND_INITIALIZER;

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
// Set by initialiserVarPartagees, before any thread starts; read-only after.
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

// The slots actually used: nbCases, kept within the array so that no value
// of it can make the monitor write outside the ring.
int casesUtilisees() { return nbCases < NB_CASES_MAX ? nbCases : NB_CASES_MAX; }

// Copies a text with its NUL, cut short rather than overflowing.
void copierTexte(char (&destination)[TAILLE_TEXTE], const char (&source)[TAILLE_TEXTE]) {
  const std::size_t longueur = strnlen(source, TAILLE_TEXTE - 1);
  std::memcpy(destination, source, longueur);
  destination[longueur] = '\0';
}

// The count of full slots. Read and written atomically, always through
// here: spinning threads read it without holding the lock. The lock still
// orders every change, so relaxed accesses are enough.
std::atomic_ref<int> pleines() { return std::atomic_ref<int>(resCritiques.nbCasesPleines); }

// ">=" rather than "==": with no slot in use the ring is always full, and a
// deposit waits instead of computing an index modulo 0.
bool ringPlein() { return pleines().load(std::memory_order_relaxed) >= casesUtilisees(); }
bool ringVide() { return pleines().load(std::memory_order_relaxed) <= 0; }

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
bool pasDePlacePourUnLot() {
  return pleines().load(std::memory_order_relaxed) > casesUtilisees() - lot();
}
bool pasDeLot() { return pleines().load(std::memory_order_relaxed) < lot(); }

// Locks mutex. While another thread holds it, first watches it for a
// bounded time, backing off, and tries to take it once it looks free;
// glibc's adaptive spin does the same, with a bound too short for forty
// threads that queue for one lock.
void verrouiller() {
#ifdef __GLIBC__
  if (seulProcesseur) {
    pthread_mutex_lock(&mutex);
    return;
  }
  Recul recul;
  for (int attente = 0; attente < kPausesVerrou;) {
    // Reading the lock word shares its cache line with the holder, while a
    // try takes the line for itself: try only a lock that looks free.
    if (std::atomic_ref<int>(mutex.__data.__lock).load(std::memory_order_relaxed) == 0 &&
        pthread_mutex_trylock(&mutex) == 0)
      return;
    attente += reculer(&recul);
  }
#endif
  pthread_mutex_lock(&mutex);
}

// One wait of the loop "while the ring is full (or empty), wait", with mutex
// held on entry and on return, like pthread_cond_wait; the caller tests the
// ring again. The first kToursAttente waits of an operation release the lock
// and spin on the count while `bloque` holds, for a bounded time and
// backing off, so that the count's cache line stays with the side that
// changes it; later ones sleep on `condition`, counted in `nbAtt`.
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

// Signals `condition` once if a thread sleeps on it that no signal has
// reached yet (see nbProdAtt).
void reveiller(pthread_cond_t* condition, int* nbAtt) {
  if (*nbAtt > 0) {
    --*nbAtt;
    pthread_cond_signal(condition);
  }
}

// Trace lines are composed in place and handed to stdout in one unlocked
// write: the monitor's lock already serialises every line, so stdio's own
// lock would only add a second contended cache line to each operation.
// Room for the longer line: its fixed words, three numbers and a text.
constexpr std::size_t TAILLE_LIGNE = 64 + 3 * 11 + TAILLE_TEXTE;

template <std::size_t N>
char* ajouterMot(char* fin, const char (&mot)[N]) {
  std::memcpy(fin, mot, N - 1);
  return fin + (N - 1);
}

char* ajouterNombre(char* fin, int nombre) {
  return std::to_chars(fin, fin + 11, nombre).ptr;  // 11: "-2147483648"
}

// "[T<type>] <texte> (de <numProd>)\n", the end common to both trace lines.
// At most TAILLE_TEXTE - 1 characters of the text, which may lack its NUL.
char* ajouterMessage(char* fin, const Message& message) {
  fin = ajouterMot(fin, "[T");
  fin = ajouterNombre(fin, message.type);
  fin = ajouterMot(fin, "] ");
  const std::size_t longueur = strnlen(message.texte, TAILLE_TEXTE - 1);
  std::memcpy(fin, message.texte, longueur);
  fin = ajouterMot(fin + longueur, " (de ");
  fin = ajouterNombre(fin, message.numProd);
  return ajouterMot(fin, ")\n");
}

void ecrireLigne(const char* debut, const char* fin) {
  fwrite_unlocked(debut, 1, static_cast<std::size_t>(fin - debut), stdout);
}

}  // namespace

void initialiserVarPartagees() {
  cpu_set_t processeurs;
  seulProcesseur =
      sched_getaffinity(0, sizeof processeurs, &processeurs) == 0 && CPU_COUNT(&processeurs) <= 1;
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
  verrouiller();
  int tours = 0;
  while (ringPlein()) attendre(&Produ, &nbProdAtt, pasDePlacePourUnLot, &tours);
  depot(&message);
  pleines().store(pleines().load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // "\tProd %d : Message a ete depose = [T%d] %.*s (de %d)\n"
  char ligne[TAILLE_LIGNE];
  char* fin = ajouterMot(ligne, "\tProd ");
  fin = ajouterNombre(fin, numProd);
  fin = ajouterMot(fin, " : Message a ete depose = ");
  ecrireLigne(ligne, ajouterMessage(fin, message));
  reveiller(&Consom, &nbConsAtt);
  pthread_mutex_unlock(&mutex);
}

void retirer(Message* destination, int numCons) {
  verrouiller();
  int tours = 0;
  while (ringVide()) attendre(&Consom, &nbConsAtt, pasDeLot, &tours);
  retrait(destination);
  pleines().store(pleines().load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  // "\t\tConso %d : Message a ete lu = [T%d] %s (de %d)\n"
  char ligne[TAILLE_LIGNE];
  char* fin = ajouterMot(ligne, "\t\tConso ");
  fin = ajouterNombre(fin, numCons);
  fin = ajouterMot(fin, " : Message a ete lu = ");
  ecrireLigne(ligne, ajouterMessage(fin, *destination));
  reveiller(&Produ, &nbProdAtt);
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
