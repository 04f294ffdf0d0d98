// The expression language: values, assignments, parse errors with their
// columns, the nesting bound, and the number format.
#include "expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// These checks go through the public side of the evaluator: a text becomes an Expr, the Expr runs
// against a VariableTable, and the value, error text, target and table left behind are compared
// with expectations. Cases mostly sit in local arrays walked by one loop, and failures print the
// text or name of the case to show which row broke. Values that may be nan or a signed zero are
// compared with sameFloat, because == is wrong for both. Tests build their own tables and share no
// state, but the rows of the assignment test work on one table in turn, so their order matters.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Same float, nan equal to nan, 0 distinct from -0.
bool sameFloat(float a, float b) {
  // A nan is unequal even to itself, so == would reject a correct nan result. When just one side
  // is nan the answer is false.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // 0 == -0 is true, so only the sign bit tells the two apart. For other equal values the signs
  // agree anyway.
  return a == b && std::signbit(a) == std::signbit(b);
}

// Starts from an empty table, so a text can read only the variables it assigns itself, as (x=2)*x
// does. A failed evaluation is recorded and the caller then goes on with the value 0.
float evaluateAlone(const std::string& text) {
  VariableTable variables;
  Expr::Result result = Expr(text.c_str()).evaluate(variables);
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
  // float cannot do.
  EXPECT_TRUE(result.ok) << text << ": " << result.error;
  return result.value;
}

// The expected values pin down rounding as well as grammar. 100000e-51 is 1e-46, which the
// conversion reports as out of range; its leading digit has the decimal power 5 - 51 = -46, below
// 0, so it becomes 0 instead of an error. In 16777216+1-16777216 the sum rounds back to 16777216,
// which leaves 0 where double arithmetic would leave 1.
TEST(Expr, EvaluatesToThe32BitFloatResult) {
  const struct {
    const char* text;
    float value;
  } kCases[] = {
      // Literals.
      {"3", 3.0f},
      {"2.5", 2.5f},
      {".5", 0.5f},
      {"3.", 3.0f},
      {"1e3", 1000.0f},
      {"2.5E-2", 0.025f},
      {"007", 7.0f},
      {"0.0001e42", 1e38f},
      {"100000e-51", 0.0f},  // below the smallest float: rounds to zero
      {"1e-45", 1e-45f},     // the smallest subnormal
      // Precedence and associativity.
      {"1+2*3", 7.0f},
      {"(1+2)*3", 9.0f},
      {"10-4-3", 3.0f},
      {"100/10/5", 2.0f},
      {"7%4*2", 6.0f},
      {"2^3^2", 512.0f},
      {"-2^2", -4.0f},
      {"(-2)^2", 4.0f},
      {"2^-1", 0.5f},
      {"2*-3", -6.0f},
      {"--3", 3.0f},
      {"+-3", -3.0f},
      {"-(-(4))", 4.0f},
      // Remainder with fmod's sign rule.
      {"-7%4", -3.0f},
      {"7%-4", 3.0f},
      {"7.5%2", 1.5f},
      // Float, not double, arithmetic: 2^24 + 1 is not representable.
      {"16777216+1-16777216", 0.0f},
      {"0.1+0.2", 0.3f},
      // Functions.
      {"sqrt(16)", 4.0f},
      {"sqrt((1+3)*4)", 4.0f},
      {"abs(-2.5)", 2.5f},
      {"exp(0)", 1.0f},
      {"log(exp(2))", 2.0f},
      {"sin(0)", 0.0f},
      {"cos(0)", 1.0f},
      {"min(3,1,2)", 1.0f},
      {"max(3,1,2)", 3.0f},
      {"max(-1,-2)", -1.0f},
      {"max(min(5,9),2^2)", 5.0f},
      // IEEE results instead of errors.
      {"1/0", kInf},
      {"-1/0", -kInf},
      {"1e38*10", kInf},
      {"log(0)", -kInf},
      {"0/0", kNan},
      {"sqrt(-1)", kNan},
      {"5%0", kNan},
      {"-0", -0.0f},
      // Assignments have the assigned value.
      {"a=2", 2.0f},
      {"a=b=3", 3.0f},
      {"(x=2)*x", 4.0f},
      {"x=(y=3)+y", 6.0f},
      {"sin=1+sin(0)", 1.0f},  // a function's name is free as a variable
      {"max(k=4,k+1)", 5.0f},
  };
  for (const auto& c : kCases) {
    float value = evaluateAlone(c.text);
    EXPECT_TRUE(sameFloat(value, c.value))
        << c.text << " gave " << formatNumber(value) << ", expected " << formatNumber(c.value);
  }
}

// One rule in every build, whatever the order of the arguments: -0 is
// less than 0, and a nan argument is passed over.
TEST(Expr, MinAndMaxBreakTiesAndPassOverNanByOneRule) {
  // The arguments are folded from left to right. For min(n,3,n,2) the running result goes nan, 3,
  // 3, 2, so a nan is dropped whether it is the running result or the next argument.
  const struct {
    const char* text;
    float value;
  } kCases[] = {
      {"min(z,0)", -0.0f},     {"min(0,z)", -0.0f},    {"max(z,0)", 0.0f},
      {"max(0,z)", 0.0f},      {"min(z,z)", -0.0f},    {"max(z,z)", -0.0f},
      {"min(0,0,z,0)", -0.0f}, {"max(z,z,0,z)", 0.0f}, {"min(n,1)", 1.0f},
      {"min(1,n)", 1.0f},      {"max(n,-1)", -1.0f},   {"max(-1,n)", -1.0f},
      {"min(n,3,n,2)", 2.0f},  {"max(n,z,n)", -0.0f},  {"min(n,n)", kNan},
      {"max(n,n,n)", kNan},    {"max(n,-1/0)", -kInf}, {"min(1/0,n)", kInf},
  };
  for (const auto& c : kCases) {
    // From variables, so that nothing is folded at compile time.
    VariableTable variables{{"z", -0.0f}, {"n", kNan}};
    Expr::Result result = Expr(c.text).evaluate(variables);
    // A failed evaluation has the value 0, which could pass for an expected 0, so the test stops
    // here before comparing.
    ASSERT_TRUE(result.ok) << c.text << ": " << result.error;
    EXPECT_TRUE(sameFloat(result.value, c.value))
        << c.text << " gave " << formatNumber(result.value) << ", expected "
        << formatNumber(c.value);
  }
}

TEST(Expr, AssignsOnlyWhenTheWholeExpressionSucceeds) {
  // One table serves all the rows and is not reset: each row starts from what the previous one
  // left, and its `after` is the full table expected at that point. Moving or inserting a row
  // changes what the later ones must expect.
  VariableTable variables{{"a", 1.0f}};
  // In a=1+(a=7) the inner assignment stores 7 first and the outer one replaces it with 8, so only
  // 8 reaches the table. In (d=1)+missing, d is still waiting in the machine when the unknown name
  // throws, so it is never committed.
  const struct {
    const char* text;
    bool ok;
    VariableTable after;
    const char* target;
  } kCases[] = {
      {"a=a+1", true, {{"a", 2.0f}}, "a"},
      {"b=c=a*10", true, {{"a", 2.0f}, {"b", 20.0f}, {"c", 20.0f}}, "b"},
      {"(d=1)+missing", false, {{"a", 2.0f}, {"b", 20.0f}, {"c", 20.0f}}, ""},
      {"a=missing", false, {{"a", 2.0f}, {"b", 20.0f}, {"c", 20.0f}}, "a"},
      {"(a=5)+a", true, {{"a", 5.0f}, {"b", 20.0f}, {"c", 20.0f}}, ""},
      {"a=1+(a=7)", true, {{"a", 8.0f}, {"b", 20.0f}, {"c", 20.0f}}, "a"},
  };
  for (const auto& c : kCases) {
    Expr expr(c.text);
    Expr::Result result = expr.evaluate(variables);
    EXPECT_EQ(result.ok, c.ok) << c.text << ": " << result.error;
    EXPECT_EQ(variables, c.after) << c.text;
    // The target comes from parsing alone, so a=missing has the target "a" although its evaluation
    // fails. An assignment inside parentheses is not outermost and gives "".
    EXPECT_EQ(expr.target(), c.target) << c.text;
  }
}

// Names are case-sensitive. The text parses, and "known" loads before "Known" stops the
// evaluation.
TEST(Expr, NamesAnUnknownVariable) {
  VariableTable variables{{"known", 1.0f}};
  Expr::Result result = Expr("known+Known").evaluate(variables);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "unknown variable \"Known\"");
}

TEST(Expr, ReportsTheFirstParseErrorWithItsColumn) {
  // Columns are byte offsets plus one. 1.2.3 splits into the numbers 1.2 and .3, so the error
  // falls on the second, at column 4. A malformed exponent is reported at its 'e', and a wrong
  // argument count at the function's name once the call is closed, which is why max(1)(2)
  // complains about max and not about the second '('.
  const struct {
    const char* text;
    std::size_t column;
    const char* message;
  } kCases[] = {
      {"2+*3", 3, "expected a number, a name or '(', found '*'"},
      {"2+", 3, "expected a number, a name or '(', found end of expression"},
      {"()", 2, "expected a number, a name or '(', found ')'"},
      {"(1+2", 5, "missing ')'"},
      {"(1+2))", 6, "unexpected ')'"},
      {"(1 2)", 3, "unexpected character ' '"},
      {"(1)(2)", 4, "unexpected '('"},
      {"2x", 2, "unexpected 'x'"},
      {"1.2.3", 4, "unexpected '.3'"},
      {"(4a)", 3, "expected ')' or an operator, found 'a'"},
      {"1e", 2, "malformed number: the exponent has no digits"},
      {"1e+x", 2, "malformed number: the exponent has no digits"},
      {"1e39", 1, "number out of range for a 32-bit float"},
      {"2*0.001e42", 3, "number out of range for a 32-bit float"},
      {"1e99999999999999999999", 1, "number out of range for a 32-bit float"},
      {"1+.", 3, "unexpected character '.'"},
      {"a#b", 2, "unexpected character '#'"},
      {"x;", 2, "unexpected character ';'"},
      {"1+\xc3\xa9", 3, "unexpected character '\\xc3'"},
      {"\x01", 1, "unexpected character '\\x01'"},
      {"foo(1)", 1, "unknown function \"foo\""},
      {"2*Sqrt(4)", 3, "unknown function \"Sqrt\""},
      {"sqrt(1,2)", 1, "sqrt takes 1 argument, not 2"},
      {"sqrt()", 1, "sqrt takes 1 argument, not 0"},
      {"min(1)", 1, "min takes at least 2 arguments, not 1"},
      {"max(1,2", 8, "missing ')'"},
      {"max(1,,2)", 7, "expected a number, a name or '(', found ','"},
      {"max(1;2)", 6, "unexpected character ';'"},
      {"max(1)(2)", 1, "max takes at least 2 arguments, not 1"},
      {"3=4", 2, "only a variable can be assigned"},
      {"a+b=1", 4, "only a variable can be assigned"},
      {"a==1", 3, "expected a number, a name or '(', found '='"},
      {"a=", 3, "expected a number, a name or '(', found end of expression"},
  };
  for (const auto& c : kCases) {
    Expr expr(c.text);
    // Must be an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(expr.parseError().has_value()) << c.text;
    EXPECT_EQ(expr.parseError()->column, c.column) << c.text;
    EXPECT_EQ(expr.parseError()->message, c.message) << c.text;
    EXPECT_EQ(expr.target(), "") << c.text;
    VariableTable variables{{"a", 1.0f}};
    Expr::Result result = expr.evaluate(variables);
    EXPECT_FALSE(result.ok) << c.text;
    // The stored parse error is returned before any variable is looked up: x; gives the message
    // about ';' although x is not in the table either.
    EXPECT_EQ(result.error, c.message) << c.text;
    EXPECT_EQ(variables, (VariableTable{{"a", 1.0f}})) << c.text;
  }
}

// An empty text is no parse error, yet evaluating it fails because it has no value. A caller that
// wants to skip such statements has to ask empty() first.
TEST(Expr, EmptyTextIsAnEmptyStatement) {
  Expr expr("");
  EXPECT_TRUE(expr.empty());
  EXPECT_FALSE(expr.parseError().has_value());
  VariableTable variables;
  EXPECT_FALSE(expr.evaluate(variables).ok);
}

TEST(Expr, KeepsItsOwnCopyOfTheText) {
  char buffer[16];
  std::strcpy(buffer, "v=6*7");
  Expr expr(buffer);
  // Overwrites the buffer before the copy and the evaluation. Evaluating parses the text again, so
  // an Expr that merely pointed at the buffer would now read "garbage".
  std::strcpy(buffer, "garbage");
  Expr copy = expr;
  VariableTable variables;
  EXPECT_EQ(copy.text(), "v=6*7");
  EXPECT_EQ(copy.evaluate(variables).value, 42.0f);
  // Relies on the evaluation in the line before to have put v in the table; at() throws when it is
  // absent.
  EXPECT_EQ(variables.at("v"), 42.0f);
}

// Nothing of one evaluation stays behind for the next: each one reads the
// table as it is then, keeps its assignments only when it succeeds, and a
// text that did not parse gives its error each time.
TEST(Expr, EvaluatesAgainFromItsTextAlone) {
  // With a starting at 2, a=a*2 gives 4 and then 8, since the second run reads what the first one
  // kept. The rows that read b fail once and then succeed, because the loop adds b between the
  // runs.
  const struct {
    const char* text;
    Expr::Result first;
    Expr::Result second;
  } kCases[] = {
      {"a=a*2", {true, 4.0f, {}}, {true, 8.0f, {}}},
      {"(t=a)+t", {true, 4.0f, {}}, {true, 4.0f, {}}},
      {"b+1", {false, 0.0f, "unknown variable \"b\""}, {true, 11.0f, {}}},
      {"max(a,b,-a)", {false, 0.0f, "unknown variable \"b\""}, {true, 10.0f, {}}},
      {"c=(d=1)+missing",
       {false, 0.0f, "unknown variable \"missing\""},
       {false, 0.0f, "unknown variable \"missing\""}},
      {"2+*3",
       {false, 0.0f, "expected a number, a name or '(', found '*'"},
       {false, 0.0f, "expected a number, a name or '(', found '*'"}},
  };
  for (const auto& c : kCases) {
    VariableTable variables{{"a", 2.0f}};
    const Expr expr(c.text);
    const Expr::Result outcomes[] = {c.first, c.second};
    for (const Expr::Result& expected : outcomes) {
      Expr::Result result = expr.evaluate(variables);
      EXPECT_EQ(result.ok, expected.ok) << c.text << ": " << result.error;
      EXPECT_EQ(result.value, expected.value) << c.text;
      EXPECT_EQ(result.error, expected.error) << c.text;
      variables["b"] = 10.0f;
    }
    // The one row that assigns c and d fails both times, so neither name may show up in the table.
    EXPECT_FALSE(variables.count("c") || variables.count("d")) << c.text;
  }
}

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(Expr, BoundsTheNestingDepth) {
  const std::string tooDeep =
      "nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)";
  const int n = kMaxNesting;
  // In 1^1^1 each '^' encloses everything to its right, so n powers make n levels. The mixed row
  // opens two levels per "-(" and passes the bound at its 101st sign; parsing stops there, so its
  // missing ')' is never reported.
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } kCases[] = {
      {"parentheses at the bound", repeat("(", n) + "1" + repeat(")", n), true},
      {"parentheses past the bound", repeat("(", n + 1) + "1" + repeat(")", n + 1), false},
      {"signs at the bound", repeat("-", n) + "1", true},
      {"signs past the bound", repeat("-", n + 1) + "1", false},
      {"powers at the bound", repeat("1^", n) + "1", true},
      {"powers past the bound", repeat("1^", n + 1) + "1", false},
      {"assignments past the bound", repeat("a=", n + 1) + "1", false},
      {"calls past the bound", repeat("abs(", n + 1) + "1" + repeat(")", n + 1), false},
      {"100000 open parentheses", repeat("(", 100000), false},
      {"100000 signs", repeat("-", 100000) + "1", false},
      {"mixed, past the bound", repeat("-(", n) + "1", false},
  };
  for (const auto& c : kCases) {
    Expr expr(c.text.c_str());
    EXPECT_EQ(!expr.parseError().has_value(), c.ok) << c.name;
    if (c.ok) {
      // The absolute value keeps the row of signs valid for an odd bound too, where the result
      // would be -1.
      EXPECT_EQ(std::fabs(evaluateAlone(c.text)), 1.0f) << c.name;
    } else if (expr.parseError()) {
      // Reached only when there is an error to dereference; a missing one has already been
      // recorded by the check above.
      EXPECT_EQ(expr.parseError()->message, tooDeep) << c.name;
    }
  }
}

TEST(FormatNumber, WritesTheShortestExactForm) {
  // The rows sit on both sides of the switch in notation: 0.00001 is still plain while 9.9e-06 is
  // not, and 123456792 is plain while 1e9 is not. The negated nan shows that its sign is not
  // printed.
  const struct {
    float value;
    const char* text;
  } kCases[] = {
      {3.5f, "3.5"},
      {512.0f, "512"},
      {0.1f, "0.1"},
      {-2.25f, "-2.25"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1.0f / 3.0f, "0.33333334"},
      {123456792.0f, "123456792"},
      {1e9f, "1e+09"},
      {1e20f, "1e+20"},
      {0.00001f, "0.00001"},
      {9.9e-6f, "9.9e-06"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNan, "nan"},
      {-kNan, "nan"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(formatNumber(c.value), c.text) << c.text;
  }
}

// Every finite float, written and read back as an expression, is the same
// float: the format loses nothing and the reader rounds correctly.
TEST(FormatNumber, ReadsBackAsTheSameFloat) {
  int checked = 0;
  // The step samples about 107,000 bit patterns across the whole 32-bit range. The counter has 64
  // bits because a 32-bit one would wrap round and never exceed the limit.
  for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 40009) {
    auto pattern = static_cast<std::uint32_t>(bits);
    float value;
    // Copying the bytes gives the float with exactly these bits; a conversion would give the float
    // nearest to the integer.
    std::memcpy(&value, &pattern, sizeof value);
    // Infinities and nans are written as "inf" and "nan", which the parser takes for variable
    // names, so they cannot be read back this way.
    if (!std::isfinite(value)) continue;
    std::string text = formatNumber(value);
    VariableTable variables;
    Expr::Result result = Expr(text.c_str()).evaluate(variables);
    ASSERT_TRUE(result.ok) << text << ": " << result.error;
    ASSERT_TRUE(sameFloat(result.value, value)) << text << " read back as " << result.value;
    ++checked;
  }
  // Keeps the test from passing because nearly everything was skipped. A larger step in the loop
  // needs a lower limit here: doubling it would leave only about 53,000 values.
  EXPECT_GT(checked, 100000);
}

}  // namespace
