// Uses the installed header and library: fills a vector of capacity 2,
// expects the third push to throw, and checks what the vector writes.
// Exits 0 when all is as expected, else 1 with the reason.
#include <complexvector/cvector.h>

#include <iostream>
#include <sstream>

int main() {
  CVector v(2);
  v.push_back(Complex(1, 2));
  v.push_back(Complex(3));
  bool threw = false;
  try {
    v.push_back(Complex(5, 6));
  } catch (const OutOfBound&) {
    threw = true;
  }
  std::ostringstream out;
  out << v;
  if (!threw || out.str() != "(1, 2)\n(3, 0)\n") {
    std::cerr << "consumer: threw=" << threw << " output=[" << out.str() << "]\n";
    return 1;
  }
  return 0;
}
