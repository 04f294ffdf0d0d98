// The serial limit of boundedbuffer's output: the trace lines of a run with
// n producers and n consumers, composed and printed by one thread, one
// printf per line on standard output, as the monitor prints them. Since the
// monitor prints every line under one lock, no interleaving of the workers
// can print them faster; a run's time over this one is the cost of its
// hand-offs.
//
//   boundedbuffer_serial_limit <threads a side> <messages per thread>
#include <cstdio>
#include <cstdlib>

#include "boundedbuffer_trace.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <threads a side> <messages per thread>\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int messages = std::atoi(argv[2]);
  // Producer p's message i, then consumer p withdrawing it: the same lines
  // as a run, in an order that one thread can print.
  for (int p = 0; p < threads; ++p) {
    for (int i = 0; i < messages; ++i) {
      std::printf(LIGNE_DEPOT_PRODUCTEUR, p, typeProducteur(p), i, p, p);
      std::printf(LIGNE_RETRAIT_PRODUCTEUR, p, typeProducteur(p), i, p, p);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
