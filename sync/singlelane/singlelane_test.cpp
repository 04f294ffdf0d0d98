// The singlelane program run as a child: exact outputs of the runs whose
// output is fixed, and, for the others, the invariants that every trace must
// keep whatever the interleaving of the vehicles.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fault_injection.h"
#include "run_program.h"
#include "sanitizers.h"

namespace {

using testsupport::command;
using testsupport::describe;
using testsupport::run_program;

// A bound on a run that takes milliseconds, so that a hang fails quickly.
constexpr std::chrono::seconds kRunLimit{20};

const char kClosingLines[] = "\nFin de l'execution du main \n";

// ---------------------------------------------------------------------------
// Trace lines.

enum class Kind {
  kDoubleLane,  // "Vehicule <id>, de sens <d> passe pour la <p> fois sur la voie double"
  kIn,          // "   Vehicule <id>, de sens <d> rentre sur la VU"
  kSection,     // "Vehicule <id>, de sens <d> passe pour la <p> fois sur la VU"
  kOut,         // "   Vehicule <id>, de sens <d> est sorti de la VU"
  kDone,        // "   Vehicule <id>, de sens <d> termine"
  kCount,       // "<n> : nbVoit "
  kCountIn,     // "<n> : nbVoit dem "
  kCountOut,    // "<n> : nbVoit lib "
  kEmptied,     // "<n> : nbVoit liblib "
  kDirections,  // "<a> <b> : sens, monSens "
  kBlank,
  kClosing,  // "Fin de l'execution du main "
};

struct Line {
  Kind kind;
  unsigned long id = 0;  // the vehicle lines' thread identifier
  long a = 0, b = 0;     // direction and passage, or the monitor line's numbers
};

// An exact reader over one line: literals and decimal numbers, nothing
// skipped, so that a line with any stray or missing character is rejected.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool lit(std::string_view text) {
    if (s_.substr(0, text.size()) != text) return false;
    s_.remove_prefix(text.size());
    return true;
  }
  bool num(long& out) {
    size_t i = s_.substr(0, 1) == "-" ? 1 : 0;
    const size_t first = i;
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') i++;
    if (i == first || i - first > 18) return false;
    out = std::stol(std::string(s_.substr(0, i)));
    s_.remove_prefix(i);
    return true;
  }
  bool id(unsigned long& out) {
    long v = 0;
    if (s_.substr(0, 1) == "-" || !num(v)) return false;
    out = static_cast<unsigned long>(v);
    return true;
  }
  bool end() const { return s_.empty(); }

 private:
  std::string_view s_;
};

// The ending of a line that tells its kind, after a common beginning.
struct Tail {
  const char* text;
  Kind kind;
};

// Whether the rest of r is exactly one of the tails; sets line.kind if so.
template <size_t N>
bool matchTail(const Reader& r, const Tail (&tails)[N], Line& line) {
  for (const Tail& t : tails) {
    Reader rest = r;
    if (rest.lit(t.text) && rest.end()) {
      line.kind = t.kind;
      return true;
    }
  }
  return false;
}

bool parseVehicle(std::string_view text, Line& line) {
  const bool indented = text.substr(0, 3) == "   ";
  Reader r(indented ? text.substr(3) : text);
  if (!r.lit("Vehicule ") || !r.id(line.id) || !r.lit(", de sens ") || !r.num(line.a)) return false;
  if (indented) {
    static const Tail kTails[] = {
        {" rentre sur la VU", Kind::kIn},
        {" est sorti de la VU", Kind::kOut},
        {" termine", Kind::kDone},
    };
    return matchTail(r, kTails, line);
  }
  if (!r.lit(" passe pour la ") || !r.num(line.b) || !r.lit(" fois sur la ")) return false;
  if (Reader rest = r; rest.lit("voie double") && rest.end()) {
    line.kind = Kind::kDoubleLane;
    return true;
  }
  line.kind = Kind::kSection;
  return r.lit("VU") && r.end();
}

bool parseMonitor(std::string_view text, Line& line) {
  Reader r(text);
  if (!r.num(line.a)) return false;
  if (Reader rest = r;
      rest.lit(" ") && rest.num(line.b) && rest.lit(" : sens, monSens ") && rest.end()) {
    line.kind = Kind::kDirections;
    return true;
  }
  static const Tail kTails[] = {
      {" : nbVoit ", Kind::kCount},
      {" : nbVoit dem ", Kind::kCountIn},
      {" : nbVoit lib ", Kind::kCountOut},
      {" : nbVoit liblib ", Kind::kEmptied},
  };
  return matchTail(r, kTails, line);
}

bool parseLine(std::string_view text, Line& line) {
  line = Line{};
  if (text.empty()) {
    line.kind = Kind::kBlank;
    return true;
  }
  if (text == "Fin de l'execution du main ") {
    line.kind = Kind::kClosing;
    return true;
  }
  return parseVehicle(text, line) || parseMonitor(text, line);
}

// ---------------------------------------------------------------------------
// The invariants of a trace.

struct Expected {
  int vehicles[2];  // vehicles started, per direction
  int passages;     // passages made by each
  bool closing;     // whether the closing line ends the trace
};

// Checks a whole standard output; returns what is wrong with it (nothing for
// a sound trace), a few problems at most.
class TraceChecker {
 public:
  explicit TraceChecker(const Expected& e) : expected_(e) {}

  std::vector<std::string> check(const std::string& out) {
    if (!out.empty() && out.back() != '\n') problem("the output does not end with a newline");
    std::vector<std::string> texts;
    std::istringstream in(out);
    for (std::string text; std::getline(in, text);) texts.push_back(text);
    const size_t body = expected_.closing && texts.size() >= 2 ? texts.size() - 2 : texts.size();
    if (expected_.closing &&
        (texts.size() < 2 || texts[body] != "" || texts[body + 1] != "Fin de l'execution du main "))
      problem("the trace does not end with the closing line");
    for (size_t n = 0; n < body && problems_.size() < kMaxProblems; n++) {
      lineNo_ = n + 1;
      Line line;
      if (!parseLine(texts[n], line)) {
        problem("unexpected line \"" + texts[n] + "\"");
        continue;
      }
      if (line.kind == Kind::kBlank || line.kind == Kind::kClosing)
        problem("closing line before the end");
      else if (line.kind >= Kind::kCount)
        monitorLine(line);
      else
        vehicleLine(line);
    }
    lineNo_ = 0;
    finish();
    return problems_;
  }

 private:
  static constexpr size_t kMaxProblems = 8;

  // Where the current monitor call stands: its lines are printed under the
  // monitor's lock, so they are consecutive among the monitor's lines.
  enum class Step { kIdle, kCounted, kEntered, kLeft, kLeftEmpty, kEmptied };

  struct Vehicle {
    int direction = -1;
    int passage = 0;
    Kind next = Kind::kDoubleLane;
  };

  void problem(const std::string& what) {
    if (problems_.size() >= kMaxProblems) return;
    problems_.push_back(lineNo_ > 0 ? "line " + std::to_string(lineNo_) + ": " + what : what);
  }

  // Replays the monitor's state changes as its own lines show them.
  void monitorLine(const Line& l) {
    const bool directions = l.kind == Kind::kDirections;
    switch (step_) {
      case Step::kIdle:
        if (l.kind == Kind::kCount) {
          if (l.a != nbVoit_)
            problem("admission sees count " + std::to_string(l.a) + " while " +
                    std::to_string(nbVoit_) + " are on the section");
          step_ = Step::kCounted;
        } else if (l.kind == Kind::kCountOut) {
          if (l.a != nbVoit_ - 1 || l.a < 0)
            problem("release leaves count " + std::to_string(l.a) + " after " +
                    std::to_string(nbVoit_));
          nbVoit_ = static_cast<int>(l.a);
          step_ = Step::kLeft;
        } else {
          problem("monitor line out of place");
        }
        return;
      case Step::kCounted:
        if (l.kind != Kind::kCountIn) return problem("admission without its new count");
        if (l.a != nbVoit_ + 1)
          problem("admission count goes from " + std::to_string(nbVoit_) + " to " +
                  std::to_string(l.a));
        claim_ = nbVoit_ == 0;
        nbVoit_++;
        step_ = Step::kEntered;
        return;
      case Step::kEntered:
        if (!directions) return problem("admission without its directions line");
        if (claim_) sens_ = static_cast<int>(l.b);
        if (l.b != sens_ || l.a != sens_)
          problem("admission of direction " + std::to_string(l.b) + " while direction " +
                  std::to_string(sens_) + " holds the section");
        if (l.b == 0 || l.b == 1) admissions_[l.b]++;
        step_ = Step::kIdle;
        checkInside();
        return;
      case Step::kLeft:
        if (!directions) return problem("release without its directions line");
        if (l.a != sens_ || l.b != sens_)
          problem("release of direction " + std::to_string(l.b) + " while direction " +
                  std::to_string(sens_) + " holds the section");
        if (l.b == 0 || l.b == 1) releases_[l.b]++;
        leaver_ = l.b;
        step_ = nbVoit_ == 0 ? Step::kLeftEmpty : Step::kIdle;
        checkInside();
        return;
      case Step::kLeftEmpty:
        if (l.kind != Kind::kEmptied || l.a != 0)
          return problem("last release without \"0 : nbVoit liblib \"");
        step_ = Step::kEmptied;
        return;
      case Step::kEmptied:
        if (!directions || l.b != leaver_ || l.a != 1 - leaver_)
          problem("last release does not name the other direction as the one woken");
        step_ = Step::kIdle;
        return;
    }
  }

  // A vehicle between its "rentre" line and its single-lane line is still
  // counted by the monitor, and of the direction holding the section.
  void checkInside() {
    if (inside_[0] + inside_[1] > nbVoit_)
      problem(std::to_string(inside_[0] + inside_[1]) + " vehicles on the section, count " +
              std::to_string(nbVoit_));
    if (inside_[1 - sens_] > 0)
      problem("a vehicle of direction " + std::to_string(1 - sens_) +
              " on the section held by direction " + std::to_string(sens_));
  }

  void vehicleLine(const Line& l) {
    Vehicle& v = vehicles_[l.id];
    if (v.direction < 0) {
      if (l.a != 0 && l.a != 1) return problem("direction " + std::to_string(l.a));
      v.direction = static_cast<int>(l.a);
      v.next = expected_.passages > 0 ? Kind::kDoubleLane : Kind::kDone;
    }
    const std::string who = "vehicle " + std::to_string(l.id);
    if (l.a != v.direction) return problem(who + " changes direction");
    if (l.kind != v.next) return problem(who + ": line out of order");
    if ((l.kind == Kind::kDoubleLane || l.kind == Kind::kSection) && l.b != v.passage)
      problem(who + ": passage " + std::to_string(l.b) + " instead of " +
              std::to_string(v.passage));
    switch (l.kind) {
      case Kind::kDoubleLane:
        v.next = Kind::kIn;
        break;
      case Kind::kIn:
        inside_[v.direction]++;
        checkInside();
        v.next = Kind::kSection;
        break;
      case Kind::kSection:
        inside_[v.direction]--;
        v.next = Kind::kOut;
        break;
      case Kind::kOut:
        v.passage++;
        v.next = v.passage < expected_.passages ? Kind::kDoubleLane : Kind::kDone;
        break;
      default:  // kDone: nothing may follow
        v.next = Kind::kBlank;
        break;
    }
  }

  void finish() {
    if (step_ != Step::kIdle) problem("the trace ends inside a monitor call");
    if (nbVoit_ != 0) problem("the trace ends with " + std::to_string(nbVoit_) + " on the section");
    int started[2] = {0, 0};
    for (const auto& [id, v] : vehicles_) {
      started[v.direction]++;
      if (v.next != Kind::kBlank)
        problem("vehicle " + std::to_string(id) + " did not finish: " + std::to_string(v.passage) +
                " passages");
    }
    const int passages = expected_.passages > 0 ? expected_.passages : 0;
    for (int d = 0; d < 2; d++) {
      const std::string dir = "direction " + std::to_string(d) + ": ";
      if (started[d] != expected_.vehicles[d])
        problem(dir + std::to_string(started[d]) + " vehicles instead of " +
                std::to_string(expected_.vehicles[d]));
      if (admissions_[d] != expected_.vehicles[d] * passages || releases_[d] != admissions_[d])
        problem(dir + std::to_string(admissions_[d]) + " admissions and " +
                std::to_string(releases_[d]) + " releases for " +
                std::to_string(expected_.vehicles[d] * passages) + " passages");
    }
  }

  Expected expected_;
  std::vector<std::string> problems_;
  size_t lineNo_ = 0;
  Step step_ = Step::kIdle;
  int nbVoit_ = 0, sens_ = 0;
  bool claim_ = false;
  long leaver_ = 0;
  int inside_[2] = {0, 0};
  int admissions_[2] = {0, 0}, releases_[2] = {0, 0};
  std::map<unsigned long, Vehicle> vehicles_;
};

std::string joined(const std::vector<std::string>& problems) {
  std::string s;
  for (const auto& p : problems) s += "\n  " + p;
  return s;
}

testsupport::RunOptions singlelane(const std::vector<std::string>& args) {
  auto opts = command(SINGLELANE_BIN, args);
  opts.timeout = kRunLimit;
  return opts;
}

// A run of the program with sound output: status 0, nothing on standard
// error, and a trace that keeps every invariant. A run that does not end
// with status 0 is a fatal failure.
void expectSoundRun(const std::vector<std::string>& args, const Expected& e) {
  const auto r = run_program(singlelane(args));
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  const auto problems = TraceChecker(e).check(r.out);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

// ---------------------------------------------------------------------------
// The checker itself must see the faults it is there for.

TEST(TraceChecker, FindsTheFaultsOfATrace) {
  const char kSound[] =
      "Vehicule 7, de sens 0 passe pour la 0 fois sur la voie double\n"
      "0 : nbVoit \n1 : nbVoit dem \n0 0 : sens, monSens \n"
      "   Vehicule 7, de sens 0 rentre sur la VU\n"
      "Vehicule 7, de sens 0 passe pour la 0 fois sur la VU\n"
      "0 : nbVoit lib \n0 0 : sens, monSens \n0 : nbVoit liblib \n1 0 : sens, monSens \n"
      "   Vehicule 7, de sens 0 est sorti de la VU\n"
      "   Vehicule 7, de sens 0 termine\n";
  const char kOneVehicleIn[] =
      "Vehicule 7, de sens 0 passe pour la 0 fois sur la voie double\n"
      "0 : nbVoit \n1 : nbVoit dem \n0 0 : sens, monSens \n"
      "   Vehicule 7, de sens 0 rentre sur la VU\n";
  const struct {
    const char* name;
    std::string out;
    Expected expected;
    const char* problem;  // a part of the expected report; empty for none
  } kCases[] = {
      {"sound", kSound, {{1, 0}, 1, false}, ""},
      {"sound with closing line", std::string(kSound) + kClosingLines, {{1, 0}, 1, true}, ""},
      {"closing line missing", kSound, {{1, 0}, 1, true}, "closing line"},
      {"two directions",
       "0 : nbVoit \n1 : nbVoit dem \n0 0 : sens, monSens \n"
       "1 : nbVoit \n2 : nbVoit dem \n0 1 : sens, monSens \n",
       {{0, 0}, 0, false},
       "admission of direction 1 while direction 0 holds"},
      {"count skipped",
       "0 : nbVoit \n2 : nbVoit dem \n0 0 : sens, monSens \n",
       {{0, 0}, 0, false},
       "count goes from 0 to 2"},
      {"last release without its hand-over",
       "0 : nbVoit \n1 : nbVoit dem \n1 1 : sens, monSens \n"
       "0 : nbVoit lib \n1 1 : sens, monSens \n0 : nbVoit \n",
       {{0, 0}, 0, false},
       "liblib"},
      {"hand-over to the wrong direction",
       "0 : nbVoit \n1 : nbVoit dem \n1 1 : sens, monSens \n"
       "0 : nbVoit lib \n1 1 : sens, monSens \n0 : nbVoit liblib \n1 1 : sens, monSens \n",
       {{0, 0}, 0, false},
       "other direction"},
      {"vehicle in while the monitor shows the section empty",
       "Vehicule 7, de sens 0 passe pour la 0 fois sur la voie double\n"
       "   Vehicule 7, de sens 0 rentre sur la VU\n",
       {{1, 0}, 1, false},
       "count 0"},
      {"vehicle of the other direction on the section",
       std::string(kOneVehicleIn) +
           "Vehicule 8, de sens 1 passe pour la 0 fois sur la voie double\n"
           "   Vehicule 8, de sens 1 rentre sur la VU\n",
       {{1, 1}, 1, false},
       "direction 1 on the section held by direction 0"},
      {"vehicle lines out of order",
       "Vehicule 7, de sens 0 passe pour la 0 fois sur la VU\n",
       {{1, 0}, 1, false},
       "out of order"},
      {"too few passages", kSound, {{1, 0}, 2, false}, "did not finish"},
      {"vehicle missing", kSound, {{1, 1}, 1, false}, "direction 1: 0 vehicles"},
      {"lines run together", "0 : nbVoit 1 : nbVoit dem \n", {{0, 0}, 0, false}, "unexpected line"},
      {"stray blank",
       "Vehicule 7, de sens 0 passe pour la 0 fois sur la voie double \n",
       {{0, 0}, 0, false},
       "unexpected line"},
  };
  for (const auto& c : kCases) {
    const auto problems = TraceChecker(c.expected).check(c.out);
    if (std::string(c.problem).empty()) {
      EXPECT_TRUE(problems.empty()) << c.name << joined(problems);
    } else {
      EXPECT_NE(joined(problems).find(c.problem), std::string::npos)
          << c.name << ": expected a report with \"" << c.problem << "\", got" << joined(problems);
    }
  }
}

// ---------------------------------------------------------------------------
// The program.

TEST(Singlelane, WrongArgumentCountPrintsTheUsageLine) {
  const std::vector<std::string> kCases[] = {{}, {"2", "2"}, {"1", "2", "3", "4"}};
  for (const auto& args : kCases) {
    auto opts = singlelane(args);
    opts.argv0 = "./singlelane";
    const auto r = run_program(opts);
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.out,
              "Usage : ./singlelane <Nb vehicules sens O> <Nb vehicules sens 1> <Nb passages sur "
              "VU>>\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Singlelane, NoVehicleOrNoPassageGivesAFixedOutput) {
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } kCases[] = {
      {{"0", "0", "5"}, kClosingLines},
      {{"-4", "abc", "5"}, kClosingLines},
  };
  for (const auto& c : kCases) {
    const auto r = run_program(singlelane(c.args));
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Singlelane, ZeroPassagesLeavesOnlyTheClosingLines) {
  const auto r = run_program(singlelane({"2", "2", "0"}));
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  ASSERT_GE(r.out.size(), sizeof kClosingLines - 1);
  const size_t body = r.out.size() - (sizeof kClosingLines - 1);
  EXPECT_EQ(r.out.substr(body), kClosingLines);
  std::map<unsigned long, int> directions;
  std::istringstream in(r.out.substr(0, body));
  for (std::string text; std::getline(in, text);) {
    Line line;
    ASSERT_TRUE(parseLine(text, line)) << text;
    EXPECT_EQ(line.kind, Kind::kDone) << text;
    EXPECT_TRUE(directions.emplace(line.id, static_cast<int>(line.a)).second)
        << "vehicle " << line.id << " ends twice";
  }
  std::map<int, int> perDirection;
  for (const auto& [id, d] : directions) perDirection[d]++;
  EXPECT_EQ(perDirection, (std::map<int, int>{{0, 2}, {1, 2}}));
}

TEST(Singlelane, CountsAreClampedAndReadLikeAtoi) {
  const struct {
    std::vector<std::string> args;
    Expected expected;
  } kCases[] = {
      {{"25", "3", "40"}, {{20, 3}, 30, true}}, {{"20", "20", "30"}, {{20, 20}, 30, true}},
      {{"abc", "2", "3"}, {{0, 2}, 3, true}},   {{"3x", "-1", "2"}, {{3, 0}, 2, true}},
      {{"1", "1", "-5"}, {{1, 1}, 0, true}},    {{"99999999999", "1", "1"}, {{20, 1}, 1, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    expectSoundRun(c.args, c.expected);
    if (HasFatalFailure()) break;  // a hung run: the next ones would hang as well
  }
}

TEST(Singlelane, RandomRunsKeepTheInvariants) {
  const unsigned seed = std::random_device{}();
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> vehicles(0, 20), passages(0, 30);
  for (int run = 0; run < 6; run++) {
    const int n0 = vehicles(gen), n1 = vehicles(gen), p = passages(gen);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + std::to_string(n0) + " " +
                 std::to_string(n1) + " " + std::to_string(p));
    expectSoundRun({std::to_string(n0), std::to_string(n1), std::to_string(p)},
                   {{n0, n1}, p, true});
    if (HasFatalFailure()) break;
  }
}

using testsupport::kThreadSanitizer;

TEST(Singlelane, FailedCreationEndsOnlyTheMainThread) {
  const struct {
    std::vector<std::string> args;
    int failing;        // which pthread_create fails, from 1
    Expected expected;  // the vehicles started before it
  } kCases[] = {
      {{"2", "1", "3"}, 2, {{1, 0}, 3, false}},
      {{"2", "2", "4"}, 3, {{2, 0}, 4, false}},
      {{"1", "1", "2"}, 1, {{0, 0}, 2, false}},
  };
  for (const auto& c : kCases) {
    if (kThreadSanitizer && c.expected.vehicles[0] + c.expected.vehicles[1] > 0) continue;
    SCOPED_TRACE("creation " + std::to_string(c.failing) + " of " + c.args[0] + " " + c.args[1] +
                 " " + c.args[2]);
    auto opts = singlelane(c.args);
    testsupport::inject_create_failure(opts, c.failing, 11);
    const auto r = run_program(opts);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err, "Creation threads vehicules: 11 soit Resource temporarily unavailable \n");
    const auto problems = TraceChecker(c.expected).check(r.out);
    EXPECT_TRUE(problems.empty()) << joined(problems);
  }
}

// A failed join ends the main thread: every vehicle still makes all its
// passages, and the closing line is not printed.
TEST(Singlelane, FailedJoinEndsOnlyTheMainThread) {
  if (kThreadSanitizer) GTEST_SKIP() << "the process could not end under ThreadSanitizer";
  for (int failing : {1, 3}) {
    SCOPED_TRACE("join " + std::to_string(failing) + " failing");
    auto opts = singlelane({"2", "2", "3"});
    testsupport::inject_join_failure(opts, failing, 22);
    const auto r = run_program(opts);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err, "Join threads vehicules: 22 soit Invalid argument \n");
    const auto problems = TraceChecker({{2, 2}, 3, false}).check(r.out);
    EXPECT_TRUE(problems.empty()) << joined(problems);
  }
}

}  // namespace
