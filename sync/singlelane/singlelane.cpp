// singlelane: vehicles of two directions cross a single-lane section of road.
//
//   singlelane <vehicles of direction 0> <vehicles of direction 1> <passages>
//
// One thread per vehicle; each makes the same number of passages, a drive on
// the double-lane stretch then one across the section between the monitor's
// admission and release, and every step is traced on standard output. The
// counts are clamped to 20, 20 and 30.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "std_streams.h"
#include "thd_erreur.h"
#include "voie_unique.h"

// Passages made by every vehicle; set before the first vehicle starts, only
// read afterwards.
int nbPassages = 0;

namespace {

constexpr int kMaxVehicules = 20;  // per direction
constexpr int kMaxPassages = 30;

// The driver's tables live outside main's stack: when a creation or a join
// fails, main ends through thdErreur and the vehicles already started keep
// using their parameter blocks.
int nbVehicules[2];
int sensVehicule[2][kMaxVehicules];  // parameter block of vehicle [d][i]: its direction
pthread_t idVehicule[2][kMaxVehicules];

unsigned long idCourant() { return static_cast<unsigned long>(pthread_self()); }

}  // namespace

// Drives on the double-lane stretch for up to 99 microseconds.
void roulerVD(int d, int p) {
  std::printf("Vehicule %lu, de sens %d passe pour la %d fois sur la voie double\n", idCourant(), d,
              p);
  usleep(static_cast<useconds_t>(std::rand() % 100));
}

// Drives across the single-lane section for up to 99 microseconds; the caller
// must have been admitted by demanderAccesVU.
void roulerVU(int d, int p) {
  std::printf("Vehicule %lu, de sens %d passe pour la %d fois sur la VU\n", idCourant(), d, p);
  usleep(static_cast<useconds_t>(std::rand() % 100));
}

// A vehicle's thread: arg points at its direction. Returns a null pointer.
void* vehicule(void* arg) {
  const int d = *static_cast<const int*>(arg);
  // One generator for all vehicles, reseeded by each (glibc's rand locks).
  std::srand(static_cast<unsigned>(pthread_self()));
  for (int p = 0; p < nbPassages; p++) {
    roulerVD(d, p);
    demanderAccesVU(d);
    std::printf("   Vehicule %lu, de sens %d rentre sur la VU\n", idCourant(), d);
    roulerVU(d, p);
    libererAccesVU(d);
    std::printf("   Vehicule %lu, de sens %d est sorti de la VU\n", idCourant(), d);
  }
  std::printf("   Vehicule %lu, de sens %d termine\n", idCourant(), d);
  return nullptr;
}

int main(int argc, char* argv[]) {
  guard_std_streams("singlelane");
  if (argc != 4) {
    std::printf("Usage : %s <Nb vehicules sens O> <Nb vehicules sens 1> <Nb passages sur VU>>\n",
                argv[0] != nullptr ? argv[0] : "singlelane");
    return 1;
  }
  nbVehicules[0] = lireCompte(argv[1], kMaxVehicules);
  nbVehicules[1] = lireCompte(argv[2], kMaxVehicules);
  nbPassages = lireCompte(argv[3], kMaxPassages);

  init();
  for (int d = 0; d < 2; d++) {
    for (int i = 0; i < nbVehicules[d]; i++) {
      sensVehicule[d][i] = d;
      const int rc = pthread_create(&idVehicule[d][i], nullptr, vehicule, &sensVehicule[d][i]);
      if (rc != 0) thdErreur(rc, "Creation threads vehicules", nullptr);
    }
  }
  for (int d = 0; d < 2; d++) {
    for (int i = 0; i < nbVehicules[d]; i++) {
      const int rc = pthread_join(idVehicule[d][i], nullptr);
      if (rc != 0) thdErreur(rc, "Join threads vehicules", nullptr);
    }
  }
  std::printf("\nFin de l'execution du main \n");
  return finish_std_output("singlelane");
}
