// The three checkers, and what they share, for trace_check.cpp and the tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "trace_check.h"

namespace synctrace {

std::unique_ptr<Checker> makeBoundedbufferChecker(const Settings& settings, Timeline* timeline);
std::unique_ptr<Checker> makeSinglelaneChecker(const Settings& settings, Timeline* timeline);

// The readers/writers checker also tells the file it replayed.
class ReadersWritersChecker : public Checker {
 public:
  // The file's content after the trace's last write, when the start is known
  // (given, or shown by a reading and resolved); null otherwise.
  virtual const std::string* file() const = 0;
};
std::unique_ptr<ReadersWritersChecker> makeReadersWritersChecker(const Settings& settings,
                                                                 Timeline* timeline);

// Whether `text` is a thread error report, "<context>: <number> soit <system
// text> ", for one of `contexts`; sets `context` to it.
bool isReport(std::string_view text, std::initializer_list<std::string_view> contexts,
              std::string_view* context = nullptr);

// The picture's title: the program and its counts as given.
std::string runTitle(Program program, const Settings& settings);

// A text for a diagnostic: quoted, cut after a few dozen bytes.
std::string quoted(std::string_view text);

// A number in a diagnostic or a summary.
inline std::string num(long n) { return std::to_string(n); }

// A number and its noun, singular for one: "1 reader", "2 readers".
inline std::string counted(long n, std::string_view noun) {
  return num(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace synctrace
