// Complex's text form and CVector's storage handling.
#include "cvector.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

std::ostream& operator<<(std::ostream& os, const Complex& c) {
  // Built apart with the stream's settings, so that a field width applies
  // to the whole "(re, im)" rather than to the opening parenthesis only.
  std::ostringstream text;
  text.flags(os.flags());
  text.imbue(os.getloc());
  text.precision(os.precision());
  text << '(' << c.re << ", " << c.im << ')';
  return os << text.str();
}

namespace {

// `size` is a signed 32-bit count: a larger capacity could never be filled
// without overflowing it.
std::uint32_t checked_capacity(std::uint32_t n) {
  if (n > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("CVector: capacity above INT32_MAX");
  }
  return n;
}

}  // namespace

// Members are initialised in declaration order: the check comes first.
CVector::CVector(std::uint32_t n)
    : size(0), capacity(checked_capacity(n)), elements(new Complex[capacity]) {}

CVector::CVector(const CVector& other)
    : size(other.size), capacity(other.capacity), elements(new Complex[other.capacity]) {
  std::copy(other.begin(), other.end(), elements);
}

CVector::CVector(CVector&& other) noexcept
    : size(std::exchange(other.size, 0)),
      capacity(std::exchange(other.capacity, 0)),
      elements(std::exchange(other.elements, nullptr)) {}

CVector& CVector::operator=(CVector other) noexcept {
  swap(*this, other);
  return *this;
}

CVector::~CVector() { delete[] elements; }

void swap(CVector& a, CVector& b) noexcept {
  using std::swap;
  swap(a.size, b.size);
  swap(a.capacity, b.capacity);
  swap(a.elements, b.elements);
}

void CVector::push_back(const Complex& c) {
  if (static_cast<std::uint32_t>(size) == capacity) throw OutOfBound{};
  elements[size] = c;
  ++size;
}

std::ostream& operator<<(std::ostream& os, const CVector& v) {
  for (std::int32_t i = 0; i < v.size; ++i) os << v.elements[i] << std::endl;
  return os;
}
