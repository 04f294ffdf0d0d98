// The complexvector program and the example program, run as a user would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testsupport::command;
using testsupport::describe;
using testsupport::run_program;

TEST(ComplexvectorProgramTest, DoesNothingAndExitsZero) {
  const std::vector<std::vector<std::string>> kArgLists = {{}, {"ignored", "words"}};
  for (const auto& args : kArgLists) {
    auto opts = command(COMPLEXVECTOR_BIN, args);
    opts.input = "1 2\n";
    const auto r = run_program(opts);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.out, "") << describe(r);
    EXPECT_EQ(r.err, "") << describe(r);
  }
}

TEST(ComplexvectorExampleTest, PushesPairsAndReportsTheFullVector) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    int exit_code;
    const char* out;
    const char* err;
  } kCases[] = {
      {"one pair too many",
       {"3"},
       "1 2\n3 4\n5 6\n7 8\n",
       0,
       "stored (1, 2)\nstored (3, 4)\nstored (5, 6)\nfull: (7, 8) not stored\n"
       "vector, 3 of 3:\n(1, 2)\n(3, 4)\n(5, 6)\n",
       ""},
      {"capacity 0", {"0"}, "1 1", 0, "full: (1, 1) not stored\nvector, 0 of 0:\n", ""},
      {"no input", {"2"}, "", 0, "vector, 0 of 2:\n", ""},
      {"fractions and exponents",
       {"1"},
       "-0.5 2.5e3",
       0,
       "stored (-0.5, 2500)\nvector, 1 of 1:\n(-0.5, 2500)\n",
       ""},
      {"no argument", {}, "", 1, "", "usage: complexvector-example <capacity> < numbers\n"},
      {"two arguments",
       {"1", "2"},
       "",
       1,
       "",
       "usage: complexvector-example <capacity> < numbers\n"},
      {"negative capacity", {"-1"}, "", 1, "", "complexvector-example: bad capacity: -1\n"},
      {"capacity not a number", {"3x"}, "", 1, "", "complexvector-example: bad capacity: 3x\n"},
      {"empty capacity", {""}, "", 1, "", "complexvector-example: bad capacity: \n"},
      {"capacity beyond 32 bits",
       {"4294967296"},
       "",
       1,
       "",
       "complexvector-example: bad capacity: 4294967296\n"},
      {"capacity beyond the size type",
       {"2147483648"},
       "",
       1,
       "",
       "complexvector-example: CVector: capacity above INT32_MAX\n"},
      {"not a number", {"2"}, "1 x", 1, "", "complexvector-example: not a number: x\n"},
      {"float overflow", {"2"}, "1e39 0", 1, "", "complexvector-example: not a number: 1e39\n"},
      {"odd count",
       {"2"},
       "1 2 3",
       1,
       "stored (1, 2)\n",
       "complexvector-example: odd count of numbers: 3 has no pair\n"},
  };
  for (const auto& tc : kCases) {
    auto opts = command(COMPLEXVECTOR_EXAMPLE_BIN, tc.args);
    opts.input = tc.input;
    const auto r = run_program(opts);
    EXPECT_EQ(r.exit_code, tc.exit_code) << tc.name << "\n" << describe(r);
    EXPECT_EQ(r.out, tc.out) << tc.name;
    EXPECT_EQ(r.err, tc.err) << tc.name;
  }
}

}  // namespace
