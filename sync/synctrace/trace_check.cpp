// What the three checkers share: the programs' names and counts, the
// cutting of a trace into lines, and the report lines.
#include "trace_check.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "checkers.h"
#include "line_text.h"
#include "thd_erreur.h"

namespace synctrace {

std::optional<Program> programNamed(std::string_view name) {
  if (name == "boundedbuffer") return Program::kBoundedbuffer;
  if (name == "readerswriters") return Program::kReadersWriters;
  if (name == "singlelane") return Program::kSinglelane;
  return std::nullopt;
}

const char* programName(Program program) {
  switch (program) {
    case Program::kBoundedbuffer:
      return "boundedbuffer";
    case Program::kReadersWriters:
      return "readerswriters";
    case Program::kSinglelane:
      break;
  }
  return "singlelane";
}

namespace {

// Messages that `threads` threads with `quota` each move; a negative quota
// moves none.
long long totalMessages(int threads, int quota) {
  return static_cast<long long>(threads) * (quota > 0 ? quota : 0);
}

// Why boundedbuffer refuses these counts (the run could not finish), or "".
std::string boundedbufferRefusal(const std::vector<int>& c) {
  const long long deposited = totalMessages(c[0], c[4]);
  const long long withdrawn = totalMessages(c[1], c[3]);
  const long long slots = c[2] > 0 ? c[2] : 0;
  // The totals fit a long: at most 20 threads times a 32-bit quota.
  if (withdrawn > deposited)
    return counted(static_cast<long>(withdrawn), "message") + " to withdraw for " +
           num(static_cast<long>(deposited)) + " deposited";
  if (deposited > 0 && slots == 0)
    return counted(static_cast<long>(deposited), "message") + " to deposit and no slot";
  if (deposited > withdrawn + slots)
    return counted(static_cast<long>(deposited), "message") + " to deposit for " +
           num(static_cast<long>(withdrawn)) + " withdrawn and " +
           counted(static_cast<long>(slots), "slot");
  return "";
}

}  // namespace

std::string readCounts(Program program, const std::vector<std::string>& texts, Settings& settings) {
  // The maxima of the program's own command line; a negative thread count
  // starts no thread.
  std::vector<int> maxima;
  std::vector<bool> threads;
  switch (program) {
    case Program::kBoundedbuffer:
      maxima = {20, 20, 20, INT_MAX, INT_MAX};
      threads = {true, true, false, false, false};
      break;
    case Program::kReadersWriters:
      maxima = {10, 10};
      threads = {true, true};
      break;
    case Program::kSinglelane:
      maxima = {20, 20, 30};
      threads = {true, true, false};
      break;
  }
  if (texts.size() != maxima.size())
    return std::string("--counts takes ") + std::to_string(maxima.size()) + " counts for " +
           programName(program);
  settings.counts.clear();
  settings.countTexts = texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    int value = lireCompte(texts[i].c_str(), maxima[i]);
    if (threads[i] && value < 0) value = 0;
    settings.counts.push_back(value);
  }
  if (program == Program::kBoundedbuffer) {
    const std::string why = boundedbufferRefusal(settings.counts);
    if (!why.empty()) return "counts that boundedbuffer refuses: " + why;
  }
  return "";
}

bool Checker::fail(long at, std::string what) {
  if (failure_.empty()) {
    failureLine_ = at;
    failure_ = std::move(what);
  }
  return false;
}

std::unique_ptr<Checker> makeChecker(Program program, const Settings& settings,
                                     Timeline* timeline) {
  switch (program) {
    case Program::kBoundedbuffer:
      return makeBoundedbufferChecker(settings, timeline);
    case Program::kReadersWriters:
      return makeReadersWritersChecker(settings, timeline);
    case Program::kSinglelane:
      break;
  }
  return makeSinglelaneChecker(settings, timeline);
}

namespace {

std::string diagnostic(const Checker& checker, std::string_view name) {
  // A trace with no line at all: the first line is the one missing.
  if (checker.failureLine() == 0)
    return std::string(name) + ":1: the trace is empty: " + checker.failure();
  return std::string(name) + ":" + std::to_string(checker.failureLine()) + ": " + checker.failure();
}

// Feeds the whole lines of [begin, end) to the checker; returns where the
// unfinished last line starts, or null after a violation.
const char* feedLines(Checker& checker, const char* begin, const char* end) {
  while (begin < end) {
    const char* newline =
        static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (newline == nullptr) return begin;
    if (!checker.take(std::string_view(begin, static_cast<std::size_t>(newline - begin))))
      return nullptr;
    begin = newline + 1;
  }
  return begin;
}

// The end of the trace, after `rest` bytes of an unfinished line.
std::string finishTrace(Checker& checker, std::string_view rest, std::string_view name) {
  if (!rest.empty()) {
    // A line cut short: no line of the program ends without its line end.
    return std::string(name) + ":" + std::to_string(checker.lines() + 1) +
           ": last line cut short (no line end): " + quoted(rest);
  }
  if (!checker.finish()) return diagnostic(checker, name);
  return "";
}

}  // namespace

std::string checkText(Checker& checker, std::string_view text, std::string_view name) {
  const char* rest = feedLines(checker, text.data(), text.data() + text.size());
  if (rest == nullptr) return diagnostic(checker, name);
  return finishTrace(
      checker, std::string_view(rest, static_cast<std::size_t>(text.data() + text.size() - rest)),
      name);
}

std::string checkStream(Checker& checker, int fd, std::string_view name, std::string& readError) {
  std::vector<char> buffer(1 << 20);
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  for (;;) {
    if (kept == buffer.size()) {
      // A very long line. No program prints one this long (a reading shows
      // the shared file, which grows by a few dozen bytes a run), and an
      // endless one must not take all memory.
      if (buffer.size() >= kLongestLine)
        return std::string(name) + ":" + std::to_string(checker.lines() + 1) +
               ": a line longer than " + std::to_string(kLongestLine >> 20) +
               " MiB, which no program prints: " + quoted(std::string_view(buffer.data(), kept));
      buffer.resize(buffer.size() * 2);
    }
    const ssize_t got = read(fd, buffer.data() + kept, buffer.size() - kept);
    if (got < 0) {
      if (errno == EINTR) continue;
      readError = std::strerror(errno);
      return "";
    }
    if (got == 0) break;
    const char* end = buffer.data() + kept + got;
    const char* rest = feedLines(checker, buffer.data(), end);
    if (rest == nullptr) return diagnostic(checker, name);
    kept = static_cast<std::size_t>(end - rest);
    std::memmove(buffer.data(), rest, kept);
  }
  return finishTrace(checker, std::string_view(buffer.data(), kept), name);
}

std::string check(Program program, std::string_view text, const Settings& settings) {
  return checkText(*makeChecker(program, settings), text);
}

bool matches(std::string_view text, std::string_view pattern, long* values) {
  while (!pattern.empty()) {
    if (pattern.size() >= 2 && pattern[0] == '%') {
      const char kind = pattern[1];
      pattern.remove_prefix(2);
      if (kind == 'd') {
        long value = 0;
        if (!readInt(text, value)) return false;
        if (values != nullptr) *values++ = value;
        continue;
      }
      if (kind == 'c') {
        if (text.empty()) return false;
        if (values != nullptr) *values++ = static_cast<unsigned char>(text[0]);
        text.remove_prefix(1);
        continue;
      }
      if (kind == 'l') {
        // Digits of a number of any width, such as a 64-bit total.
        std::size_t digits = text.starts_with('-') ? 1 : 0;
        const std::size_t first = digits;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        if (digits == first) return false;
        text.remove_prefix(digits);
        continue;
      }
      // %s: any text. When only a literal follows, the text must end with it,
      // found in one pass, so that a long foreign line costs no more than its
      // length; otherwise the shortest text after which the rest matches.
      if (pattern.find('%') == std::string_view::npos) return text.ends_with(pattern);
      for (std::size_t skip = 0; skip <= text.size(); ++skip)
        if (matches(text.substr(skip), pattern, values)) return true;
      return false;
    }
    if (text.empty() || text[0] != pattern[0]) return false;
    text.remove_prefix(1);
    pattern.remove_prefix(1);
  }
  return text.empty();
}

bool isReport(std::string_view text, std::initializer_list<std::string_view> contexts,
              std::string_view* context) {
  for (std::string_view c : contexts) {
    std::string_view rest = text;
    if (eat(rest, c) && matches(rest, ": %d soit %s ")) {
      if (context != nullptr) *context = c;
      return true;
    }
  }
  return false;
}

std::string runTitle(Program program, const Settings& settings) {
  std::string title = programName(program);
  if (settings.counts.empty()) return title + " (counts not given)";
  for (const std::string& t : settings.countTexts) title += " " + t;
  return title;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kMost = 48;
  std::string q = "\"";
  for (char ch : text.substr(0, kMost)) {
    if (ch == '\t') {
      q += "\\t";
    } else if (static_cast<unsigned char>(ch) < ' ' || static_cast<unsigned char>(ch) >= 0x7f) {
      q += '?';
    } else {
      q += ch;
    }
  }
  return q + (text.size() > kMost ? "...\"" : "\"");
}

}  // namespace synctrace
