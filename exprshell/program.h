// A list of expressions run in order against one table of variables, each
// result shown or hidden by its own flag.
//
// exec never throws and never stops early: an expression that fails is
// reported on the error stream and the next one runs, with the variables as
// the failed one found them. What it writes, one expression after another:
//   - a shown result, on the output stream: "<name> = <value>" when the
//     expression assigns (the leftmost name of a=b=1), "<text> = <value>"
//     otherwise, the value as formatNumber writes it: "a = 7", "a*2 = 14";
//   - a text that does not parse, on the error stream, whether its result is
//     shown or not: the text and the column, then the text again with a
//     caret under the column,
//       error in "2+*3" at column 3: expected a number, a name or '(', found '*'
//         2+*3
//           ^
//   - a failed evaluation, on the error stream: error in "b+1": unknown variable "b"
//   - nothing for the empty text.
// Control bytes of a text are written as \xNN in these messages.
#pragma once

#include <iosfwd>
#include <queue>
#include <vector>

#include "expr.h"

class Program {
 public:
  // Takes the expressions, and `show`, which must point to one flag per
  // expression (flag k true shows the result of the k-th) and stay valid
  // until the Program is destroyed; null shows every result. A queue moved
  // in hands its expressions over without copying them: a long entry is
  // held once, not once per owner.
  Program(std::queue<Expr> exprs, const bool* show);

  // Runs every expression, in order, on standard output and standard error.
  void exec();
  // The same on the given streams. The output stream is flushed before each
  // error message so that both keep their order when they share a file.
  void exec(std::ostream& out, std::ostream& err);

  // The variables as the expressions run so far have left them. A second
  // exec runs the expressions again on these.
  const VariableTable& variables() const { return variables_; }

 private:
  std::vector<Expr> exprs_;  // in order; exec reads them in place
  const bool* show_;
  VariableTable variables_;
};
