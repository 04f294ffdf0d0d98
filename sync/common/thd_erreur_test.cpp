// thdErreur's report line and exit values, seen from a thread that joins the
// reporting one; and the reading of count arguments.
#include "thd_erreur.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "sanitizers.h"

#ifdef TESTSUPPORT_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// One thdErreur call to make: `boxed` picks the overload, and only that form's field is read. The
// thread gets it by address, so it must live until the join.
struct Report {
  int code;
  const char* context;
  bool boxed;   // status-boxing form when true
  int status;   // for the boxed form
  void* value;  // for the pass-through form
};

// The type of the third argument picks the overload, int for the boxed form and void* for the
// other. Neither call returns, so a boxed report never reaches the second one and no return
// statement is needed.
void* reportAndExit(void* arg) {
  auto* r = static_cast<Report*>(arg);
  if (r->boxed) thdErreur(r->code, r->context, r->status);
  thdErreur(r->code, r->context, r->value);
}

// Joins inside the capture, so the report line is complete before `err` is set. A failed ASSERT
// leaves only the lambda: the caller then gets whatever `exitValue` holds, null if the thread was
// never created.
void* runInThread(Report& report, std::string& err) {
  void* exitValue = nullptr;
  err = testsupport::capture_stderr([&] {
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, reportAndExit, &report), 0);
    ASSERT_EQ(pthread_join(thread, &exitValue), 0);
  });
  return exitValue;
}

TEST(ThdErreur, BoxingFormReportsAndLeavesTheStatusOnTheHeap) {
  Report report{11, "Creation producteur", true, 11, nullptr};
  std::string err;
  void* exitValue = runInThread(report, err);
  EXPECT_EQ(err, "Creation producteur: 11 soit Resource temporarily unavailable \n");
  ASSERT_NE(exitValue, nullptr);
  EXPECT_EQ(*static_cast<int*>(exitValue), 11);
  // The joiner may free the box: the node that still points to it is never read.
  std::free(exitValue);
}

// A box that nobody frees (the main thread's, which nobody joins) lives until
// the process ends: LeakSanitizer must not count it as a leak, or every run
// through thdErreur would end with status 1 under AddressSanitizer.
TEST(ThdErreur, UnfreedBoxIsNoLeak) {
#ifdef TESTSUPPORT_ASAN
  for (int status : {11, 12, 22}) {
    Report report{status, "Creation consommateur", true, status, nullptr};
    std::string err;
    ASSERT_NE(runInThread(report, err), nullptr);  // and dropped
  }
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found the boxes";
#else
  GTEST_SKIP() << "needs LeakSanitizer";
#endif
}

TEST(ThdErreur, PassThroughFormHandsTheExitValueOnUnchanged) {
  int number = 4;
  // Only the address is compared, for a null and a non-null value.
  const struct { void* value; } kCases[] = {{nullptr}, {&number}};
  for (const auto& c : kCases) {
    Report report{22, "Join lecteurs", false, 0, c.value};
    std::string err;
    EXPECT_EQ(runInThread(report, err), c.value);
    EXPECT_EQ(err, "Join lecteurs: 22 soit Invalid argument \n");
  }
}

// No errno is -1 and the system's text for it varies, so the test checks only the start, the end
// and that the first newline is the last character.
TEST(ThdErreur, UnknownErrorNumberStillGivesOneLine) {
  Report report{-1, "Write fichier", false, 0, nullptr};
  std::string err;
  runInThread(report, err);
  EXPECT_EQ(err.rfind("Write fichier: -1 soit ", 0), 0u) << err;
  EXPECT_EQ(err.substr(err.size() - 2), " \n");
  EXPECT_EQ(err.find('\n'), err.size() - 1);
}

// pthread_exit unwinds the C++ frames of the ending thread.
void* exitWithGuard(void* arg) {
  // Lives in the frame that thdErreur leaves, so its destructor runs only if the thread's stack is
  // unwound.
  struct Guard {
    bool* ran;
    ~Guard() { *ran = true; }
  } guard{static_cast<bool*>(arg)};
  thdErreur(1, "Lseek debut fichier", nullptr);
}

TEST(ThdErreur, EndsTheThreadByUnwindingIt) {
  bool destructorRan = false;
  testsupport::capture_stderr([&] {
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, exitWithGuard, &destructorRan), 0);
    // The join orders the guard's write before the read below, so a plain bool is enough.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
  });
  EXPECT_TRUE(destructorRan);
}

TEST(ThdErreur, ConcurrentReportsNeverMixWithinALine) {
  constexpr int kThreads = 16;
  std::vector<Report> reports;
  std::vector<std::string> contexts;
  for (int i = 0; i < kThreads; ++i)
    contexts.push_back("Creation threads vehicules " + std::to_string(i));
  // Starts once `contexts` is full, since growing that vector could invalidate the c_str pointers.
  // Even threads box their status, odd ones pass null.
  for (int i = 0; i < kThreads; ++i)
    reports.push_back({12, contexts[i].c_str(), i % 2 == 0, 12, nullptr});
  std::vector<void*> boxes(kThreads);
  std::string err = testsupport::capture_stderr([&] {
    std::vector<pthread_t> threads(kThreads);
    for (int i = 0; i < kThreads; ++i)
      ASSERT_EQ(pthread_create(&threads[i], nullptr, reportAndExit, &reports[i]), 0);
    for (int i = 0; i < kThreads; ++i) ASSERT_EQ(pthread_join(threads[i], &boxes[i]), 0);
  });
  // Odd threads left null here, which free ignores.
  for (void* box : boxes) std::free(box);
  // Threads finish in any order, so lines are compared as sets. getline drops the newline but
  // keeps the space before it.
  std::set<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  std::set<std::string> expected;
  for (const auto& c : contexts) expected.insert(c + ": 12 soit Cannot allocate memory ");
  EXPECT_EQ(lines, expected);
}

// 99999999999 saturates to INT_MAX and is then clamped to 20, or stays when the maximum is
// INT_MAX. -99999999999 saturates to INT_MIN, which a clamp from above leaves alone, as it does
// -3.
TEST(LireCompte, ReadsLikeAtoiWithoutOverflowAndClampsFromAbove) {
  const struct {
    const char* text;
    int maximum;
    int expected;
  } kCases[] = {
      {"5", 20, 5},
      {"20", 20, 20},
      {"25", 20, 20},
      {"abc", 20, 0},
      {"", 20, 0},
      {"-3", 20, -3},
      {"+4", 20, 4},
      {"  7x", 20, 7},
      {"3.9", 20, 3},
      {"99999999999", 20, 20},
      {"-99999999999", 20, INT_MIN},
      {"99999999999", INT_MAX, INT_MAX},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(lireCompte(c.text, c.maximum), c.expected) << "text \"" << c.text << "\"";
}

}  // namespace
