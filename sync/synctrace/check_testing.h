// What the checkers' tests share: traces built by hand as lines, the edits
// that break a sound trace once, and the three kinds of case each checker is
// tried on, with the checks made of each.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trace_check.h"

namespace synctrace::testing {

inline void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The settings of a run with these counts, which must be accepted.
inline Settings counts(Program program, const std::vector<std::string>& texts) {
  Settings s;
  EXPECT_EQ(readCounts(program, texts, s), "");
  return s;
}

// An edit of a sound trace that breaks it once.
struct Edit {
  enum Kind { kNone, kReplace, kInsert, kDelete, kSwap, kKeep };
  Edit(Kind k = kNone, int at = 0, std::string t = {}, int n = 1)
      : kind(k), line(at), text(std::move(t)), count(n) {}
  Kind kind;
  int line;  // 1-based; kKeep keeps the first `line` lines
  std::string text;
  int count;  // the lines that kDelete deletes
};

inline std::vector<std::string> edited(std::vector<std::string> t, const Edit& e) {
  const auto at = t.begin() + (e.line - 1);
  switch (e.kind) {
    case Edit::kNone:
      break;
    case Edit::kReplace:
      *at = e.text;
      break;
    case Edit::kInsert:
      t.insert(at, e.text);
      break;
    case Edit::kDelete:
      t.erase(at, at + e.count);
      break;
    case Edit::kSwap:
      std::swap(*at, *(at + 1));
      break;
    case Edit::kKeep:
      t.resize(static_cast<std::size_t>(e.line));
      break;
  }
  return t;
}

// A sound trace: it passes with and without its counts (when it has some),
// and the summary says `summary` (with the counts, when it has some).
struct SoundCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> counts;
  const char* summary;  // a part of the summary
};

inline void expectSound(Program program, const SoundCase& c) {
  for (bool withCounts : {false, true}) {
    if (withCounts && c.counts.empty()) continue;
    const Settings s = withCounts ? counts(program, c.counts) : Settings{};
    auto checker = makeChecker(program, s);
    EXPECT_EQ(checkText(*checker, joined(c.lines)), "")
        << c.name << (withCounts ? ", with counts" : "");
    if (withCounts || c.counts.empty()) {
      EXPECT_NE(checker->summary().find(c.summary), std::string::npos)
          << c.name << ": " << checker->summary();
    }
  }
}

// A sound trace broken by one edit: caught at `line`, saying `what`; the
// trace it came from passes with the same settings.
struct BrokenCase {
  const char* name;
  std::vector<std::string> lines;
  Edit edit;
  std::vector<std::string> counts;        // none when empty
  long line;                              // where the violation is certain
  const char* what;                       // a part of the message
  std::optional<std::string> start = {};  // readerswriters' file before the run
};

inline void expectBroken(Program program, const BrokenCase& c) {
  const std::vector<std::string> lines = edited(c.lines, c.edit);
  Settings s = c.counts.empty() ? Settings{} : counts(program, c.counts);
  s.start = c.start;
  const std::string diagnostic = check(program, joined(lines), s);
  const std::string where = "-:" + std::to_string(c.line) + ": ";
  EXPECT_EQ(diagnostic.substr(0, where.size()), where) << c.name << ": " << diagnostic;
  EXPECT_NE(diagnostic.find(c.what), std::string::npos) << c.name << ": " << diagnostic;
  EXPECT_EQ(check(program, joined(c.lines), s), "") << c.name << ", unbroken";
}

// A run that ended part-way: with its counts, exactly this diagnostic
// (empty for a sound trace).
struct ReportCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> counts;
  const char* diagnostic;
};

inline void expectReport(Program program, const ReportCase& c) {
  EXPECT_EQ(check(program, joined(c.lines), counts(program, c.counts)), c.diagnostic) << c.name;
}

// The tail of a thread error report for EAGAIN.
inline const std::string kEagain = ": 11 soit Resource temporarily unavailable ";

}  // namespace synctrace::testing
