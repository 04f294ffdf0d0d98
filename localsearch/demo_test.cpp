// localsearch-demo run as a user runs it: its output on small problems and
// its one-line reports of bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "localsearch.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using testsupport::command;
using testsupport::describe;
using testsupport::run_program;

// F = 2 x0 + x1 + x2 - 8 x1 x2, with m = n: the random start is always 111.
const char kDeuxBassins[] = "3 3\n2 0 0\n0 1 -4\n0 -4 1\n";

TEST(LocalsearchDemo, RunsBothSearchesWithTheDefaultBounds) {
  testsupport::TempDir dir;
  const auto r = run_program(command(LOCALSEARCH_DEMO_BIN, {dir.write("p.txt", kDeuxBassins)}));
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out,
            "n = 3, m = 3, seed 1\n"
            "random start: 1 1 1 F = -4\n"
            "steepest hill climbing, nb_choisis_max 0, nb_essais_max 1\n"
            "nb_essais, nb_choisis : 1, 1\nval = -6\n"
            "0 0 1 0 0 1 \n"
            "tabu search, taille_tabou 3, nb_depl_max 20\n"
            // m = 3: no neighbour of the start 100 holds three ones.
            "nb_depl : 1\n1 0 0 \n"
            "best of the hill climbing: 0 1 1 F = -6\n"
            "best of the tabu search: 1 0 0 F = 2\n");
  EXPECT_EQ(r.err, "");
}

TEST(LocalsearchDemo, TakesTheSeedAndTheBoundsFromTheCommandLine) {
  testsupport::TempDir dir;
  const std::string file = dir.write("zero.txt", "3 0   0 0 0  0 0 0  0 0 0");
  const auto r = run_program(command(LOCALSEARCH_DEMO_BIN, {file, "5", "1", "0", "2", "4"}));
  ASSERT_EQ(r.exit_code, 0) << describe(r);

  // The random start is the first draw after seeding with 5.
  int r0[3] = {0, 0, 0}, r1[3] = {0, 0, 0}, r2[3] = {0, 0, 0};
  int* rows[3] = {r0, r1, r2};
  std::srand(5);
  int* start = initialSolution(probleme{3, 0, rows});
  const std::string debut = "random start: " + std::to_string(start[0]) + " " +
                            std::to_string(start[1]) + " " + std::to_string(start[2]) + " F = 0\n";
  std::free(start);

  // A flat objective: the climb never moves; the tabu walk goes
  // 100 000 010 110 100 and leaves 110 and 100 in its queue of two.
  EXPECT_EQ(r.out, "n = 3, m = 0, seed 5\n" + debut +
                       "steepest hill climbing, nb_choisis_max 1, nb_essais_max 0\n"
                       "0 0 1 \n"
                       "tabu search, taille_tabou 2, nb_depl_max 4\n"
                       "nb_depl : 1\nnb_depl : 2\nnb_depl : 3\nnb_depl : 4\n1 1 0 \n"
                       "best of the hill climbing: " +
                       debut.substr(14, 6) + "F = 0\nbest of the tabu search: 1 0 0 F = 0\n");
}

TEST(LocalsearchDemo, ReportsBadInputOnOneLine) {
  const std::string usage =
      "usage: localsearch-demo FILE [SEED [NB_CHOISIS_MAX [NB_ESSAIS_MAX [TAILLE_TABOU "
      "[NB_DEPL_MAX]]]]]\n";
  const struct {
    const char* name;
    std::optional<std::string> content;  // of the file p.txt; none for no file
    std::vector<std::string> args;       // "@" stands for the file's path
    std::string err;                     // "@" stands for the file's path
  } kCases[] = {
      {"no argument", std::nullopt, {}, usage},
      {"too many arguments", kDeuxBassins, {"@", "1", "2", "3", "4", "5", "6"}, usage},
      {"missing file",
       std::nullopt,
       {"@"},
       "localsearch-demo: cannot open @: No such file or directory\n"},
      {"empty file", "", {"@"}, "localsearch-demo: @: too few numbers: n and m expected first\n"},
      {"m missing",
       "2",
       {"@"},
       "localsearch-demo: @: too few numbers: 1 found, n, m and the n x n matrix make 6\n"},
      {"matrix short of one",
       "2 1\n1 2\n3\n",
       {"@"},
       "localsearch-demo: @: too few numbers: 5 found, n, m and the n x n matrix make 6\n"},
      {"a word in the matrix",
       "2 1\n1 2\n3 x4\n",
       {"@"},
       "localsearch-demo: @: 'x4' is not a 32-bit integer\n"},
      {"a number glued to a word",
       "2 1\n1 2\n3 4abc\n",
       {"@"},
       "localsearch-demo: @: '4abc' is not a 32-bit integer\n"},
      {"a value past INT_MAX",
       "1 0 2147483648",
       {"@"},
       "localsearch-demo: @: '2147483648' is not a 32-bit integer\n"},
      {"a NUL byte",
       std::string("1 0 \0", 5),
       {"@"},
       "localsearch-demo: @: '?' is not a 32-bit integer\n"},
      {"n = 0", "0 0", {"@"}, "localsearch-demo: @: n must be from 1 to 1000, not 0\n"},
      {"n below 0", "-3 0", {"@"}, "localsearch-demo: @: n must be from 1 to 1000, not -3\n"},
      {"n too large", "1001 0", {"@"}, "localsearch-demo: @: n must be from 1 to 1000, not 1001\n"},
      {"m below 0",
       "2 -1 0 0 0 0",
       {"@"},
       "localsearch-demo: @: m must be from 0 to n (2), not -1\n"},
      {"m above n",
       "2 3 0 0 0 0",
       {"@"},
       "localsearch-demo: @: m must be from 0 to n (2), not 3\n"},
      {"a number after the matrix",
       "1 0 5 6",
       {"@"},
       "localsearch-demo: @: '6' after the n x n matrix, where the file should end\n"},
      {"a seed that is no number",
       kDeuxBassins,
       {"@", "abc"},
       "localsearch-demo: SEED: 'abc' is not an integer from 0 to 4294967295\n"},
      {"a negative seed",
       kDeuxBassins,
       {"@", "-1"},
       "localsearch-demo: SEED: '-1' is not an integer from 0 to 4294967295\n"},
      {"an empty bound",
       kDeuxBassins,
       {"@", "1", ""},
       "localsearch-demo: NB_CHOISIS_MAX: '' is not a 32-bit integer\n"},
      {"a bound with a blank",
       kDeuxBassins,
       {"@", "1", "2", " 3"},
       "localsearch-demo: NB_ESSAIS_MAX: ' 3' is not a 32-bit integer\n"},
      {"a bound past INT_MAX",
       kDeuxBassins,
       {"@", "1", "2", "3", "2147483648"},
       "localsearch-demo: TAILLE_TABOU: '2147483648' is not a 32-bit integer\n"},
      {"a fractional bound",
       kDeuxBassins,
       {"@", "1", "2", "3", "4", "5.5"},
       "localsearch-demo: NB_DEPL_MAX: '5.5' is not a 32-bit integer\n"},
  };
  for (const auto& c : kCases) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "p.txt").string();
    if (c.content) dir.write("p.txt", *c.content);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "@" ? path : a);
    std::string err = c.err;
    if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);

    const auto r = run_program(command(LOCALSEARCH_DEMO_BIN, args));
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << describe(r);
    EXPECT_EQ(r.err, err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST(LocalsearchDemo, ReportsAFileThatCannotBeRead) {
  testsupport::TempDir dir;
  const auto r = run_program(command(LOCALSEARCH_DEMO_BIN, {dir.str()}));
  EXPECT_EQ(r.exit_code, 1) << describe(r);
  EXPECT_EQ(r.err, "localsearch-demo: cannot read " + dir.str() + ": Is a directory\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
