// The boundedbuffer program's trace lines for messages it composes itself,
// without their line end: what the tests of the program and of its trace
// checker expect and build traces from.
#pragma once

#include <string>

namespace testsupport {

// Producer `prod` deposits its message `i`.
inline std::string depositLine(int prod, int i) {
  return "\tProd " + std::to_string(prod) + " : Message a ete depose = [T" +
         std::to_string(prod % 2) + "] bonjour num  " + std::to_string(i) + " de prod  " +
         std::to_string(prod) + " (de " + std::to_string(prod) + ")";
}

// Consumer `cons` withdraws message `i` of producer `prod`.
inline std::string withdrawalLine(int cons, int prod, int i) {
  return "\t\tConso " + std::to_string(cons) + " : Message a ete lu = [T" +
         std::to_string(prod % 2) + "] bonjour num  " + std::to_string(i) + " de prod  " +
         std::to_string(prod) + " (de " + std::to_string(prod) + ")";
}

}  // namespace testsupport
