// The boundedbuffer program as a user runs it: exact outputs of the runs
// whose interleaving is fixed, refusals of counts that cannot balance, the
// ring's invariants over large random runs, and failed thread creations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "run_program.h"
#include "sanitizers.h"
#include "temp_dir.h"
#include "trace_check.h"
#include "trace_lines.h"

namespace {

using testsupport::kThreadSanitizer;

using testsupport::describe;
using testsupport::RunOptions;
using testsupport::RunResult;

RunOptions options(const std::vector<std::string>& args) {
  RunOptions opts = testsupport::command(BOUNDEDBUFFER_BIN, args);
  opts.argv0 = "boundedbuffer";
  // A bound, not a pace: a run that hangs fails instead of hanging the suite.
  opts.timeout = std::chrono::seconds(60);
  return opts;
}

// The counts of a run, as the program takes them after clamping.
struct Counts {
  int producers;
  int consumers;
  int slots;
  int perConsumer;
  int perProducer;
};

// What the trace checker says of a trace that must be a complete run with
// these counts: "" when sound; and its summary.
struct Checked {
  std::string error;
  std::string summary;
};

Checked checkTrace(const std::string& trace, const std::vector<std::string>& countTexts) {
  synctrace::Settings settings;
  if (std::string why =
          synctrace::readCounts(synctrace::Program::kBoundedbuffer, countTexts, settings);
      !why.empty())
    return {why, ""};
  auto checker = synctrace::makeChecker(synctrace::Program::kBoundedbuffer, settings);
  const std::string error = synctrace::checkText(*checker, trace);
  return {error, checker->summary()};
}

Checked checkTrace(const std::string& trace, const Counts& c) {
  return checkTrace(
      trace, {std::to_string(c.producers), std::to_string(c.consumers), std::to_string(c.slots),
              std::to_string(c.perConsumer), std::to_string(c.perProducer)});
}

std::string leftInRing(int left) { return " " + std::to_string(left) + " left in the ring"; }

RunResult run(const std::vector<std::string>& args) {
  return testsupport::run_program(options(args));
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

TEST(Boundedbuffer, OneSlotAlternatesDepositsAndWithdrawals) {
  RunResult r = run(words("1 1 1 3 3"));
  std::string expected;
  for (int i = 0; i < 3; ++i)
    expected += testsupport::depositLine(0, i) + "\n" + testsupport::withdrawalLine(0, 0, i) + "\n";
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST(Boundedbuffer, UsageNeedsAllFiveCounts) {
  const std::string usage =
      "Usage: boundedbuffer <Nb Prod <= 20> <Nb Conso <= 20> <Nb Cases <= 20> <nb Fois Conso "
      "defaults = 2> < nb Fois Prod defaults = 2>\n";
  const struct { const char* args; } kCases[] = {{""}, {"1"}, {"1 1 1 3"}};
  for (const auto& c : kCases) {
    RunResult r = run(words(c.args));
    EXPECT_EQ(r.exit_code, 2) << "args \"" << c.args << "\"\n" << describe(r);
    EXPECT_EQ(r.out, usage) << "args \"" << c.args << "\"";
    EXPECT_EQ(r.err, "") << "args \"" << c.args << "\"";
  }
}

TEST(Boundedbuffer, RunsThatMoveNoMessagePrintNothing) {
  const struct {
    const char* args;
  } kCases[] = {
      {"0 0 5 3 3"},   {"0 0 0 0 0"}, {"abc x y z w"},  // no numbers read as 0
      {"-3 -2 0 4 4"},                                  // negative thread counts start no thread
      {"1 1 1 -5 -5"},                                  // negative quotas move nothing
      {"2 3 -1 0 0"},  // no slot is needed when nothing is deposited
  };
  for (const auto& c : kCases) {
    RunResult r = run(words(c.args));
    EXPECT_EQ(r.exit_code, 0) << "args \"" << c.args << "\"\n" << describe(r);
    EXPECT_EQ(r.out, "") << "args \"" << c.args << "\"";
    EXPECT_EQ(r.err, "") << "args \"" << c.args << "\"";
  }
}

TEST(Boundedbuffer, ThreadAndSlotCountsAreClampedTo20) {
  const struct {
    const char* args;
    Counts clamped;
    int left;  // messages left in the ring at the end
  } kCases[] = {
      {"25 0 20 0 1", {20, 0, 20, 0, 1}, 20},
      {"20 25 20 1 1", {20, 20, 20, 1, 1}, 0},
      {"1 0 50 0 20", {1, 0, 20, 0, 20}, 20},
      {"1 1 1 2 2 extra words", {1, 1, 1, 2, 2}, 0},
  };
  for (const auto& c : kCases) {
    RunResult r = run(words(c.args));
    ASSERT_EQ(r.exit_code, 0) << "args \"" << c.args << "\"\n" << describe(r);
    const Checked report = checkTrace(r.out, c.clamped);
    EXPECT_EQ(report.error, "") << "args \"" << c.args << "\"";
    EXPECT_NE(report.summary.find(leftInRing(c.left)), std::string::npos)
        << "args \"" << c.args << "\": " << report.summary;
    EXPECT_EQ(r.err, "") << "args \"" << c.args << "\"";
  }
}

TEST(Boundedbuffer, CountsThatCannotBalanceAreRefusedBeforeAnyThread) {
  const struct {
    const char* args;
    const char* err;
  } kCases[] = {
      {"1 2 3 2 2", "Comptes non equilibres: 4 message(s) a lire pour 2 depose(s)\n"},
      {"0 1 1 1 0", "Comptes non equilibres: 1 message(s) a lire pour 0 depose(s)\n"},
      {"2 1 3 1 3", "Comptes non equilibres: 6 message(s) a deposer pour 1 lu(s) et 3 case(s)\n"},
      {"1 1 2 -1 3", "Comptes non equilibres: 3 message(s) a deposer pour 0 lu(s) et 2 case(s)\n"},
      {"1 0 50 0 21",
       "Comptes non equilibres: 21 message(s) a deposer pour 0 lu(s) et 20 case(s)\n"},
      {"1 1 0 1 1", "Comptes non equilibres: 1 message(s) a deposer sans aucune case (0)\n"},
      {"1 1 -4 1 1", "Comptes non equilibres: 1 message(s) a deposer sans aucune case (-4)\n"},
      // Totals beyond 32 bits.
      {"20 20 20 2147483647 2147483646",
       "Comptes non equilibres: 42949672940 message(s) a lire pour 42949672920 depose(s)\n"},
      {"20 1 20 1 99999999999",
       "Comptes non equilibres: 42949672940 message(s) a deposer pour 1 lu(s) et 20 case(s)\n"},
  };
  for (const auto& c : kCases) {
    RunResult r = run(words(c.args));
    EXPECT_EQ(r.exit_code, 2) << "args \"" << c.args << "\"\n" << describe(r);
    EXPECT_EQ(r.out, "") << "args \"" << c.args << "\"";
    EXPECT_EQ(r.err, c.err) << "args \"" << c.args << "\"";
  }
}

// The trace is all the program gives: a trace lost or cut is a failure.
TEST(Boundedbuffer, LostOrCutTraceIsAFailure) {
  for (const auto& lost : testsupport::kLostOutputs) {
    testsupport::TempDir dir;
    RunOptions opts = options({"20", "20", "20", "1000", "1000"});
    lost.apply(opts, dir.str());
    const RunResult r = testsupport::run_program(opts);
    SCOPED_TRACE(std::string(lost.name) + "\n" + describe(r));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              std::string("boundedbuffer: standard output: write error: ") + lost.reason + "\n");
  }
}

// Random balanced counts, from a fixed seed so that a failure can be rerun.
TEST(Boundedbuffer, LargeRandomRunsKeepTheRingInvariants) {
  std::mt19937 rng(20240611);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  std::vector<Counts> runs = {{2, 1, 5, 4, 3}, {1, 1, 1, 500, 500}, {20, 20, 1, 200, 200}};
  while (runs.size() < 9) {
    Counts c{between(1, 20), between(1, 20), between(1, 20), 0, between(1, 400)};
    const long produced = static_cast<long>(c.producers) * c.perProducer;
    c.perConsumer = static_cast<int>(produced / c.consumers);
    if (produced - static_cast<long>(c.consumers) * c.perConsumer <= c.slots) runs.push_back(c);
  }
  for (const Counts& c : runs) {
    const std::string args = std::to_string(c.producers) + " " + std::to_string(c.consumers) + " " +
                             std::to_string(c.slots) + " " + std::to_string(c.perConsumer) + " " +
                             std::to_string(c.perProducer);
    RunResult r = run(words(args));
    ASSERT_EQ(r.exit_code, 0) << "args \"" << args << "\"\n" << describe(r);
    EXPECT_EQ(r.err, "") << "args \"" << args << "\"";
    const Checked report = checkTrace(r.out, c);
    EXPECT_EQ(report.error, "") << "args \"" << args << "\"";
    EXPECT_NE(
        report.summary.find(leftInRing(c.producers * c.perProducer - c.consumers * c.perConsumer)),
        std::string::npos)
        << "args \"" << args << "\": " << report.summary;
  }
}

// Adds one option to a sanitizer's option variable in the child's
// environment, after those already set for it or inherited.
void addSanitizerOption(RunOptions& opts, const std::string& variable, const std::string& option) {
  std::string value;
  if (const char* inherited = std::getenv(variable.c_str())) value = inherited;
  for (const auto& [name, set] : opts.env)
    if (name == variable) value = set;
  opts.env.emplace_back(variable, value + ":" + option);
}

// Failed creations, injected into the child: the report line, then either
// the started workers finish among themselves (status 0) or the process ends
// at once with the error number.
TEST(BoundedbufferFaults, FailedCreationEitherLetsTheStartedFinishOrEndsTheRun) {
  const std::string eagain = "11 soit Resource temporarily unavailable \n";
  const std::string enomem = "12 soit Cannot allocate memory \n";
  const struct {
    const char* args;
    int failing;  // which pthread_create fails, from 1
    int error;
    int status;
    std::string err;
    Counts started;  // the workers running when the creation failed
  } kCases[] = {
      {"2 2 3 2 2", 1, 11, 0, "Creation producteur: " + eagain, {0, 0, 3, 2, 2}},
      {"2 2 5 3 3", 2, 11, 0, "Creation producteur: " + eagain, {1, 0, 5, 3, 3}},
      {"2 2 5 3 3", 4, 11, 0, "Creation consommateur: " + eagain, {2, 1, 5, 3, 3}},
      {"2 1 5 4 2", 3, 11, 0, "Creation consommateur: " + eagain, {2, 0, 5, 4, 2}},
      {"2 2 5 3 3", 3, 11, 11, "Creation consommateur: " + eagain, {2, 0, 5, 3, 3}},
      {"2 2 1 3 3", 4, 12, 12, "Creation consommateur: " + enomem, {2, 1, 1, 3, 3}},
      {"3 3 1 2 2", 3, 12, 12, "Creation producteur: " + enomem, {2, 0, 1, 2, 2}},
  };
  for (const auto& c : kCases) {
    const std::string name =
        std::string("args \"") + c.args + "\", creation " + std::to_string(c.failing) + " failing";
    const bool workersOutliveMain = c.status == 0 && c.started.producers + c.started.consumers > 0;
    if (kThreadSanitizer && workersOutliveMain) {
      // ThreadSanitizer's own helper thread, started with the first worker,
      // never ends, so a process whose main thread has ended never ends either.
      std::cout << "skipped under ThreadSanitizer: " << name << "\n";
      continue;
    }
    RunOptions opts = options(words(c.args));
    testsupport::inject_create_failure(opts, c.failing, c.error);
    if (c.status != 0) {
      // Ending at once leaves the started workers unjoined by design.
      addSanitizerOption(opts, "TSAN_OPTIONS", "report_thread_leaks=0");
    }
    RunResult r = testsupport::run_program(opts);
    ASSERT_FALSE(r.timed_out) << name << "\n" << describe(r);
    EXPECT_EQ(r.exit_code, c.status) << name << "\n" << describe(r);
    EXPECT_EQ(r.err, c.err) << name;
    // A run that goes on must finish every started worker's quota; one that
    // ends at once may stop anywhere (its report line says so), but what it
    // printed must still hold.
    const Checked report =
        c.status == 0 ? checkTrace(r.out, c.started) : checkTrace(r.out + r.err, words(c.args));
    EXPECT_EQ(report.error, "") << name;
    if (c.started.producers == 0) {
      EXPECT_EQ(r.out, "") << name;
    }
  }
}

}  // namespace

namespace {

// A failed join ends the main thread through thdErreur; every worker has
// been started, so all of them finish and the process ends with status 0.
// A run that ends at once flushes its trace first: a trace that was lost is
// reported too, and the status stays the error number.
TEST(BoundedbufferFaults, RunEndedAtOnceReportsALostTrace) {
  RunOptions opts = options({"2", "2", "1", "3", "3"});
  testsupport::inject_create_failure(opts, 4, 12);
  addSanitizerOption(opts, "TSAN_OPTIONS", "report_thread_leaks=0");
  opts.closed = {1};
  RunResult r = testsupport::run_program(opts);
  EXPECT_EQ(r.exit_code, 12) << describe(r);
  EXPECT_EQ(r.err,
            "boundedbuffer: standard output: write error: Bad file descriptor\n"
            "Creation consommateur: 12 soit Cannot allocate memory \n");
}

TEST(BoundedbufferFaults, FailedJoinEndsOnlyTheMainThread) {
  const struct {
    int failing;  // which pthread_join fails, from 1
    std::string err;
  } kCases[] = {
      {1, "Join threads producteurs: 22 soit Invalid argument \n"},
      {3, "Join threads consommateurs: 22 soit Invalid argument \n"},
  };
  for (const auto& c : kCases) {
    const std::string name = "join " + std::to_string(c.failing) + " failing";
    if (kThreadSanitizer) {
      std::cout << "skipped under ThreadSanitizer: " << name << "\n";
      continue;
    }
    RunOptions opts = options(words("2 2 3 2 2"));
    testsupport::inject_join_failure(opts, c.failing, 22);
    RunResult r = testsupport::run_program(opts);
    ASSERT_FALSE(r.timed_out) << name << "\n" << describe(r);
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << describe(r);
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(checkTrace(r.out, {2, 2, 3, 2, 2}).error, "") << name;
  }
}

// With standard error merged into the trace (2>&1), the report of the second
// join lands where standard output stood when it was written: after the
// first producer's 20,000 lines, so after the first of the output's 1 MiB
// blocks, inside a line. The trace is still sound. Up to three runs, since
// a block could end at a line's end.
TEST(BoundedbufferFaults, AReportInsideATraceLineIsTakenOut) {
  if (kThreadSanitizer) GTEST_SKIP() << "the process could not end under ThreadSanitizer";
  const std::string report = "Join threads producteurs: 22 soit Invalid argument \n";
  bool inside = false;
  for (int run = 0; run < 3 && !inside; ++run) {
    RunOptions opts = options(words("2 2 20 20000 20000"));
    opts.merge_error = true;
    testsupport::inject_join_failure(opts, 2, 22);
    const RunResult r = testsupport::run_program(opts);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_NE(r.out.find(report), std::string::npos) << describe(r);
    inside = testsupport::report_inside_a_line(r.out, report);
    EXPECT_EQ(checkTrace(r.out, {2, 2, 20, 20000, 20000}).error, "");
  }
  EXPECT_TRUE(inside) << "the report never landed inside a line";
}

}  // namespace
