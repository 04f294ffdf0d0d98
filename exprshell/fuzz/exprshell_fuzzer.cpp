// Fuzz target: any bytes, as one expression and as a whole entry. Beyond
// crashes and sanitizer reports it checks what the parser promises of its
// errors, that a second evaluation gives the first one's outcome, and that a
// finite result reads back from its printed form.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "entry.h"
#include "expr.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The same names with the same bits: a nan is not equal to itself.
bool sameVariables(const VariableTable& a, const VariableTable& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && std::memcmp(&x.second, &y.second, sizeof(float)) == 0;
  });
}

void checkOneExpression(std::string_view text) {
  Expr expr(text);
  VariableTable variables;
  Expr::Result result = expr.evaluate(variables);
  // Evaluated again on what the first run left, it gives the same outcome:
  // that run started from no variables, so all it read it had assigned
  // itself, and the second run assigns the same before reading it.
  VariableTable after = variables;
  Expr::Result second = expr.evaluate(variables);
  check(second.ok == result.ok && second.error == result.error && sameVariables(variables, after));
  check(std::memcmp(&second.value, &result.value, sizeof(float)) == 0);
  if (const auto& error = expr.parseError()) {
    check(error->column >= 1 && error->column <= text.size() + 1);
    for (std::size_t i = 0; i + 1 < error->column; ++i) {
      check(text[i] > 0x20 && text[i] < 0x7f);  // as the header promises
    }
    check(!error->message.empty());
    check(!result.ok && variables.empty());
    return;
  }
  if (!result.ok || !std::isfinite(result.value)) return;
  std::string printed = formatNumber(result.value);
  VariableTable scratch;
  Expr::Result again = Expr(printed).evaluate(scratch);
  check(again.ok);
  check(std::memcmp(&again.value, &result.value, sizeof(float)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  checkOneExpression(text);

  std::istringstream in{std::string(text)};
  std::ostream discard(nullptr);  // formats everything, writes nothing
  // Status 1 only for a word beyond the length limit.
  const int status = runEntry(in, discard, discard);
  check(status == 0 || (status == 1 && size > kMaxWordLength));
  return 0;
}
