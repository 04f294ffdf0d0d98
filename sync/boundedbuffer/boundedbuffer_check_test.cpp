// The boundedbuffer checker on traces built by hand: sound ones pass, with
// and without the counts, and each broken one is caught at the line that
// breaks it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check_testing.h"
#include "trace_check.h"
#include "trace_lines.h"

namespace {

using namespace synctrace::testing;
using synctrace::Program;

std::string deposit(int prod, int i) { return testsupport::depositLine(prod, i); }

std::string withdrawal(int cons, int prod, int i) {
  return testsupport::withdrawalLine(cons, prod, i);
}

TEST(BoundedbufferCheck, SoundTracesPassWithAndWithoutCounts) {
  const std::vector<std::string> bb = {deposit(0, 0), deposit(1, 0),       withdrawal(0, 0, 0),
                                       deposit(0, 1), withdrawal(1, 1, 0), withdrawal(0, 0, 1),
                                       deposit(1, 1), withdrawal(1, 1, 1)};
  const SoundCase kCases[] = {
      {"boundedbuffer", bb, {"2", "2", "3", "2", "2"}, "at most 2 messages at once of 3 slots"},
      {"boundedbuffer, counts clamped", bb, {"2", "2", "30", "2", "2"}, "of 20 slots"},
      {"boundedbuffer, messages left in the ring",
       {deposit(0, 0), deposit(0, 1), deposit(0, 2)},
       {"1", "0", "5", "0", "3"},
       "3 left in the ring"},
      {"boundedbuffer, cut short",
       {deposit(0, 0), deposit(0, 1), withdrawal(0, 0, 0)},
       {},
       "1 left in the ring"},
  };
  for (const auto& c : kCases) expectSound(Program::kBoundedbuffer, c);
}

TEST(BoundedbufferCheck, EachBrokenTraceIsCaughtAtItsLine) {
  const std::vector<std::string> bb = {deposit(0, 0), deposit(0, 1),       withdrawal(0, 0, 0),
                                       deposit(0, 2), withdrawal(0, 0, 1), withdrawal(0, 0, 2)};
  const std::vector<std::string> bbCounts = {"1", "1", "2", "3", "3"};
  const BrokenCase kCases[] = {
      {"two withdrawals swapped",
       bb,
       {Edit::kSwap, 5},
       {},
       5,
       "withdraws message 2 of producer 0, but the oldest in the ring is message 1"},
      {"a producer's messages out of order",
       bb,
       {Edit::kSwap, 1},
       {},
       1,
       "deposits its message 1, expected its message 0"},
      {"a deposit deleted",
       bb,
       {Edit::kDelete, 2},
       {},
       3,
       "deposits its message 2, expected its message 1"},
      {"a withdrawal repeated",
       bb,
       {Edit::kInsert, 4, withdrawal(0, 0, 0)},
       {},
       4,
       "the oldest in the ring is message 1"},
      {"withdrawn before its deposit",
       bb,
       {Edit::kInsert, 1, withdrawal(0, 0, 0)},
       {},
       1,
       "from an empty ring"},
      {"a deposit into a full ring",
       bb,
       {Edit::kSwap, 3},
       bbCounts,
       3,
       "deposit into a full ring (2 slots)"},
      {"a foreign line (one blank short)",
       bb,
       {Edit::kReplace, 2,
        "\tProd 0 : Message a ete depose = [T0] bonjour num 1 de prod  0 (de 0)"},
       {},
       2,
       "not a line of boundedbuffer"},
      {"a message of the wrong type",
       bb,
       {Edit::kReplace, 1,
        "\tProd 0 : Message a ete depose = [T1] bonjour num  0 de prod  0 (de 0)"},
       {},
       1,
       "type T1, not T0"},
      {"a producer deposits another's",
       bb,
       {Edit::kReplace, 1,
        "\tProd 0 : Message a ete depose = [T0] bonjour num  0 de prod  2 (de 2)"},
       {},
       1,
       "deposits a message of producer 2"},
      {"no such consumer",
       bb,
       {Edit::kReplace, 3, withdrawal(1, 0, 0)},
       bbCounts,
       3,
       "no consumer 1 (there are 1)"},
      {"beyond a producer's quota",
       bb,
       {Edit::kInsert, 7, deposit(0, 3)},
       bbCounts,
       7,
       "more than its 3 messages"},
      {"cut short with the counts",
       bb,
       {Edit::kKeep, 3},
       bbCounts,
       3,
       "producer 0 deposited 2 of its 3 messages"},
      {"a consumer short of its quota",
       bb,
       {Edit::kKeep, 5},
       bbCounts,
       5,
       "consumer 0 withdrew 2 of its 3 messages"},
      {"an extra line after the usage line",
       {"Usage: ./bb <Nb Prod <= 20> <Nb Conso <= 20> <Nb Cases <= 20> <nb Fois Conso defaults = "
        "2> < nb Fois Prod defaults = 2>"},
       {Edit::kInsert, 2, deposit(0, 0)},
       {},
       2,
       "after the program's last line"},
      // An empty trace, whose first line is missing.
      {"empty",
       bb,
       {Edit::kKeep, 0},
       bbCounts,
       1,
       "the trace is empty: producer 0 deposited 0 of its 3 messages"},
  };
  for (const auto& c : kCases) expectBroken(Program::kBoundedbuffer, c);
}

TEST(BoundedbufferCheck, ALastLineCutShortIsForeign) {
  const std::string cut = deposit(0, 0) + "\n" + deposit(0, 1).substr(0, 20);
  EXPECT_EQ(synctrace::check(Program::kBoundedbuffer, cut),
            "-:2: last line cut short (no line end): \"\\tProd 0 : Message a \"");
  auto checker = synctrace::makeChecker(Program::kBoundedbuffer, {});
  EXPECT_EQ(synctrace::checkText(*checker, deposit(0, 5) + "\n", "saved.txt"),
            "saved.txt:1: producer 0 deposits its message 5, expected its message 0");
}

// A report line says the run ended part-way: it excuses the threads that
// never started and the closing line, nothing else.
TEST(BoundedbufferCheck, AReportLineExcusesOnlyWhatNeverHappened) {
  const std::string eagain = kEagain;
  const ReportCase kCases[] = {
      {"producers that cannot finish end the run at once",
       {deposit(0, 0), deposit(0, 1), "Creation consommateur" + eagain},
       {"1", "1", "2", "3", "3"},
       ""},
      {"the consumers started may be more than those seen",
       {deposit(0, 0), withdrawal(0, 0, 0), "Creation consommateur" + eagain},
       {"2", "2", "1", "3", "3"},
       ""},
      {"after a failed join every thread finishes",
       {deposit(0, 0), withdrawal(0, 0, 0), "Join threads producteurs" + eagain},
       {"2", "2", "1", "3", "3"},
       "-:3: producer 0 deposited 1 of its 3 messages"},
      {"started threads that can finish must",
       {deposit(0, 0), "Creation producteur" + eagain},
       {"2", "0", "5", "0", "2"},
       "-:2: producer 0 deposited 1 of its 2 messages"},
  };
  for (const auto& c : kCases) expectReport(Program::kBoundedbuffer, c);
}

}  // namespace
