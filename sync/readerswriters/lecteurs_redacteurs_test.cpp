// The monitor driven from test threads, one forced interleaving per test.
//
// Known states are reached without sleeping: every call of pthread_cond_wait
// made by the monitor goes through a link-time wrapper that counts the
// threads blocked on lecteur and on redacteur. The counts change only while
// the monitor's mutex is held, so a state read under `mutex` is exact: a
// thread counted as blocked really waits on its condition variable.
#include "lecteurs_redacteurs.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cond_wait_watch.h"

namespace {

// What the test threads share: the blocked counts kept by the wrapper, a
// journal of what each actor did, and the actors allowed to leave.
// Lock order: the monitor's mutex before board.lock, never the reverse.
struct Board {
  std::mutex lock;
  std::condition_variable changed;
  int lecteursBloques = 0;    // threads inside pthread_cond_wait(&lecteur)
  int redacteursBloques = 0;  // threads inside pthread_cond_wait(&redacteur)
  std::vector<std::string> journal;
  std::set<std::string> liberes;
  bool retenirLecteurs = false;  // readers woken from lecteur are held (see retenirSiDemande)
  int lecteursRetenus = 0;       // readers held that way now
} board;

void ajuster(int& compte, int delta) {
  {
    std::lock_guard<std::mutex> guard(board.lock);
    compte += delta;
  }
  board.changed.notify_all();
}

// Called with `m` held by a reader just woken from lecteur. While the test
// asks for it, holds the reader with `m` released, before it tests its
// condition again: as if other threads took the mutex first.
void retenirSiDemande(pthread_mutex_t* m) {
  std::unique_lock<std::mutex> guard(board.lock);
  if (!board.retenirLecteurs) return;
  pthread_mutex_unlock(m);
  board.lecteursRetenus++;
  board.changed.notify_all();
  board.changed.wait(guard, [] { return !board.retenirLecteurs; });
  board.lecteursRetenus--;
  guard.unlock();  // board.lock is never held while waiting for the monitor's mutex
  board.changed.notify_all();
  pthread_mutex_lock(m);
}

}  // namespace

namespace {

// The blocked count of `cond`, or null for a condition of the test's own.
int* compteDe(const pthread_cond_t* cond) {
  return cond == &lecteur     ? &board.lecteursBloques
         : cond == &redacteur ? &board.redacteursBloques
                              : nullptr;
}

// The watch's hooks, called with `m` held, hence under the monitor's mutex.
void avantAttente(pthread_cond_t* cond, pthread_mutex_t*) {
  if (int* compte = compteDe(cond)) ajuster(*compte, +1);
}
void apresAttente(pthread_cond_t* cond, pthread_mutex_t* m) {
  if (int* compte = compteDe(cond)) ajuster(*compte, -1);
  if (cond == &lecteur) retenirSiDemande(m);
}

// Installed before any test thread starts.
[[maybe_unused]] const bool kSurveille = [] {
  testsupport::watchCondWaits({avantAttente, apresAttente});
  return true;
}();

using namespace std::chrono_literals;

// The monitor's counters and its blocked threads, read at one instant.
struct Etat {
  int ecrCours, nbLectureCours, nbRedacteurAtt, lecteursBloques, redacteursBloques;
  bool operator==(const Etat&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Etat& e) {
  return os << "{ecrCours " << e.ecrCours << ", nbLectureCours " << e.nbLectureCours
            << ", nbRedacteurAtt " << e.nbRedacteurAtt << ", readers blocked " << e.lecteursBloques
            << ", writers blocked " << e.redacteursBloques << "}";
}

Etat etat() {
  pthread_mutex_lock(&mutex);
  Etat e{ecrCours, nbLectureCours, nbRedacteurAtt, 0, 0};
  {
    std::lock_guard<std::mutex> guard(board.lock);
    e.lecteursBloques = board.lecteursBloques;
    e.redacteursBloques = board.redacteursBloques;
  }
  pthread_mutex_unlock(&mutex);
  return e;
}

// Waits, for a bounded time, until `pred` holds over the board.
bool attendre(const std::function<bool(const Board&)>& pred) {
  std::unique_lock<std::mutex> guard(board.lock);
  return board.changed.wait_for(guard, 20s, [&] { return pred(board); });
}

bool aFait(const Board& b, const std::string& evenement) {
  return std::find(b.journal.begin(), b.journal.end(), evenement) != b.journal.end();
}

bool attendreEvenement(const std::string& evenement) {
  return attendre([&](const Board& b) { return aFait(b, evenement); });
}

bool attendreBloques(int lecteurs, int redacteurs) {
  return attendre([&](const Board& b) {
    return b.lecteursBloques == lecteurs && b.redacteursBloques == redacteurs;
  });
}

void noter(const std::string& evenement) {
  {
    std::lock_guard<std::mutex> guard(board.lock);
    board.journal.push_back(evenement);
  }
  board.changed.notify_all();
}

void liberer(const std::string& nom) {
  {
    std::lock_guard<std::mutex> guard(board.lock);
    board.liberes.insert(nom);
  }
  board.changed.notify_all();
}

// Position of an event in the journal; the journal's size when it is missing.
size_t rang(const std::string& evenement) {
  std::lock_guard<std::mutex> guard(board.lock);
  return static_cast<size_t>(std::find(board.journal.begin(), board.journal.end(), evenement) -
                             board.journal.begin());
}

enum class Role { kLecteur, kRedacteur };

// A thread that asks for its right, notes "<name> in", stays inside until
// released, leaves and notes "<name> out".
class Acteur {
 public:
  Acteur(std::string nom, Role role) : nom_(std::move(nom)) {
    thread_ = std::thread([this, role] {
      role == Role::kLecteur ? debutLecture() : debutEcriture();
      noter(nom_ + " in");
      {
        // No time limit here: the destructor releases every actor.
        std::unique_lock<std::mutex> guard(board.lock);
        board.changed.wait(guard, [this] { return board.liberes.count(nom_) != 0; });
      }
      role == Role::kLecteur ? finLecture() : finEcriture();
      noter(nom_ + " out");
    });
  }
  Acteur(const Acteur&) = delete;
  Acteur& operator=(const Acteur&) = delete;
  ~Acteur() {
    liberer(nom_);
    // After a failure the thread may be stuck in a faulty monitor: leave it
    // behind rather than hang the test.
    if (testing::Test::HasFailure())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  std::string nom_;
  std::thread thread_;
};

class MoniteurLR : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(etat(), (Etat{0, 0, 0, 0, 0})) << "the monitor is not idle at the start";
    std::lock_guard<std::mutex> guard(board.lock);
    board.journal.clear();
    board.liberes.clear();
  }
  // Whatever happened in between, the monitor is idle again once every thread is out.
  void TearDown() override {
    if (!HasFailure()) {
      EXPECT_EQ(etat(), (Etat{0, 0, 0, 0, 0}));
    }
  }
};

TEST_F(MoniteurLR, ReadersReadTogetherWhenNoWriterAsks) {
  static constexpr int kLecteurs = 6;
  bool tousDedans = false;
  Etat pendant{};
  const std::string lignes = testsupport::capture_stdout([&] {
    std::vector<std::unique_ptr<Acteur>> lecteurs;
    for (int i = 0; i < kLecteurs; i++)
      lecteurs.push_back(
          std::make_unique<Acteur>(std::string("R").append(std::to_string(i)), Role::kLecteur));
    tousDedans = attendre([](const Board& b) {
      return std::count_if(b.journal.begin(), b.journal.end(),
                           [](const std::string& e) { return e.ends_with(" in"); }) == kLecteurs;
    });
    pendant = etat();
  });
  ASSERT_TRUE(tousDedans) << "readers were kept apart";
  EXPECT_EQ(pendant, (Etat{0, kLecteurs, 0, 0, 0}));
  std::string attendu;
  for (int i = 0; i < kLecteurs; i++) attendu += " nbRedacteurAtt :0 \n";
  EXPECT_EQ(lignes, attendu);
}

// R1 and R2 read; W asks and must wait for both of them, and only for them;
// R3, arriving while W waits, must wait until W has written.
TEST_F(MoniteurLR, ReaderArrivingWhileAWriterWaitsGoesAfterThatWriter) {
  Acteur r1("R1", Role::kLecteur), r2("R2", Role::kLecteur);
  ASSERT_TRUE(attendreEvenement("R1 in") && attendreEvenement("R2 in"));

  Acteur w("W", Role::kRedacteur);
  ASSERT_TRUE(attendreBloques(0, 1)) << etat();
  EXPECT_EQ(etat(), (Etat{0, 2, 1, 0, 1}));

  Acteur r3("R3", Role::kLecteur);
  ASSERT_TRUE(attendreBloques(1, 1)) << "R3 was let in past a waiting writer: " << etat();
  EXPECT_EQ(etat(), (Etat{0, 2, 1, 1, 1}));

  liberer("R1");
  ASSERT_TRUE(attendreEvenement("R1 out"));
  EXPECT_EQ(etat(), (Etat{0, 1, 1, 1, 1})) << "W must still wait for R2";

  liberer("R2");
  ASSERT_TRUE(attendreEvenement("W in"));
  EXPECT_EQ(etat(), (Etat{1, 0, 0, 1, 0})) << "W writes alone, R3 still waits";

  liberer("W");
  ASSERT_TRUE(attendreEvenement("R3 in"));
  EXPECT_EQ(etat(), (Etat{0, 1, 0, 0, 0}));
  EXPECT_LT(rang("W in"), rang("R3 in"));
  liberer("R3");
  ASSERT_TRUE(attendreEvenement("R3 out"));
}

// W1 writes while two readers and then two writers wait: the writers take
// their turns one at a time, and only the last of them lets the readers in,
// both at once.
TEST_F(MoniteurLR, LeavingWriterHandsOverToWritersBeforeReaders) {
  Acteur w1("W1", Role::kRedacteur);
  ASSERT_TRUE(attendreEvenement("W1 in"));
  Acteur r1("R1", Role::kLecteur), r2("R2", Role::kLecteur);
  ASSERT_TRUE(attendreBloques(2, 0)) << etat();
  Acteur w2("W2", Role::kRedacteur), w3("W3", Role::kRedacteur);
  ASSERT_TRUE(attendreBloques(2, 2)) << etat();
  EXPECT_EQ(etat(), (Etat{1, 0, 2, 2, 2}));

  liberer("W1");
  std::string suivant, dernier;
  ASSERT_TRUE(attendre([&](const Board& b) {
    if (aFait(b, "W2 in")) suivant = "W2", dernier = "W3";
    if (aFait(b, "W3 in")) suivant = "W3", dernier = "W2";
    return !suivant.empty();
  })) << "no writer took over from W1: "
      << etat();
  EXPECT_EQ(etat(), (Etat{1, 0, 1, 2, 1})) << suivant << " writes, the others wait";

  liberer(suivant);
  ASSERT_TRUE(attendreEvenement(dernier + " in")) << etat();
  EXPECT_EQ(etat(), (Etat{1, 0, 0, 2, 0})) << dernier << " writes, the readers wait";

  liberer(dernier);
  ASSERT_TRUE(attendreEvenement("R1 in") && attendreEvenement("R2 in"))
      << "the last writer must let every waiting reader in: " << etat();
  EXPECT_EQ(etat(), (Etat{0, 2, 0, 0, 0}));
}

// While set, holds every reader woken from lecteur before it tests its
// condition again; lets them all go at the latest when it is destroyed.
class RetenueDesLecteurs {
 public:
  RetenueDesLecteurs() { regler(true); }
  ~RetenueDesLecteurs() { lacher(); }
  RetenueDesLecteurs(const RetenueDesLecteurs&) = delete;
  RetenueDesLecteurs& operator=(const RetenueDesLecteurs&) = delete;
  void lacher() { regler(false); }

 private:
  static void regler(bool retenir) {
    {
      std::lock_guard<std::mutex> guard(board.lock);
      board.retenirLecteurs = retenir;
    }
    board.changed.notify_all();
  }
};

// W1 writes while R1 and R2 wait. W1's finEcriture wakes both, but before
// either tests its condition again W2 asks and, the file being free, writes:
// the woken readers wait again, and W2's finEcriture admits them both.
TEST_F(MoniteurLR, WokenReadersWaitAgainForAWriterThatAskedMeanwhile) {
  Acteur w1("W1", Role::kRedacteur);
  ASSERT_TRUE(attendreEvenement("W1 in"));
  Acteur r1("R1", Role::kLecteur), r2("R2", Role::kLecteur);
  ASSERT_TRUE(attendreBloques(2, 0)) << etat();

  RetenueDesLecteurs retenue;
  liberer("W1");
  ASSERT_TRUE(attendre([](const Board& b) { return b.lecteursRetenus == 2; }))
      << "W1 did not wake both readers: " << etat();
  Acteur w2("W2", Role::kRedacteur);
  ASSERT_TRUE(attendreEvenement("W2 in")) << etat();

  retenue.lacher();
  ASSERT_TRUE(attendreBloques(2, 0)) << "the woken readers did not wait again: " << etat();
  EXPECT_EQ(etat(), (Etat{1, 0, 0, 2, 0})) << "W2 writes alone";
  {
    std::lock_guard<std::mutex> guard(board.lock);
    EXPECT_FALSE(aFait(board, "R1 in") || aFait(board, "R2 in")) << "a reader read beside W2";
  }

  liberer("W2");
  ASSERT_TRUE(attendreEvenement("R1 in") && attendreEvenement("R2 in"))
      << "W2 must let every waiting reader in: " << etat();
  EXPECT_EQ(etat(), (Etat{0, 2, 0, 0, 0}));
}

// Many threads in and out at random: never a writer beside anyone else, and
// every admission traced with the count 0.
TEST_F(MoniteurLR, WritersAreAloneUnderLoad) {
  constexpr int kLecteurs = 6, kRedacteurs = 3, kTours = 300;
  std::atomic<int> lecteursDedans{0}, redacteursDedans{0}, violations{0};
  const std::string lignes = testsupport::capture_stdout([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kLecteurs; i++)
      threads.emplace_back([&] {
        for (int t = 0; t < kTours; t++) {
          debutLecture();
          lecteursDedans++;
          if (redacteursDedans != 0) violations++;
          std::this_thread::yield();
          lecteursDedans--;
          finLecture();
        }
      });
    for (int i = 0; i < kRedacteurs; i++)
      threads.emplace_back([&] {
        for (int t = 0; t < kTours; t++) {
          debutEcriture();
          if (++redacteursDedans != 1 || lecteursDedans != 0) violations++;
          std::this_thread::yield();
          redacteursDedans--;
          finEcriture();
        }
      });
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(violations, 0);
  std::istringstream in(lignes);
  int admissions = 0;
  for (std::string ligne; std::getline(in, ligne); admissions++)
    ASSERT_EQ(ligne, " nbRedacteurAtt :0 ") << "admission " << admissions;
  EXPECT_EQ(admissions, kLecteurs * kTours);
}

TEST_F(MoniteurLR, InitResetsTheCounters) {
  pthread_mutex_lock(&mutex);
  ecrCours = 1, nbLectureCours = 3, nbRedacteurAtt = 2;
  pthread_mutex_unlock(&mutex);
  init();
  EXPECT_EQ(etat(), (Etat{0, 0, 0, 0, 0}));
}

}  // namespace
