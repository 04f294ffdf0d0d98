// How the texts of readings that run together share the printed bytes: the
// engine of the readers/writers checker.
//
// A reading is open from its admission to its line end. No write happens
// while one is open, so the readings open at one time all show one file,
// and their texts reach the trace in blocks that may interleave. A
// Hypothesis holds one possible file and every way the text seen so far can
// be shared out among the open readings: each way is the sorted list of how
// many bytes each open reading has shown, each a prefix of the file. An
// event that no way allows leaves the hypothesis with none: the trace is
// then wrong for that file. The ways are few on the program's own traces:
// a reading prints its whole text in one block whenever the file fits in
// one; they are bounded (kMostWays) on traces built to make them many.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace synctrace {

// A bound on the ways followed at once, so that memory stays bounded.
constexpr std::size_t kMostWays = 512;

// One possible file, and the ways the text seen so far is shared out.
struct Hypothesis {
  std::string file;
  std::vector<std::vector<int>> ways;  // each sorted; {{}} with no reading open
};

// What the open readings did: kept, while the start of the file is not
// known yet, to be replayed on each start that becomes possible.
struct Event {
  enum Kind { kAdmit, kText, kEnd, kDrop } kind;
  std::string text;  // for kText
};

// A reading is admitted: it has shown nothing yet.
void admit(Hypothesis& h);
// `text` of the open readings, shared out first by whole blocks of
// TAILLE_BLOC bytes, as the readers print, then, when blocks cannot account
// for it, byte by byte.
void showText(Hypothesis& h, std::string_view text);
// A reading's line end: one open reading that has shown the whole file ends.
void endReading(Hypothesis& h);
// A reading abandoned by a failed file call: any one of the open ones.
void dropReading(Hypothesis& h);
// One of the four, as the event says.
void apply(Hypothesis& h, const Event& e);

}  // namespace synctrace
