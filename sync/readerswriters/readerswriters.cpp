// readerswriters: reader and writer threads sharing the file LectRed_shared
// through the writers-first monitor. Each reader reads the whole file five
// times and prints it; each writer appends its own letter six times.
//
// Usage: readerswriters <readers <= 10> <writers <= 10>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lecteurs_redacteurs.h"
#include "std_streams.h"
#include "thd_erreur.h"

namespace {

constexpr int kMaxLecteurs = 10;
constexpr int kMaxRedacteurs = 10;
constexpr int kLectures = 5;
constexpr int kEcritures = 6;
constexpr char kFichier[] = "LectRed_shared";

// Static, not on main's stack: the threads use their numbers until they end,
// also after main has ended early through thdErreur.
int numLecteur[kMaxLecteurs];
int numRedacteur[kMaxRedacteurs];
pthread_t thLecteur[kMaxLecteurs];
pthread_t thRedacteur[kMaxRedacteurs];

}  // namespace

// The shared file; set before the first thread starts, closed after the last
// one has been joined.
int fd = -1;

// Reads the whole file kLectures times, each time printing what it read.
// Readers read with pread, each at its own offset, so that readers inside at
// the same time never move one another's position. A failing read first
// leaves the monitor, so that the writers never wait for a reader that is gone.
void* threadLecteur(void* arg) {
  const int n = *static_cast<int*>(arg);
  for (int i = 0; i < kLectures; i++) {
    debutLecture();
    std::printf("Lecteur %d: Lecture de :\n", n);
    char bloc[4096];
    off_t position = 0;
    for (;;) {
      const ssize_t lus = pread(fd, bloc, sizeof bloc, position);
      if (lus < 0) {
        const int codeErr = errno;
        finLecture();
        thdErreur(codeErr, "Read fichier lecture", arg);
      }
      if (lus == 0) break;
      // Exactly the bytes read, NULs included, as they come.
      std::fwrite(bloc, 1, static_cast<size_t>(lus), stdout);
      position += lus;
    }
    std::printf("\n");
    finLecture();
  }
  std::printf("Lecteur %d, j'ai fini mon execution \n", n);
  return nullptr;
}

// Appends the writer's letter ('A' + its number) kEcritures times, alone.
// A failing file call first leaves the monitor, so that the other threads
// never wait for a writer that is gone.
void* threadRedacteur(void* arg) {
  const int n = *static_cast<int*>(arg);
  const char lettre = static_cast<char>('A' + n);
  for (int i = 0; i < kEcritures; i++) {
    debutEcriture();
    if (lseek(fd, 0, SEEK_END) < 0) {
      const int codeErr = errno;
      finEcriture();
      thdErreur(codeErr, "Lseek fin fichier", arg);
    }
    if (write(fd, &lettre, 1) < 0) {  // 0 bytes written is no failure
      const int codeErr = errno;
      finEcriture();
      thdErreur(codeErr, "Write fichier", arg);
    }
    // Before leaving: a reading that can show the letter comes after this line.
    std::printf("Redacteur %d: Ecriture de %c \n", n, lettre);
    finEcriture();
  }
  std::printf("Redacteur %d, j'ai fini mon execution \n", n);
  return nullptr;
}

int main(int argc, char* argv[]) {
  // Before the shared file is opened: it must never take the number of a
  // closed standard descriptor, or the trace would be written into it.
  guard_std_streams("readerswriters");
  if (argc != 3) {
    // argv[0] is null when the program is started with no arguments at all.
    std::printf("Usage: %s <Nb lecteurs <= %d> <Nb redacteurs <= %d> \n",
                argv[0] != nullptr ? argv[0] : "readerswriters", kMaxLecteurs, kMaxRedacteurs);
    return 1;
  }
  const int nbLecteurs = lireCompte(argv[1], kMaxLecteurs);
  const int nbRedacteurs = lireCompte(argv[2], kMaxRedacteurs);

  // Never truncated: the content accumulates from run to run.
  fd = open(kFichier, O_RDWR | O_CREAT, 0666);
  if (fd < 0) {
    std::printf("Erreur ouverture fichier %s\n", std::strerror(errno));
    return 1;
  }

  for (int i = 0; i < nbLecteurs; i++) {
    numLecteur[i] = i;
    const int rc = pthread_create(&thLecteur[i], nullptr, threadLecteur, &numLecteur[i]);
    if (rc != 0) thdErreur(rc, "Creation lecteurs", nullptr);
  }
  for (int i = 0; i < nbRedacteurs; i++) {
    numRedacteur[i] = i;
    const int rc = pthread_create(&thRedacteur[i], nullptr, threadRedacteur, &numRedacteur[i]);
    if (rc != 0) thdErreur(rc, "Creation redacteurs", nullptr);
  }
  for (int i = 0; i < nbLecteurs; i++) {
    const int rc = pthread_join(thLecteur[i], nullptr);
    if (rc != 0) thdErreur(rc, "Join lecteurs", nullptr);
  }
  for (int i = 0; i < nbRedacteurs; i++) {
    const int rc = pthread_join(thRedacteur[i], nullptr);
    if (rc != 0) thdErreur(rc, "Join redacteurs", nullptr);
  }

  close(fd);
  std::printf("\nFin de l'execution du main \n");
  return finish_std_output("readerswriters");
}
