// The decimal helpers against plain readings: atoi's reading without its
// overflow, and the eight-byte digit reading at every length and on every
// byte that is no digit.
#include "decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(Decimal, TextIsReadAsAtoiReadsItButSaturates) {
  const struct {
    const char* text;
    int value;
  } kCases[] = {
      {"42", 42},
      {"  -7x", -7},
      {"+3", 3},
      {"abc", 0},
      {"", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-99999999999999999999", INT_MIN},
      {"12 34", 12},
  };
  for (const auto& c : kCases) {
    errno = 0;
    EXPECT_EQ(decimal::atoiSaturating(c.text), c.value) << c.text;
    EXPECT_EQ(errno, 0) << c.text << ": errno left as it was";
  }
}

std::uint64_t word(const char* eight) {
  std::uint64_t w;
  std::memcpy(&w, eight, 8);
  return w;
}

TEST(Decimal, EightBytesGiveTheirLeadingDigitsAndTheirValue) {
  const struct {
    const char eight[9];
    unsigned digits;
    std::uint64_t value;
  } kCases[] = {
      {"12345678", 8, 12345678}, {"1234567 ", 7, 1234567}, {"90000000", 8, 90000000},
      {"0)xxxxxx", 1, 0},        {"7/------", 1, 7},       {"42:;<=>?", 2, 42},
      {"x1234567", 0, 0},        {"00000001", 8, 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(decimal::leadingDigits(word(c.eight)), c.digits) << c.eight;
    if (c.digits > 0) {
      EXPECT_EQ(decimal::leadingValue(word(c.eight), c.digits), c.value) << c.eight;
    }
  }
  // Every byte value after a digit: only '0' to '9' continue the number.
  for (int b = 0; b < 256; ++b) {
    char eight[8] = {'5', static_cast<char>(b), ' ', ' ', ' ', ' ', ' ', ' '};
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(decimal::leadingDigits(word(eight)), digit ? 2u : 1u) << b;
  }
}

}  // namespace
