// The singlelane program run as a child: exact outputs of the runs whose
// output is fixed, and, for the others, the invariants that every trace must
// keep whatever the interleaving of the vehicles.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "run_program.h"
#include "sanitizers.h"
#include "temp_dir.h"
#include "trace_check.h"

namespace {

using testsupport::command;
using testsupport::describe;
using testsupport::run_program;

// A bound on a run that takes milliseconds, so that a hang fails quickly.
constexpr std::chrono::seconds kRunLimit{20};

const char kClosingLines[] = "\nFin de l'execution du main \n";

// ---------------------------------------------------------------------------
// The invariants of a trace, checked by the synctrace checker library.

struct Expected {
  int vehicles[2];  // vehicles started, per direction
  int passages;     // passages made by each
};

// What the checker says of a trace of a run with these counts: "" when it
// is sound. A run that ended part-way carries its report line.
std::string problems(const std::string& trace, const Expected& e) {
  synctrace::Settings settings;
  const std::string why = synctrace::readCounts(
      synctrace::Program::kSinglelane,
      {std::to_string(e.vehicles[0]), std::to_string(e.vehicles[1]), std::to_string(e.passages)},
      settings);
  if (!why.empty()) return why;
  return synctrace::check(synctrace::Program::kSinglelane, trace, settings);
}

testsupport::RunOptions singlelane(const std::vector<std::string>& args) {
  auto opts = command(SINGLELANE_BIN, args);
  opts.timeout = kRunLimit;
  return opts;
}

// A run of the program with sound output: status 0, nothing on standard
// error, and a trace that keeps every invariant. A run that does not end
// with status 0 is a fatal failure.
void expectSoundRun(const std::vector<std::string>& args, const Expected& e) {
  const auto r = run_program(singlelane(args));
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(problems(r.out, e), "");
}

// ---------------------------------------------------------------------------
// The program.

TEST(Singlelane, WrongArgumentCountPrintsTheUsageLine) {
  const std::vector<std::string> kCases[] = {{}, {"2", "2"}, {"1", "2", "3", "4"}};
  for (const auto& args : kCases) {
    auto opts = singlelane(args);
    opts.argv0 = "./singlelane";
    const auto r = run_program(opts);
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.out,
              "Usage : ./singlelane <Nb vehicules sens O> <Nb vehicules sens 1> <Nb passages sur "
              "VU>>\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Singlelane, NoVehicleOrNoPassageGivesAFixedOutput) {
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } kCases[] = {
      {{"0", "0", "5"}, kClosingLines},
      {{"-4", "abc", "5"}, kClosingLines},
  };
  for (const auto& c : kCases) {
    const auto r = run_program(singlelane(c.args));
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
}

// The trace is all the program gives: a trace lost or cut is a failure.
TEST(Singlelane, LostOrCutTraceIsAFailure) {
  for (const auto& lost : testsupport::kLostOutputs) {
    testsupport::TempDir dir;
    auto opts = singlelane({"2", "2", "5"});
    lost.apply(opts, dir.str());
    const auto r = run_program(opts);
    SCOPED_TRACE(std::string(lost.name) + "\n" + describe(r));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              std::string("singlelane: standard output: write error: ") + lost.reason + "\n");
  }
}

TEST(Singlelane, ZeroPassagesLeavesOnlyTheClosingLines) {
  const auto r = run_program(singlelane({"2", "2", "0"}));
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  ASSERT_GE(r.out.size(), sizeof kClosingLines - 1);
  const size_t body = r.out.size() - (sizeof kClosingLines - 1);
  EXPECT_EQ(r.out.substr(body), kClosingLines);
  // With no passage, each of the two vehicles of each direction prints only
  // its closing line, once.
  EXPECT_EQ(problems(r.out, {{2, 2}, 0}), "");
  std::istringstream in(r.out.substr(0, body));
  for (std::string text; std::getline(in, text);)
    EXPECT_NE(text.find(" termine"), std::string::npos) << text;
}

TEST(Singlelane, CountsAreClampedAndReadLikeAtoi) {
  const struct {
    std::vector<std::string> args;
    Expected expected;
  } kCases[] = {
      {{"25", "3", "40"}, {{20, 3}, 30}}, {{"20", "20", "30"}, {{20, 20}, 30}},
      {{"abc", "2", "3"}, {{0, 2}, 3}},   {{"3x", "-1", "2"}, {{3, 0}, 2}},
      {{"1", "1", "-5"}, {{1, 1}, 0}},    {{"99999999999", "1", "1"}, {{20, 1}, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    expectSoundRun(c.args, c.expected);
    if (HasFatalFailure()) break;  // a hung run: the next ones would hang as well
  }
}

TEST(Singlelane, RandomRunsKeepTheInvariants) {
  const unsigned seed = std::random_device{}();
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> vehicles(0, 20), passages(0, 30);
  for (int run = 0; run < 6; run++) {
    const int n0 = vehicles(gen), n1 = vehicles(gen), p = passages(gen);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + std::to_string(n0) + " " +
                 std::to_string(n1) + " " + std::to_string(p));
    expectSoundRun({std::to_string(n0), std::to_string(n1), std::to_string(p)}, {{n0, n1}, p});
    if (HasFatalFailure()) break;
  }
}

using testsupport::kThreadSanitizer;

TEST(Singlelane, FailedCreationEndsOnlyTheMainThread) {
  const struct {
    std::vector<std::string> args;
    int failing;        // which pthread_create fails, from 1
    Expected expected;  // the vehicles started before it
  } kCases[] = {
      {{"2", "1", "3"}, 2, {{1, 0}, 3}},
      {{"2", "2", "4"}, 3, {{2, 0}, 4}},
      {{"1", "1", "2"}, 1, {{0, 0}, 2}},
  };
  for (const auto& c : kCases) {
    if (kThreadSanitizer && c.expected.vehicles[0] + c.expected.vehicles[1] > 0) continue;
    SCOPED_TRACE("creation " + std::to_string(c.failing) + " of " + c.args[0] + " " + c.args[1] +
                 " " + c.args[2]);
    auto opts = singlelane(c.args);
    testsupport::inject_create_failure(opts, c.failing, 11);
    const auto r = run_program(opts);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err, "Creation threads vehicules: 11 soit Resource temporarily unavailable \n");
    // The report line excuses the closing line; the started vehicles end.
    EXPECT_EQ(problems(r.out + r.err, c.expected), "");
    EXPECT_EQ(r.out.find("Fin de l'execution du main"), std::string::npos);
  }
}

// A failed join ends the main thread: every vehicle still makes all its
// passages, and the closing line is not printed.
TEST(Singlelane, FailedJoinEndsOnlyTheMainThread) {
  if (kThreadSanitizer) GTEST_SKIP() << "the process could not end under ThreadSanitizer";
  for (int failing : {1, 3}) {
    SCOPED_TRACE("join " + std::to_string(failing) + " failing");
    auto opts = singlelane({"2", "2", "3"});
    testsupport::inject_join_failure(opts, failing, 22);
    const auto r = run_program(opts);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err, "Join threads vehicules: 22 soit Invalid argument \n");
    EXPECT_EQ(problems(r.out + r.err, {{2, 2}, 3}), "");
    EXPECT_EQ(r.out.find("Fin de l'execution du main"), std::string::npos);
  }
}

// With standard error merged into the trace (2>&1), the report of the second
// join lands where standard output stood when it was written: after the
// first vehicle's 30 passages, so after a few of the output's blocks, inside
// a line. The trace is still sound. Up to three runs, since a block could
// end at a line's end.
TEST(Singlelane, AReportInsideATraceLineIsTakenOut) {
  if (kThreadSanitizer) GTEST_SKIP() << "the process could not end under ThreadSanitizer";
  const std::string report = "Join threads vehicules: 22 soit Invalid argument \n";
  bool inside = false;
  for (int run = 0; run < 3 && !inside; ++run) {
    auto opts = singlelane({"20", "20", "30"});
    opts.merge_error = true;
    testsupport::inject_join_failure(opts, 2, 22);
    const auto r = run_program(opts);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_NE(r.out.find(report), std::string::npos) << describe(r);
    inside = testsupport::report_inside_a_line(r.out, report);
    EXPECT_EQ(problems(r.out, {{20, 20}, 30}), "");
  }
  EXPECT_TRUE(inside) << "the report never landed inside a line";
}

}  // namespace
