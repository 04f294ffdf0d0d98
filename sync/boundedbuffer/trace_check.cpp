// Replays a trace against a model of the ring.
#include "trace_check.h"

#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace boundedbuffer_test {
namespace {

// One parsed line. The line is rebuilt from its fields and compared with the
// original, so that blanks and words are checked byte for byte.
struct Line {
  bool deposit = false;
  int actor = 0;  // producer or consumer number
  int type = 0;
  int index = 0;     // i in the text
  int textProd = 0;  // producer number in the text
  int numProd = 0;
};

bool parse(const std::string& text, Line& line) {
  char rebuilt[256];
  if (std::sscanf(text.c_str(),
                  "\tProd %d : Message a ete depose = [T%d] bonjour num  %d de prod  %d (de %d)",
                  &line.actor, &line.type, &line.index, &line.textProd, &line.numProd) == 5) {
    line.deposit = true;
    std::snprintf(rebuilt, sizeof rebuilt,
                  "\tProd %d : Message a ete depose = [T%d] bonjour num  %d de prod  %d (de %d)",
                  line.actor, line.type, line.index, line.textProd, line.numProd);
  } else if (std::sscanf(
                 text.c_str(),
                 "\t\tConso %d : Message a ete lu = [T%d] bonjour num  %d de prod  %d (de %d)",
                 &line.actor, &line.type, &line.index, &line.textProd, &line.numProd) == 5) {
    line.deposit = false;
    std::snprintf(rebuilt, sizeof rebuilt,
                  "\t\tConso %d : Message a ete lu = [T%d] bonjour num  %d de prod  %d (de %d)",
                  line.actor, line.type, line.index, line.textProd, line.numProd);
  } else {
    return false;
  }
  return text == rebuilt;
}

}  // namespace

TraceReport checkTrace(const std::string& out, const Counts& counts, bool complete) {
  TraceReport report;
  std::vector<int> nextIndex(static_cast<std::size_t>(counts.producers), 0);
  std::vector<int> withdrawn(static_cast<std::size_t>(counts.consumers), 0);
  std::deque<std::pair<int, int>> ring;  // (producer, index) of the messages in the ring

  auto fail = [&](long lineNumber, const std::string& what, const std::string& text) {
    std::ostringstream message;
    message << "line " << lineNumber << ": " << what << " [" << text << "]";
    report.error = message.str();
    return report;
  };

  if (!out.empty() && out.back() != '\n') return fail(0, "trace does not end with a newline", "");
  std::istringstream in(out);
  long lineNumber = 0;
  for (std::string text; std::getline(in, text);) {
    ++lineNumber;
    Line line;
    if (!parse(text, line)) return fail(lineNumber, "not a trace line", text);
    // Whichever side printed it, the message must be one that its producer makes.
    if (line.textProd != line.numProd || line.numProd < 0 || line.numProd >= counts.producers ||
        line.type != line.numProd % 2)
      return fail(lineNumber, "message fields disagree", text);
    if (line.deposit) {
      int& expected = nextIndex[static_cast<std::size_t>(line.numProd)];
      if (line.actor != line.numProd) return fail(lineNumber, "producer deposits another's", text);
      if (line.index != expected || line.index >= counts.perProducer)
        return fail(lineNumber, "producer's messages out of order or beyond its quota", text);
      ++expected;
      ring.emplace_back(line.numProd, line.index);
      ++report.deposits;
      if (static_cast<int>(ring.size()) > counts.slots)
        return fail(lineNumber, "more messages in the ring than slots", text);
      if (static_cast<int>(ring.size()) > report.mostInRing)
        report.mostInRing = static_cast<int>(ring.size());
    } else {
      if (line.actor < 0 || line.actor >= counts.consumers)
        return fail(lineNumber, "no such consumer", text);
      int& count = withdrawn[static_cast<std::size_t>(line.actor)];
      if (++count > counts.perConsumer) return fail(lineNumber, "consumer beyond its quota", text);
      if (ring.empty()) return fail(lineNumber, "withdrawal from an empty ring", text);
      if (ring.front() != std::make_pair(line.numProd, line.index))
        return fail(lineNumber, "not the oldest message in the ring", text);
      ring.pop_front();
      ++report.withdrawals;
    }
  }
  report.leftInRing = static_cast<int>(ring.size());
  if (complete) {
    const int produced = counts.perProducer > 0 ? counts.perProducer : 0;
    const int consumed = counts.perConsumer > 0 ? counts.perConsumer : 0;
    for (int p = 0; p < counts.producers; ++p)
      if (nextIndex[static_cast<std::size_t>(p)] != produced)
        return fail(lineNumber, "producer " + std::to_string(p) + " short of its quota", "");
    for (int c = 0; c < counts.consumers; ++c)
      if (withdrawn[static_cast<std::size_t>(c)] != consumed)
        return fail(lineNumber, "consumer " + std::to_string(c) + " short of its quota", "");
  }
  return report;
}

}  // namespace boundedbuffer_test
