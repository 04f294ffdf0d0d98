// Running a list of expressions and reporting each outcome.
#include "program.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "words.h"

namespace {

void reportParseError(const Expr& expr, std::ostream& err) {
  const Expr::ParseError& e = *expr.parseError();
  std::string shown = printable(expr.text());
  err << "error in \"" << shown << "\" at column " << e.column << ": " << e.message << '\n'
      << "  " << shown << '\n'
      << std::string(1 + e.column, ' ') << "^\n";
}

}  // namespace

// A move that cannot throw: the hand-over below neither copies nor stops half-way.
static_assert(std::is_nothrow_move_constructible_v<Expr>);

Program::Program(std::queue<Expr> exprs, const bool* show) : show_(show) {
  // Moved one by one: a queue gives no access to its container. The queue
  // releases its blocks as it empties, so the two never hold much at once.
  exprs_.reserve(exprs.size());
  for (; !exprs.empty(); exprs.pop()) exprs_.push_back(std::move(exprs.front()));
}

void Program::exec() { exec(std::cout, std::cerr); }

void Program::exec(std::ostream& out, std::ostream& err) {
  for (std::size_t k = 0; k < exprs_.size(); ++k) {
    const Expr& expr = exprs_[k];
    try {
      if (expr.empty()) continue;
      if (expr.parseError()) {
        out.flush();
        reportParseError(expr, err);
        continue;
      }
      Expr::Result result = expr.evaluate(variables_);
      if (!result.ok) {
        out.flush();
        err << "error in \"" << printable(expr.text()) << "\": " << result.error << '\n';
      } else if (show_ == nullptr || show_[k]) {
        const std::string& label = expr.target().empty() ? expr.text() : expr.target();
        out << printable(label) << " = " << formatNumber(result.value) << '\n';
      }
    } catch (const std::exception& e) {
      // Only an allocation can fail here; the next expression may still fit.
      out.flush();
      err << "error in \"" << printable(expr.text()) << "\": " << e.what() << '\n';
    }
  }
  out.flush();
}
