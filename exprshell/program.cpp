// Running a list of expressions and reporting each outcome.
#include "program.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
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

Program::Program(std::queue<Expr> exprs, const bool* show)
    : exprs_(std::move(exprs)), show_(show) {}

void Program::exec() { exec(std::cout, std::cerr); }

void Program::exec(std::ostream& out, std::ostream& err) {
  std::queue<Expr> pending = exprs_;
  for (std::size_t k = 0; !pending.empty(); ++k, pending.pop()) {
    const Expr& expr = pending.front();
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
