// The monitor driven from test threads, one forced interleaving per test.
//
// Known states are reached without sleeping: the monitor's calls of
// pthread_cond_wait go through a link-time wrapper that counts the vehicles
// blocked on A[0] and A[1], and each test vehicle notes under `mutex` when it
// has been admitted and when it is out. All of it changes only with the
// monitor's mutex held, so a state read under `mutex` is exact. Every wait of
// the test is bounded: a faulty monitor fails its test instead of hanging.
#include "voie_unique.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cond_wait_watch.h"

namespace {

// The wrapper's bookkeeping; guarded by mutex, since the monitor waits with it held.
struct Attentes {
  int bloques[2];   // vehicles inside pthread_cond_wait(&A[d])
  int attentes[2];  // waits on A[d] begun so far
  int reveils[2];   // returns from those waits so far
  bool retenir[2];  // when set, a vehicle woken from A[d] is held before it tests again
  int retenus[2];   // vehicles held that way now
} att;

// Broadcast, with mutex held, on every change that a test may wait for.
pthread_cond_t changement = PTHREAD_COND_INITIALIZER;

int directionDe(const pthread_cond_t* cond) { return cond == &A[0] ? 0 : cond == &A[1] ? 1 : -1; }

// The watch's hooks, called with `m` (the monitor's mutex) held.
void avantAttente(pthread_cond_t* cond, pthread_mutex_t*) {
  const int d = directionDe(cond);
  if (d < 0) return;
  att.bloques[d]++;
  att.attentes[d]++;
  pthread_cond_broadcast(&changement);
}
void apresAttente(pthread_cond_t* cond, pthread_mutex_t* m) {
  const int d = directionDe(cond);
  if (d < 0) return;
  att.bloques[d]--;
  att.reveils[d]++;
  if (att.retenir[d]) {
    att.retenus[d]++;
    pthread_cond_broadcast(&changement);
    while (att.retenir[d]) testsupport::realCondWait(&changement, m);
    att.retenus[d]--;
  }
  pthread_cond_broadcast(&changement);
}

// Installed before any test thread starts.
[[maybe_unused]] const bool kSurveille = [] {
  testsupport::watchCondWaits({avantAttente, apresAttente});
  return true;
}();

// Waits until pred, evaluated under mutex, holds; false after `secondes`.
bool attendre(const std::function<bool()>& pred, int secondes = 10) {
  timespec limite{};
  clock_gettime(CLOCK_REALTIME, &limite);
  limite.tv_sec += secondes;
  pthread_mutex_lock(&mutex);
  bool ok = pred();
  while (!ok && pthread_cond_timedwait(&changement, &mutex, &limite) != ETIMEDOUT) ok = pred();
  if (!ok) ok = pred();
  pthread_mutex_unlock(&mutex);
  return ok;
}

// Runs fn under mutex, then wakes whoever waits for a change.
void sousVerrou(const std::function<void()>& fn) {
  pthread_mutex_lock(&mutex);
  fn();
  pthread_cond_broadcast(&changement);
  pthread_mutex_unlock(&mutex);
}

// What a test vehicle has done; guarded by mutex.
struct Trajet {
  int d;
  bool admis = false;
  bool partir = false;  // set by the test: the vehicle may leave
  bool sorti = false;
};

void rouler(Trajet& t) {
  demanderAccesVU(t.d);
  pthread_mutex_lock(&mutex);
  t.admis = true;
  pthread_cond_broadcast(&changement);
  while (!t.partir) pthread_cond_wait(&changement, &mutex);
  pthread_mutex_unlock(&mutex);
  libererAccesVU(t.d);
  sousVerrou([&] { t.sorti = true; });
}

// A vehicle of direction d, on its own thread: it asks for the section at
// once and leaves it when told to. Destroying it lets it leave and joins it;
// one that never gets out is reported and left behind with its state.
class Vehicule {
 public:
  explicit Vehicule(int d) : trajet_(std::make_shared<Trajet>(Trajet{d})) {
    thread_ = std::thread([t = trajet_] { rouler(*t); });
  }
  ~Vehicule() {
    partir();
    // Once the test has failed, the monitor may keep any vehicle stuck.
    if (attendre([&] { return trajet_->sorti; }, ::testing::Test::HasFailure() ? 1 : 10)) {
      thread_.join();
    } else {
      ADD_FAILURE() << "a vehicle of direction " << trajet_->d << " never got out";
      thread_.detach();
    }
  }
  Vehicule(const Vehicule&) = delete;
  Vehicule& operator=(const Vehicule&) = delete;

  void partir() {
    sousVerrou([&] { trajet_->partir = true; });
  }
  // Read these under mutex (inside attendre or sousVerrou).
  bool admis() const { return trajet_->admis; }
  bool sorti() const { return trajet_->sorti; }

 private:
  std::shared_ptr<Trajet> trajet_;
  std::thread thread_;
};

// The monitor's counters and its blocked vehicles, read at one instant.
struct Etat {
  int nbVoit, sens, bloques0, bloques1;
  bool operator==(const Etat&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Etat& e) {
  return os << "{nbVoit " << e.nbVoit << ", sens " << e.sens << ", blocked on A[0] " << e.bloques0
            << ", on A[1] " << e.bloques1 << "}";
}

Etat etat() {
  Etat e{};
  sousVerrou([&] { e = {nbVoit, sens, att.bloques[0], att.bloques[1]}; });
  return e;
}

// The monitor's lines for one admission with `avant` vehicles already on
// the section, and for one release that leaves `apres` on it.
std::string entree(int avant, int d) {
  return std::to_string(avant) + " : nbVoit \n" + std::to_string(avant + 1) + " : nbVoit dem \n" +
         std::to_string(d) + " " + std::to_string(d) + " : sens, monSens \n";
}
std::string sortie(int apres, int d) {
  std::string s = std::to_string(apres) + " : nbVoit lib \n" + std::to_string(d) + " " +
                  std::to_string(d) + " : sens, monSens \n";
  if (apres == 0)
    s += "0 : nbVoit liblib \n" + std::to_string(oppose(d)) + " " + std::to_string(d) +
         " : sens, monSens \n";
  return s;
}

class VoieUniqueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sousVerrou([] { att = {}; });
    nbVoit = 5;  // init must reset whatever a previous run left
    sens = 1;
    init();
    ASSERT_EQ(etat(), (Etat{0, 0, 0, 0}));
  }
};

TEST(Oppose, GivesTheOtherDirection) {
  const struct { int d, expected; } kCases[] = {{0, 1}, {1, 0}};
  for (const auto& c : kCases) EXPECT_EQ(oppose(c.d), c.expected) << "direction " << c.d;
}

TEST_F(VoieUniqueTest, LoneVehicleTracesItsEntryAndItsExit) {
  const struct {
    int d;
    const char* expected;
  } kCases[] = {
      // The run's first admission, by direction 1, claims the section from sens 0.
      {1,
       "0 : nbVoit \n1 : nbVoit dem \n1 1 : sens, monSens \n"
       "0 : nbVoit lib \n1 1 : sens, monSens \n0 : nbVoit liblib \n0 1 : sens, monSens \n"},
      // The last one out of direction 0 names direction 1 as the one it wakes.
      {0,
       "0 : nbVoit \n1 : nbVoit dem \n0 0 : sens, monSens \n"
       "0 : nbVoit lib \n0 0 : sens, monSens \n0 : nbVoit liblib \n1 0 : sens, monSens \n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("direction " + std::to_string(c.d));
    init();
    Etat dedans{}, apres{};
    const std::string out = testsupport::capture_stdout([&] {
      Vehicule v(c.d);
      EXPECT_TRUE(attendre([&] { return v.admis(); }));
      dedans = etat();
      v.partir();
      EXPECT_TRUE(attendre([&] { return v.sorti(); }));
      apres = etat();
    });
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(dedans, (Etat{1, c.d, 0, 0}));
    EXPECT_EQ(apres, (Etat{0, c.d, 0, 0})) << "the empty section keeps its last holder";
  }
}

TEST_F(VoieUniqueTest, OneDirectionAtATime) {
  const std::string out = testsupport::capture_stdout([&] {
    Vehicule a(0);
    ASSERT_TRUE(attendre([&] { return a.admis(); }));
    Vehicule b(1);
    ASSERT_TRUE(attendre([] { return att.bloques[1] == 1; }));

    // A wake-up with the section still held sends b back to wait.
    int reveilsAvant = 0;
    sousVerrou([&] {
      reveilsAvant = att.reveils[1];
      pthread_cond_broadcast(&A[1]);
    });
    ASSERT_TRUE(attendre([&] { return att.reveils[1] > reveilsAvant && att.bloques[1] == 1; }));

    // The holding direction still enters while the other one waits.
    Vehicule a2(0);
    ASSERT_TRUE(attendre([&] { return a2.admis(); }));
    EXPECT_EQ(etat(), (Etat{2, 0, 0, 1}));

    a.partir();
    ASSERT_TRUE(attendre([&] { return a.sorti(); }));
    EXPECT_EQ(etat(), (Etat{1, 0, 0, 1})) << "b may not enter before the last of direction 0 left";

    a2.partir();
    ASSERT_TRUE(attendre([&] { return b.admis(); }));
    EXPECT_EQ(etat(), (Etat{1, 1, 0, 0}));
  });
  EXPECT_EQ(
      out, entree(0, 0) + entree(1, 0) + sortie(1, 0) + sortie(0, 0) + entree(0, 1) + sortie(0, 1));
}

// Vehicles of one direction only never wait: the first claims the section
// (for direction 1 from the initial sens 0), the others join it while it is
// held, and one that comes after it has emptied claims it again.
TEST_F(VoieUniqueTest, OneDirectionOnlyNeverWaits) {
  for (const int d : {0, 1}) {
    SCOPED_TRACE("direction " + std::to_string(d));
    init();
    sousVerrou([] { att = {}; });
    testsupport::capture_stdout([&] {
      std::vector<std::unique_ptr<Vehicule>> premiers;
      for (int i = 0; i < 3; i++) premiers.push_back(std::make_unique<Vehicule>(d));
      ASSERT_TRUE(attendre([&] {
        for (const auto& v : premiers)
          if (!v->admis()) return false;
        return true;
      })) << etat();
      EXPECT_EQ(etat(), (Etat{3, d, 0, 0}));

      premiers[0]->partir();
      ASSERT_TRUE(attendre([&] { return premiers[0]->sorti(); }));
      Vehicule rejoint(d);
      ASSERT_TRUE(attendre([&] { return rejoint.admis(); })) << etat();
      EXPECT_EQ(etat(), (Etat{3, d, 0, 0}));

      premiers.clear();
      rejoint.partir();
      ASSERT_TRUE(attendre([&] { return rejoint.sorti(); }));
      Vehicule suivant(d);
      ASSERT_TRUE(attendre([&] { return suivant.admis(); })) << etat();
      EXPECT_EQ(etat(), (Etat{1, d, 0, 0}));
    });
    // The same under load: every vehicle in and out many times at once (not
    // after a failure, when a vehicle may wait for ever).
    if (HasFailure()) return;
    testsupport::capture_stdout([&] {
      std::vector<std::thread> vehicules;
      for (int i = 0; i < 4; i++)
        vehicules.emplace_back([d] {
          for (int t = 0; t < 200; t++) {
            demanderAccesVU(d);
            libererAccesVU(d);
          }
        });
      for (auto& v : vehicules) v.join();
    });
    sousVerrou([&] {
      EXPECT_EQ(att.attentes[0], 0);
      EXPECT_EQ(att.attentes[1], 0);
    });
    EXPECT_EQ(etat(), (Etat{0, d, 0, 0}));
  }
}

TEST_F(VoieUniqueTest, WaitingQueueDrainsAsAChainAfterTheLastLeaver) {
  constexpr int kWaiting = 4;
  for (const int holder : {0, 1}) {
    SCOPED_TRACE("section held by direction " + std::to_string(holder));
    init();
    const int other = oppose(holder);
    const std::string out = testsupport::capture_stdout([&] {
      Vehicule h(holder);
      ASSERT_TRUE(attendre([&] { return h.admis(); }));
      std::vector<std::unique_ptr<Vehicule>> queue;
      for (int i = 0; i < kWaiting; i++) queue.push_back(std::make_unique<Vehicule>(other));
      ASSERT_TRUE(attendre([&] { return att.bloques[other] == kWaiting; }));

      // One signal from the leaver; each entry then wakes the next.
      h.partir();
      ASSERT_TRUE(attendre([&] {
        for (const auto& v : queue)
          if (!v->admis()) return false;
        return true;
      })) << "only part of the queue got in: "
          << etat();
      EXPECT_EQ(etat(), (Etat{kWaiting, other, 0, 0}));
      // queue leaves at its destruction, all at once.
    });
    std::string expected = entree(0, holder) + sortie(0, holder);
    for (int i = 0; i < kWaiting; i++) expected += entree(i, other);
    for (int i = kWaiting - 1; i >= 0; i--) expected += sortie(i, other);
    EXPECT_EQ(out, expected);
  }
}

TEST_F(VoieUniqueTest, WokenVehicleThatFindsTheSectionClaimedAgainWaitsAgain) {
  const std::string out = testsupport::capture_stdout([&] {
    Vehicule h(0);
    ASSERT_TRUE(attendre([&] { return h.admis(); }));
    Vehicule w(1);
    ASSERT_TRUE(attendre([] { return att.bloques[1] == 1; }));

    // w is woken by h's exit but held before it tests the section again...
    sousVerrou([] { att.retenir[1] = true; });
    h.partir();
    ASSERT_TRUE(attendre([] { return att.retenus[1] == 1; }));
    // ...while a new vehicle of direction 0 claims the empty section.
    Vehicule z(0);
    ASSERT_TRUE(attendre([&] { return z.admis(); }));

    sousVerrou([] { att.retenir[1] = false; });
    ASSERT_TRUE(attendre([] { return att.retenus[1] == 0 && att.bloques[1] == 1; }))
        << "w did not go back to wait: " << etat();
    EXPECT_EQ(etat(), (Etat{1, 0, 0, 1}));

    // z's exit signals direction 1 once more.
    z.partir();
    ASSERT_TRUE(attendre([&] { return w.admis(); }));
    EXPECT_EQ(etat(), (Etat{1, 1, 0, 0}));
  });
  EXPECT_EQ(
      out, entree(0, 0) + sortie(0, 0) + entree(0, 0) + sortie(0, 0) + entree(0, 1) + sortie(0, 1));
}

}  // namespace
