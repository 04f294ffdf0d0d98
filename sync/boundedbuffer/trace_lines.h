// The boundedbuffer program's trace lines for messages it composes itself,
// without their line end, printed from the program's own formats: what the
// tests of the program and of its trace checker expect and build traces
// from.
#pragma once

#include <cstdio>
#include <string>

#include "boundedbuffer_trace.h"

namespace testsupport {

// Producer `prod` deposits its message `i`.
inline std::string depositLine(int prod, int i) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, LIGNE_DEPOT_PRODUCTEUR, prod, typeProducteur(prod),
                              i, prod, prod);
  return std::string(line, static_cast<std::size_t>(n - 1));
}

// Consumer `cons` withdraws message `i` of producer `prod`.
inline std::string withdrawalLine(int cons, int prod, int i) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, LIGNE_RETRAIT_PRODUCTEUR, cons,
                              typeProducteur(prod), i, prod, prod);
  return std::string(line, static_cast<std::size_t>(n - 1));
}

}  // namespace testsupport
