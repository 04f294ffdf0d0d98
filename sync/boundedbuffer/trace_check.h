// Checks a boundedbuffer trace against what every run must keep, whatever
// the interleaving: each line in one of the ring's two formats, each
// producer's messages deposited in its own order, every message withdrawn at
// most once and in deposit order, and never more messages in the ring than
// slots (the ring's content is rebuilt from the lines).
#pragma once

#include <string>

namespace boundedbuffer_test {

struct Counts {
  int producers;
  int consumers;
  int slots;
  int perConsumer;
  int perProducer;
};

struct TraceReport {
  std::string error;     // first violation, with its line number; empty when none
  long deposits = 0;     // deposit lines
  long withdrawals = 0;  // withdrawal lines
  int mostInRing = 0;    // largest number of messages in the ring at once
  int leftInRing = 0;    // messages deposited and never withdrawn
};

// With `complete`, every producer and consumer must also have met its quota;
// without it, the trace may stop anywhere (a run ended part-way).
TraceReport checkTrace(const std::string& out, const Counts& counts, bool complete);

}  // namespace boundedbuffer_test
