// Complex numbers and a vector of them whose capacity is fixed when it is
// built.
//
// A CVector allocates its whole array up front, never grows it, and reports
// a push past its capacity by throwing OutOfBound, leaving itself exactly as
// it was: the values already stored stay, in order, and every later push
// throws again. CVector is a value: a copy owns an array of its own, so two
// vectors never release the same storage. Single-threaded; nothing here
// locks.
//
// Text form: one element is written as "(re, im)", for example "(1, 2)" or
// "(-0.5, 1e+10)". Each part follows the stream's own float formatting
// (precision, fixed or scientific; by default up to 6 significant digits,
// as printf's %g), and a field width set on the stream pads the whole
// "(re, im)" text, not just its first character. A vector is written as its
// stored elements, one per line.
#pragma once

#include <cstdint>
#include <iosfwd>

// A complex number of two 32-bit floats. Trivially copyable.
class Complex {
 public:
  // Real part first; either part defaults to 0, so Complex() is (0, 0).
  constexpr Complex(float real = 0.0f, float imaginary = 0.0f) : re(real), im(imaginary) {}
  Complex(const Complex&) = default;
  Complex& operator=(const Complex&) = default;
  ~Complex() = default;

  // re with re and im with im: NaN parts compare unequal, 0 equals -0.
  friend constexpr bool operator==(const Complex&, const Complex&) = default;

  float re;  // real part
  float im;  // imaginary part
};

// Writes c as "(re, im)" (see the top of this file). Returns os.
std::ostream& operator<<(std::ostream& os, const Complex& c);

// Thrown by value by CVector::push_back when the vector is full. Carries
// nothing: catch it by type.
class OutOfBound {};

// A vector of at most `capacity` complex numbers.
//
// Invariants: 0 <= size <= capacity <= INT32_MAX; elements[0 .. size-1] hold
// the pushed values in the order of the calls, the rest hold (0, 0).
//
// Moved-from state: a vector that has been moved from is empty with
// capacity 0 and no array. It can be destroyed, assigned to, written
// (writes nothing) and pushed to (throws OutOfBound).
class CVector {
 public:
  // Allocates an array of n elements, each (0, 0); size is 0, capacity n.
  // Throws std::length_error, before allocating, when n exceeds
  // INT32_MAX (the largest count `size` can hold), and lets std::bad_alloc
  // through when the array cannot be allocated; no vector exists then.
  explicit CVector(std::uint32_t n);

  // A copy with the same capacity, the same elements and an array of its
  // own. Throws std::bad_alloc when that array cannot be allocated.
  CVector(const CVector& other);
  // Takes other's array; other is left in the moved-from state.
  CVector(CVector&& other) noexcept;
  // Copy or move assignment (the argument is copied or moved in first), then
  // a swap; safe when a vector is assigned to itself. A failed copy
  // (std::bad_alloc) leaves *this as it was.
  CVector& operator=(CVector other) noexcept;
  ~CVector();

  friend void swap(CVector& a, CVector& b) noexcept;

  // Appends a copy of c. Throws OutOfBound when size already equals
  // capacity; the vector is then untouched. Nothing else is thrown.
  void push_back(const Complex& c);

  std::int32_t get_size() const { return size; }
  std::uint32_t get_capacity() const { return capacity; }

  // The stored elements, [begin(), end()), for reading and range-for.
  const Complex* begin() const { return elements; }
  const Complex* end() const { return elements + size; }

  // Writes the stored elements, first to last, each followed by std::endl
  // (a line end that flushes the stream). Writes nothing for an empty
  // vector. Returns os.
  friend std::ostream& operator<<(std::ostream& os, const CVector& v);

 private:
  std::int32_t size;       // elements stored
  std::uint32_t capacity;  // length of the array, fixed at construction
  Complex* elements;       // owned; null only in the moved-from state
};
