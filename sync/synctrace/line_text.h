// Reading the fixed texts of trace lines: literals, numbers as printf's %d
// prints them, and small patterns for the lines that are rare.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "decimal.h"

namespace synctrace {

// Consumes `literal` from the front of `s`, if it is there.
inline bool eat(std::string_view& s, std::string_view literal) {
  if (s.size() < literal.size() || std::memcmp(s.data(), literal.data(), literal.size()) != 0)
    return false;
  s.remove_prefix(literal.size());
  return true;
}

// The same for a literal known at compile time, compared 8 bytes at a time:
// the hot path of a trace of millions of lines.
template <std::size_t N>
[[gnu::always_inline]] inline bool eat(std::string_view& s, const char (&literal)[N]) {
  constexpr std::size_t n = N - 1;
  if (s.size() < n) return false;
  if constexpr (n >= 8) {
    std::uint64_t a = 0, b = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&a, s.data() + i, 8);
      std::memcpy(&b, literal + i, 8);
      if (a != b) return false;
    }
    if constexpr (n % 8 != 0) {
      std::memcpy(&a, s.data() + n - 8, 8);
      std::memcpy(&b, literal + n - 8, 8);
      if (a != b) return false;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      if (s[i] != literal[i]) return false;
  }
  s.remove_prefix(n);
  return true;
}

// Consumes a number as %d prints an int: an optional '-', then digits with no
// leading zero (a lone 0 aside). Anything else is no number of the program.
[[gnu::always_inline]] inline bool readInt(std::string_view& s, long& out) {
  const char* p = s.data();
  if (s.size() >= 8 && *p != '-') {
    // Up to 7 digits found and read 8 bytes at a time, without a branch per
    // digit: the trace's numbers are mostly of varying, short lengths.
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const unsigned digits = decimal::leadingDigits(v);
    if (digits < 8) {
      if (digits == 0 || (digits > 1 && *p == '0')) return false;
      out = static_cast<long>(decimal::leadingValue(v, digits));
      s.remove_prefix(digits);
      return true;
    }
  }
  const char* const end = p + s.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const first = p;
  long value = 0;
  while (p != end && static_cast<unsigned char>(*p - '0') <= 9) {
    value = value * 10 + (*p - '0');
    if (++p - first > 10) return false;
  }
  const long digits = p - first;
  if (digits == 0 || (digits > 1 && *first == '0') || (negative && value == 0)) return false;
  if (value > (negative ? 2147483648L : 2147483647L)) return false;
  out = negative ? -value : value;
  s.remove_prefix(static_cast<std::size_t>(p - s.data()));
  return true;
}

// Whether `text` is exactly `pattern`, where "%d" stands for a number as
// readInt reads it, "%l" (or "%lld", "%lu") for the digits of a number of any
// width, "%c" for one byte and "%s" for any text (possibly empty). The "%d"
// numbers and the bytes are stored in `values`, in order.
bool matches(std::string_view text, std::string_view pattern, long* values = nullptr);

}  // namespace synctrace
