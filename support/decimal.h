// Decimal numbers as the programs read them, shared by the thread programs'
// count arguments, heapselect's method number and data file reader, and
// synctrace's line reader: atoi's reading without its overflow, and digits
// read eight bytes at a time, for readers of millions of numbers.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace decimal {

// `text` read as atoi reads it -- leading white space, an optional sign,
// digits, anything after them ignored, text that is no number reads as 0 --
// but saturating at the int range instead of overflowing. errno is left as
// it was.
inline int atoiSaturating(const char* text) {
  const int saved = errno;
  const long v = std::strtol(text, nullptr, 10);  // saturates at LONG_MIN/LONG_MAX
  errno = saved;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Eight characters as one word, the first in the lowest byte (as memcpy
// from the text gives them on x86-64).

// A byte of the result is nonzero exactly where the byte of `w` is no
// decimal digit.
constexpr std::uint64_t nonDigits(std::uint64_t w) {
  return ((w & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) |
         (((w & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u);
}

// How many digits `w` begins with, 0 to 8.
inline unsigned leadingDigits(std::uint64_t w) {
  const std::uint64_t gaps = nonDigits(w);
  return gaps == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(gaps)) / 8;
}

// The digit values (0 to 9, one a byte) of eight digit characters.
constexpr std::uint64_t digitValues(std::uint64_t w) { return w & 0x0F0F0F0F0F0F0F0Fu; }

// The number that eight digit values write, the most significant in the
// lowest byte.
constexpr std::uint64_t eightDigits(std::uint64_t d) {
  d = d * 10 + (d >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t kPairs = 0x000000ff000000ffu;
  constexpr std::uint64_t kHundredAndMillion = 100u + (1000000ull << 32);
  constexpr std::uint64_t kOneAndTenThousand = 1u + (10000ull << 32);
  return (((d & kPairs) * kHundredAndMillion) + (((d >> 16) & kPairs) * kOneAndTenThousand)) >> 32;
}

// The number that the first `count` characters of `w` write, 1 <= count <= 8,
// all of them digits.
constexpr std::uint64_t leadingValue(std::uint64_t w, unsigned count) {
  // Moved to the top, the digits follow as many zero values as they lack.
  return eightDigits(digitValues(w) << (64 - 8 * count));
}

}  // namespace decimal
