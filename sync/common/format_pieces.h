// The fixed words of a printf format, taken apart at compile time: piece 0 is
// the text before the first conversion, piece i the text between conversions
// i and i + 1, the last piece the text after the last conversion. Code that
// composes or reads a trace line by hand for speed takes its words from the
// line's format this way, so that the format stays the one place of the
// line's text. A piece index beyond the format, or a "%%", fails to compile.
#pragma once

#include <cstddef>
#include <string_view>

namespace formatpieces {

// A piece's text, NUL-terminated, as a fixed array: `text` binds to a
// `const char (&)[size + 1]` as a string literal would.
template <std::size_t N>
struct Piece {
  char text[N + 1] = {};
  static constexpr std::size_t size = N;
  constexpr std::string_view view() const { return {text, N}; }
};

namespace detail {

struct Span {
  std::size_t begin = 0, end = 0;
};

// The conversion letters of the trace formats ("%d", "%lld", "%lu", "%s", "%c").
constexpr bool endsConversion(char c) { return c == 'd' || c == 'u' || c == 's' || c == 'c'; }

constexpr Span span(const char* format, int index) {
  Span s;
  int seen = 0;
  for (std::size_t p = 0;; ++p) {
    const bool conversion = format[p] == '%';
    if (conversion && format[p + 1] == '%') throw "a \"%%\" in a format taken apart";
    if (conversion || format[p] == '\0') {
      if (seen == index) {
        s.end = p;
        return s;
      }
      if (format[p] == '\0') throw "no such piece in the format";
      ++seen;
      while (!endsConversion(format[++p])) {
      }
      s.begin = p + 1;
    }
  }
}

}  // namespace detail

// Piece `index` of `format`.
template <const char* format, int index>
constexpr auto piece() {
  constexpr detail::Span s = detail::span(format, index);
  Piece<s.end - s.begin> p;
  for (std::size_t k = 0; k < p.size; ++k) p.text[k] = format[s.begin + k];
  return p;
}

// Piece `index` of `format` as a constant of static storage, for a view of it
// that outlives the expression.
template <const char* format, int index>
inline constexpr auto pieceOf = piece<format, index>();

// Two pieces as one, for a reader that takes them in one comparison.
template <std::size_t N, std::size_t M>
constexpr Piece<N + M> operator+(const Piece<N>& a, const Piece<M>& b) {
  Piece<N + M> p;
  for (std::size_t k = 0; k < N; ++k) p.text[k] = a.text[k];
  for (std::size_t k = 0; k < M; ++k) p.text[N + k] = b.text[k];
  return p;
}

// A piece without its last `count` characters (a line end, say).
template <std::size_t count, std::size_t N>
constexpr Piece<N - count> chop(const Piece<N>& a) {
  static_assert(count <= N);
  Piece<N - count> p;
  for (std::size_t k = 0; k < N - count; ++k) p.text[k] = a.text[k];
  return p;
}

}  // namespace formatpieces
