// One expression of the calculator language, checked when it is built and
// evaluated as often as needed against a table of variables.
//
// An Expr is a small value: it keeps its own copy of the text and what one
// parse, when it is built, finds in it: the first error with its column, or
// the variable it assigns. It keeps no compiled form: evaluating parses the
// text again and runs its steps as they are found, so that a long entry of
// expressions is held as its texts alone (a postfix form would take several
// times the text for input dense in operators) and an evaluation's working
// memory lives only as long as the call. Building one never throws for what
// the text contains (only std::bad_alloc can leave the constructor). The
// parser's recursion is bounded by kMaxNesting and evaluation keeps its
// values on a stack of its own, so no text can exhaust the stack.
//
// The language (an expression holds no blank):
//   - numbers in decimal with an optional fraction and exponent: 3, 2.5, .5,
//     3., 1e3, 2.5E-2; a literal beyond the float range is an error, one
//     below it rounds towards zero;
//   - names: a letter or '_', then letters, digits and '_'; a name is a
//     variable, or a function when '(' follows it;
//   - name=expression assigns; its value is the assigned value, so a=b=2
//     sets both, and (a=2)*a is 4;
//   - binary + - * / % (left-associative, * / % above + -), ^ for the power,
//     right-associative and binding tighter than a sign (2^3^2 is 512, -2^2
//     is -4, 2^-1 is 0.5), unary + and -, parentheses;
//   - functions sqrt abs exp log sin cos of one argument (log is the natural
//     logarithm, angles are in radians) and min max of two or more, with ','
//     between arguments; min and max pass over a nan argument (nan only when
//     every argument is nan) and count -0 as less than 0: min(-0,0) is -0,
//     max(0,-0) is 0.
// Values are 32-bit floats computed with IEEE rules, and no result is an
// error: 1/0 is inf, -1/0 is -inf, 0/0 and sqrt(-1) are nan, a%b is the
// remainder of fmod (it takes the sign of a, and a%0 is nan).
// Nesting is bounded by kMaxNesting levels, deeper text being an error
// rather than a crash: parentheses, a call's arguments, a sign's operand, a
// power's exponent and an assignment's value each enclose one level, so
// ((1)) and -(-1) are 2 and 3 levels deep.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The table of variables that expressions read and assign.
using VariableTable = std::map<std::string, float>;

// The deepest nesting a text may have.
inline constexpr int kMaxNesting = 200;

// A float in the fewest digits that read back to the same float, in plain
// decimals from 1e-5 up to (not including) 1e9 and for zero, with a power of
// ten outside: "3.5", "512", "0.1", "-0", "123456792", "1e+09", "9.9e-06".
// Infinities are "inf" and "-inf", and every nan is "nan" (its sign and
// payload mean nothing to a user). The form reads back as an expression.
std::string formatNumber(float value);

class Expr {
 public:
  // Why the text did not parse. The column counts bytes from 1, and is one
  // past the last byte when the text ends too early; every byte before it
  // is printable ASCII, as any other byte is an error of its own.
  struct ParseError {
    std::size_t column = 0;
    std::string message;
  };

  // The outcome of one evaluation: a value, or the reason there is none.
  struct Result {
    bool ok = false;
    float value = 0.0f;
    std::string error;  // set when !ok
  };

  // Parses `text`, which must be zero-terminated and is needed only during
  // the call.
  explicit Expr(const char* text);
  // The same for a text that may hold NUL bytes (each one an error).
  explicit Expr(std::string_view text);

  const std::string& text() const { return text_; }
  // True for the text "": a statement that does nothing.
  bool empty() const { return text_.empty(); }
  // The first error of the text, when it does not parse.
  const std::optional<ParseError>& parseError() const { return error_; }
  // The variable the whole expression assigns (the leftmost one of a=b=1),
  // or "" when its outermost operation is no assignment.
  const std::string& target() const { return target_; }

  // Evaluates the expression, reading and assigning `variables`. It fails,
  // with `variables` left as they were, when the text did not parse, is
  // empty, or reads a variable that is neither in the table nor assigned
  // earlier in the same expression. The assignments of an expression that
  // succeeds are all kept, in order.
  Result evaluate(VariableTable& variables) const;

 private:
  std::string text_;
  std::string target_;
  std::optional<ParseError> error_;
};
