// Program: order of evaluation, show flags, and what reaches each stream.
#include "program.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"

namespace {

struct Outputs {
  std::string out;
  std::string err;
};

std::queue<Expr> queueOf(const std::vector<std::string>& texts) {
  std::queue<Expr> exprs;
  for (const std::string& text : texts) exprs.emplace(text.c_str());
  return exprs;
}

Outputs run(Program& program) {
  std::ostringstream out;
  std::ostringstream err;
  program.exec(out, err);
  return {out.str(), err.str()};
}

TEST(Program, ShowsFlaggedResultsAndReportsEveryError) {
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::deque<bool> show;  // deque<bool> stores real bools, unlike vector<bool>
    const char* out;
    const char* err;
  } kCases[] = {
      {"nothing", {}, {}, "", ""},
      {"value and assignment forms",
       {"a=7", "a*2", "b=c=a-4"},
       {true, true, true},
       "a = 7\na*2 = 14\nb = 3\n",
       ""},
      {"hidden results still assign",
       {"a=2", "b=a^10", "b+a"},
       {false, false, true},
       "b+a = 1026\n",
       ""},
      {"flag k belongs to expression k",
       {"1", "2", "3", "4"},
       {true, false, false, true},
       "1 = 1\n4 = 4\n",
       ""},
      {"the empty text does nothing", {"", "5"}, {false, true}, "5 = 5\n", ""},
      {"an unknown variable, hidden or not",
       {"x+1", "y;", "x=1", "x+1"},
       {true, false, true, true},
       "x = 1\nx+1 = 2\n",
       "error in \"x+1\": unknown variable \"x\"\n"
       "error in \"y;\" at column 2: unexpected character ';'\n"
       "  y;\n"
       "   ^\n"},
      {"a failed expression leaves the variables",
       {"n=1", "n=n+missing", "n"},
       {false, true, true},
       "n = 1\n",
       "error in \"n=n+missing\": unknown variable \"missing\"\n"},
      {"parse errors, shown with a caret",
       {"2+*3", "foo(2)", "(1", "9"},
       {true, false, true, true},
       "9 = 9\n",
       "error in \"2+*3\" at column 3: expected a number, a name or '(', found '*'\n"
       "  2+*3\n"
       "    ^\n"
       "error in \"foo(2)\" at column 1: unknown function \"foo\"\n"
       "  foo(2)\n"
       "  ^\n"
       "error in \"(1\" at column 3: missing ')'\n"
       "  (1\n"
       "    ^\n"},
      {"control bytes are escaped",
       {"a\x1b[2J"},
       {true},
       "",
       "error in \"a\\x1b[2J\" at column 2: unexpected character '\\x1b'\n"
       "  a\\x1b[2J\n"
       "   ^\n"},
      {"special values",
       {"1/0", "-1/0", "0/0", "r=2^0.5"},
       {true, true, true, true},
       "1/0 = inf\n-1/0 = -inf\n0/0 = nan\nr = 1.4142135\n",
       ""},
  };
  for (const auto& c : kCases) {
    bool flags[8] = {};
    for (std::size_t k = 0; k < c.show.size(); ++k) flags[k] = c.show[k];
    Program program(queueOf(c.texts), flags);
    Outputs got = run(program);
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
}

TEST(Program, KeepsTheVariablesOfItsRun) {
  bool flags[] = {false, false, false};
  Program program(queueOf({"a=2", "b=a*3", "a=a+b"}), flags);
  run(program);
  EXPECT_EQ(program.variables(), (VariableTable{{"a", 8.0f}, {"b", 6.0f}}));
}

TEST(Program, NullFlagsShowEveryResult) {
  Program program(queueOf({"1+1", "z=3"}), nullptr);
  EXPECT_EQ(run(program).out, "1+1 = 2\nz = 3\n");
}

TEST(Program, RunsAgainOnASecondExec) {
  bool flags[] = {true, true};
  Program program(queueOf({"i=0", "i=i+1"}), flags);
  Outputs first = run(program);
  Outputs second = run(program);
  EXPECT_EQ(first.out, "i = 0\ni = 1\n");
  EXPECT_EQ(second.out, first.out);
}

TEST(Program, ExecWithoutStreamsWritesOnStandardOutputAndError) {
  bool flags[] = {true, true};
  Program program(queueOf({"6*7", "q"}), flags);
  std::string err;
  std::string out = testsupport::capture_stdout(
      [&] { err = testsupport::capture_stderr([&] { program.exec(); }); });
  EXPECT_EQ(out, "6*7 = 42\n");
  EXPECT_EQ(err, "error in \"q\": unknown variable \"q\"\n");
}

}  // namespace
