// What the checkers of the three programs share: the entry each program
// gives synctrace's table, the thread error reports, and the texts of
// diagnostics and summaries.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trace_check.h"

namespace synctrace {

class Timeline;

// One count of a program's command line: read as the program reads it and
// clamped to `maximum`; a count of threads below 0 starts none, so reads as 0.
struct CountRule {
  int maximum;
  bool threads;
};

// What synctrace knows of one program, besides its checker's inside.
struct ProgramRules {
  const char* name;
  std::vector<CountRule> counts;  // in the order of the command line
  // Why the program refuses these counts, as read, or ""; null when it
  // refuses none.
  std::string (*refusal)(const std::vector<int>& counts);
  std::unique_ptr<Checker> (*make)(const Settings& settings, Timeline* timeline);
  bool takesStart;  // whether the content of a file before the run means anything
};

// Where a thread error report, "<context>: <number> soit <system text> ",
// for one of `contexts` begins in `text`, which it ends; npos when there is
// none. Standard error is written at once and standard output in blocks, so
// with both in one file a report can land inside a trace line: what comes
// before it is the line's beginning, and the next line holds the rest. Sets
// `context` to the report's.
std::size_t reportAt(std::string_view text, std::initializer_list<std::string_view> contexts,
                     std::string_view* context = nullptr);

// Whether `text` is a thread error report, whole, for one of `contexts`.
inline bool isReport(std::string_view text, std::initializer_list<std::string_view> contexts,
                     std::string_view* context = nullptr) {
  return reportAt(text, contexts, context) == 0;
}

// Takes out of `lines`, in rising order, the first line after `after`;
// returns it, or 0 when there is none. The checkers tie the monitor's
// anonymous lines to the threads so: each thread, when a line of its own
// shows it must have had one, takes the earliest that fits, since the
// threads ask in the order in which their bounds end.
inline long takeFirstAfter(std::vector<long>& lines, long after) {
  const auto it = std::upper_bound(lines.begin(), lines.end(), after);
  if (it == lines.end()) return 0;
  const long taken = *it;
  lines.erase(it);
  return taken;
}

// The picture's title: the program and its counts as given.
std::string runTitle(std::string_view program, const Settings& settings);

// A text for a diagnostic: quoted, cut after a few dozen bytes.
std::string quoted(std::string_view text);

// A number in a diagnostic or a summary.
inline std::string num(long n) { return std::to_string(n); }

// A number and its noun, singular for one: "1 reader", "2 readers".
inline std::string counted(long n, std::string_view noun) {
  return num(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// A format's text as a trace line holds it: without its line end.
constexpr std::string_view lineOf(std::string_view format) {
  return format.ends_with('\n') ? format.substr(0, format.size() - 1) : format;
}

// A line made of a text of any kind between two fixed ones, such as a usage
// line around the program's name: `rendered` is the line's format printed
// with an empty text, `at` where the text goes. Matched in one pass.
class Framed {
 public:
  Framed(std::string_view rendered, std::size_t at)
      : head_(rendered.substr(0, at)), tail_(lineOf(rendered.substr(at))) {}
  bool operator()(std::string_view line) const {
    return line.size() >= head_.size() + tail_.size() && line.starts_with(head_) &&
           line.ends_with(tail_);
  }

 private:
  std::string head_, tail_;
};

}  // namespace synctrace
