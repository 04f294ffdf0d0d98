// complexvector-example: shows CVector at work. Usage:
//   complexvector-example <capacity> < numbers
// Reads numbers from standard input, two by two as (re, im), and pushes each
// pair into a CVector of the given capacity, saying for each whether it was
// stored or refused because the vector was full; then writes the vector.
// Bad input gets one line on standard error and status 1.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "cvector.h"

namespace {

constexpr const char* kName = "complexvector-example";

int fail(const std::string& what) {
  std::cerr << kName << ": " << what << '\n';
  return 1;
}

// A decimal count from 0 to UINT32_MAX, digits only.
std::optional<std::uint32_t> parse_capacity(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A whole word that strtof reads as a float without overflowing.
std::optional<float> parse_number(const std::string& word) {
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0') return std::nullopt;
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

int run(std::uint32_t capacity) {
  CVector v(capacity);
  std::string re_word;
  std::string im_word;
  while (std::cin >> re_word) {
    if (!(std::cin >> im_word)) return fail("odd count of numbers: " + re_word + " has no pair");
    const auto re = parse_number(re_word);
    if (!re) return fail("not a number: " + re_word);
    const auto im = parse_number(im_word);
    if (!im) return fail("not a number: " + im_word);
    const Complex c(*re, *im);
    try {
      v.push_back(c);
      std::cout << "stored " << c << '\n';
    } catch (const OutOfBound&) {
      std::cout << "full: " << c << " not stored\n";
    }
  }
  std::cout << "vector, " << v.get_size() << " of " << v.get_capacity() << ":\n" << v;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << kName << " <capacity> < numbers\n";
    return 1;
  }
  const auto capacity = parse_capacity(argv[1]);
  if (!capacity) return fail(std::string("bad capacity: ") + argv[1]);
  try {
    return run(*capacity);
  } catch (const std::exception& e) {  // length_error or bad_alloc from the constructor
    return fail(e.what());
  }
}
