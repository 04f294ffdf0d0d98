// The checkers on traces built by hand: sound ones pass, with and without
// the counts, and each broken one is caught at the line that breaks it.
#include "trace_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checkers.h"
#include "line_text.h"
#include "timeline.h"
#include "trace_lines.h"

namespace {

using synctrace::Program;
using synctrace::Settings;

std::string deposit(int prod, int i) { return testsupport::depositLine(prod, i); }

std::string withdrawal(int cons, int prod, int i) {
  return testsupport::withdrawalLine(cons, prod, i);
}

// One passage of a vehicle alone on the section, from its double lane to its
// "est sorti" line; the section is empty before and after.
std::vector<std::string> passage(const std::string& id, int d, int p) {
  const std::string v = "Vehicule " + id + ", de sens " + std::to_string(d);
  const std::string dir = std::to_string(d);
  return {v + " passe pour la " + std::to_string(p) + " fois sur la voie double",
          "0 : nbVoit ",
          "1 : nbVoit dem ",
          dir + " " + dir + " : sens, monSens ",
          "   " + v + " rentre sur la VU",
          v + " passe pour la " + std::to_string(p) + " fois sur la VU",
          "0 : nbVoit lib ",
          dir + " " + dir + " : sens, monSens ",
          "0 : nbVoit liblib ",
          std::to_string(1 - d) + " " + dir + " : sens, monSens ",
          "   " + v + " est sorti de la VU"};
}

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

// singlelane 1 1 2: vehicle 7 of direction 0, then vehicle 8 of direction 1,
// each alone on the section.
std::vector<std::string> singlelaneRun() {
  std::vector<std::string> t;
  for (const auto& [id, d] : {std::pair<std::string, int>{"7", 0}, {"8", 1}}) {
    for (int p = 0; p < 2; ++p) append(t, passage(id, d, p));
    t.push_back("   Vehicule " + id + ", de sens " + std::to_string(d) + " termine");
  }
  append(t, {"", "Fin de l'execution du main "});
  return t;
}

// readerswriters 2 1 over a file holding "XY": reader 0's first text runs
// into reader 1's admission line, the writer writes, then each reader reads
// four more times.
std::vector<std::string> readersWritersRun() {
  std::vector<std::string> t = {" nbRedacteurAtt :0 ",
                                "Lecteur 0: Lecture de :",
                                "XY nbRedacteurAtt :0 ",
                                "Lecteur 1: Lecture de :",
                                "",
                                "XY"};
  for (int i = 0; i < 6; ++i) t.push_back("Redacteur 0: Ecriture de A ");
  t.push_back("Redacteur 0, j'ai fini mon execution ");
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 4; ++i)
      append(t, {" nbRedacteurAtt :0 ",
                 "Lecteur " + std::to_string(r) + ": Lecture de :", "XYAAAAAA"});
  append(t, {"Lecteur 0, j'ai fini mon execution ", "Lecteur 1, j'ai fini mon execution ", "",
             "Fin de l'execution du main "});
  return t;
}

// readerswriters 1 0 over an empty file.
std::vector<std::string> emptyFileRun() {
  std::vector<std::string> t;
  for (int i = 0; i < 5; ++i) append(t, {" nbRedacteurAtt :0 ", "Lecteur 0: Lecture de :", ""});
  append(t, {"Lecteur 0, j'ai fini mon execution ", "", "Fin de l'execution du main "});
  return t;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

Settings counts(Program program, const std::vector<std::string>& texts) {
  Settings s;
  EXPECT_EQ(synctrace::readCounts(program, texts, s), "");
  return s;
}

// An edit of a sound trace that breaks it once.
struct Edit {
  enum Kind { kNone, kReplace, kInsert, kDelete, kSwap, kKeep };
  Edit(Kind k = kNone, int at = 0, std::string t = {}) : kind(k), line(at), text(std::move(t)) {}
  Kind kind;
  int line;  // 1-based; kKeep keeps the first `line` lines
  std::string text;
};

std::vector<std::string> edited(std::vector<std::string> t, const Edit& e) {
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
      t.erase(at);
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

TEST(TraceCheck, SoundTracesPassWithAndWithoutCounts) {
  const std::vector<std::string> bb = {deposit(0, 0), deposit(1, 0),       withdrawal(0, 0, 0),
                                       deposit(0, 1), withdrawal(1, 1, 0), withdrawal(0, 0, 1),
                                       deposit(1, 1), withdrawal(1, 1, 1)};
  const struct {
    const char* name;
    Program program;
    std::vector<std::string> lines;
    std::vector<std::string> counts;
    const char* summary;  // a part of the summary
  } kCases[] = {
      {"boundedbuffer",
       Program::kBoundedbuffer,
       bb,
       {"2", "2", "3", "2", "2"},
       "at most 2 messages at once of 3 slots"},
      {"boundedbuffer, counts clamped",
       Program::kBoundedbuffer,
       bb,
       {"2", "2", "30", "2", "2"},
       "of 20 slots"},
      {"boundedbuffer, messages left in the ring",
       Program::kBoundedbuffer,
       {deposit(0, 0), deposit(0, 1), deposit(0, 2)},
       {"1", "0", "5", "0", "3"},
       "3 left in the ring"},
      {"singlelane, cut before the closing line's text",
       Program::kSinglelane,
       {"   Vehicule 5, de sens 1 termine", ""},
       {},
       "1 vehicle, 0 passages"},
      {"readerswriters, cut before the closing line's text",
       Program::kReadersWriters,
       {"Redacteur 0: Ecriture de A ", ""},
       {},
       "1 write by 1 writer"},
      {"boundedbuffer, cut short",
       Program::kBoundedbuffer,
       {deposit(0, 0), deposit(0, 1), withdrawal(0, 0, 0)},
       {},
       "1 left in the ring"},
      {"singlelane",
       Program::kSinglelane,
       singlelaneRun(),
       {"1", "1", "2"},
       "changed direction 1 time; at most 1 vehicle on it"},
      {"singlelane, no passage",
       Program::kSinglelane,
       {"   Vehicule 5, de sens 1 termine", "", "Fin de l'execution du main "},
       {"0", "1", "0"},
       "1 vehicle, 0 passages"},
      {"readerswriters",
       Program::kReadersWriters,
       readersWritersRun(),
       {"2", "1"},
       "at most 2 readers reading at once; the file ends with 8 bytes"},
      {"readerswriters, empty file",
       Program::kReadersWriters,
       emptyFileRun(),
       {"1", "0"},
       "5 readings by 1 reader, 0 writes by 0 writers\nreadings: at most 1 reader reading at once"},
  };
  for (const auto& c : kCases) {
    for (bool withCounts : {false, true}) {
      if (withCounts && c.counts.empty()) continue;
      const Settings s = withCounts ? counts(c.program, c.counts) : Settings{};
      auto checker = synctrace::makeChecker(c.program, s);
      EXPECT_EQ(synctrace::checkText(*checker, joined(c.lines)), "")
          << c.name << (withCounts ? ", with counts" : "");
      if (withCounts || c.counts.empty()) {
        EXPECT_NE(checker->summary().find(c.summary), std::string::npos)
            << c.name << ": " << checker->summary();
      }
    }
  }
}

TEST(TraceCheck, EachBrokenTraceIsCaughtAtItsLine) {
  const std::vector<std::string> bb = {deposit(0, 0), deposit(0, 1),       withdrawal(0, 0, 0),
                                       deposit(0, 2), withdrawal(0, 0, 1), withdrawal(0, 0, 2)};
  const std::vector<std::string> bbCounts = {"1", "1", "2", "3", "3"};
  const std::vector<std::string> sl = singlelaneRun();
  const std::vector<std::string> rw = readersWritersRun();
  const struct {
    const char* name;
    Program program;
    std::vector<std::string> lines;
    Edit edit;
    std::vector<std::string> counts;  // none when empty
    long line;                        // where the violation is certain
    const char* what;                 // a part of the message
  } kCases[] = {
      // boundedbuffer
      {"two withdrawals swapped",
       Program::kBoundedbuffer,
       bb,
       {Edit::kSwap, 5},
       {},
       5,
       "withdraws message 2 of producer 0, but the oldest in the ring is message 1"},
      {"a producer's messages out of order",
       Program::kBoundedbuffer,
       bb,
       {Edit::kSwap, 1},
       {},
       1,
       "deposits its message 1, expected its message 0"},
      {"a deposit deleted",
       Program::kBoundedbuffer,
       bb,
       {Edit::kDelete, 2},
       {},
       3,
       "deposits its message 2, expected its message 1"},
      {"a withdrawal repeated",
       Program::kBoundedbuffer,
       bb,
       {Edit::kInsert, 4, withdrawal(0, 0, 0)},
       {},
       4,
       "the oldest in the ring is message 1"},
      {"withdrawn before its deposit",
       Program::kBoundedbuffer,
       bb,
       {Edit::kInsert, 1, withdrawal(0, 0, 0)},
       {},
       1,
       "from an empty ring"},
      {"a deposit into a full ring",
       Program::kBoundedbuffer,
       bb,
       {Edit::kSwap, 3},
       bbCounts,
       3,
       "deposit into a full ring (2 slots)"},
      {"a foreign line (one blank short)",
       Program::kBoundedbuffer,
       bb,
       {Edit::kReplace, 2,
        "\tProd 0 : Message a ete depose = [T0] bonjour num 1 de prod  0 (de 0)"},
       {},
       2,
       "not a line of boundedbuffer"},
      {"a message of the wrong type",
       Program::kBoundedbuffer,
       bb,
       {Edit::kReplace, 1,
        "\tProd 0 : Message a ete depose = [T1] bonjour num  0 de prod  0 (de 0)"},
       {},
       1,
       "type T1, not T0"},
      {"a producer deposits another's",
       Program::kBoundedbuffer,
       bb,
       {Edit::kReplace, 1,
        "\tProd 0 : Message a ete depose = [T0] bonjour num  0 de prod  2 (de 2)"},
       {},
       1,
       "deposits a message of producer 2"},
      {"no such consumer",
       Program::kBoundedbuffer,
       bb,
       {Edit::kReplace, 3, withdrawal(1, 0, 0)},
       bbCounts,
       3,
       "no consumer 1 (there are 1)"},
      {"beyond a producer's quota",
       Program::kBoundedbuffer,
       bb,
       {Edit::kInsert, 7, deposit(0, 3)},
       bbCounts,
       7,
       "more than its 3 messages"},
      {"cut short with the counts",
       Program::kBoundedbuffer,
       bb,
       {Edit::kKeep, 3},
       bbCounts,
       3,
       "producer 0 deposited 2 of its 3 messages"},
      {"a consumer short of its quota",
       Program::kBoundedbuffer,
       bb,
       {Edit::kKeep, 5},
       bbCounts,
       5,
       "consumer 0 withdrew 2 of its 3 messages"},
      {"an extra line after the usage line",
       Program::kBoundedbuffer,
       {"Usage: ./bb <Nb Prod <= 20> <Nb Conso <= 20> <Nb Cases <= 20> <nb Fois Conso defaults = "
        "2> < nb Fois Prod defaults = 2>"},
       {Edit::kInsert, 2, deposit(0, 0)},
       {},
       2,
       "after the program's last line"},
      // singlelane
      {"a vehicle admitted against the holder's direction",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 4, "0 1 : sens, monSens "},
       {},
       4,
       "admission of direction 1 (sens 0) while direction 0 holds the section"},
      {"a vehicle of the other direction joins",
       Program::kSinglelane,
       sl,
       {Edit::kInsert, 5, "1 : nbVoit \n2 : nbVoit dem \n0 1 : sens, monSens "},
       {},
       7,
       "admission of direction 1 (sens 0) while direction 0 holds"},
      {"a count that jumps",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 3, "2 : nbVoit dem "},
       {},
       3,
       "admission counts 2 after 0"},
      {"a release that leaves a wrong count",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 7, "1 : nbVoit lib "},
       {},
       7,
       "release counts 1 left, from 1"},
      {"a vehicle's line missing",
       Program::kSinglelane,
       sl,
       {Edit::kDelete, 5},
       {},
       5,
       "its drive on the section where its \"rentre\" line comes"},
      {"a vehicle on the section the monitor shows empty",
       Program::kSinglelane,
       sl,
       {Edit::kInsert, 2, "   Vehicule 7, de sens 0 rentre sur la VU"},
       {},
       2,
       "1 vehicle on the section while the monitor counts 0"},
      {"a passage number skipped",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 12, "Vehicule 7, de sens 0 passe pour la 2 fois sur la voie double"},
       {},
       12,
       "passage 2 where passage 1 comes"},
      {"a vehicle changes direction",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 11, "   Vehicule 7, de sens 1 est sorti de la VU"},
       {},
       11,
       "vehicle 7 of direction 0 shows direction 1"},
      {"the last release without its hand-over",
       Program::kSinglelane,
       sl,
       {Edit::kDelete, 9},
       {},
       9,
       "last release without its \"0 : nbVoit liblib \" line"},
      {"a hand-over to the wrong direction",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 10, "0 0 : sens, monSens "},
       {},
       10,
       "does not name the other direction"},
      {"lines run together",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 2, "0 : nbVoit 1 : nbVoit dem "},
       {},
       2,
       "not a line of singlelane"},
      {"a stray blank",
       Program::kSinglelane,
       sl,
       {Edit::kReplace, 1, "Vehicule 7, de sens 0 passe pour la 0 fois sur la voie double "},
       {},
       1,
       "not a line of singlelane"},
      {"a vehicle too many",
       Program::kSinglelane,
       sl,
       {Edit::kInsert, 1, "Vehicule 9, de sens 0 passe pour la 0 fois sur la voie double"},
       {"1", "1", "2"},
       2,
       "more than 1 vehicle of direction 0"},
      {"the closing line before a vehicle ends",
       Program::kSinglelane,
       sl,
       {Edit::kDelete, 46},
       {},
       47,
       "closing line while vehicle 8 of direction 1 did not end"},
      {"cut short with the counts",
       Program::kSinglelane,
       sl,
       {Edit::kKeep, 30},
       {"1", "1", "2"},
       30,
       "vehicle 8 of direction 1 did not end: 0 of 2 passages"},
      {"the closing line missing",
       Program::kSinglelane,
       sl,
       {Edit::kKeep, 46},
       {"1", "1", "2"},
       46,
       "without the closing line"},
      // readerswriters
      {"a reading that shows a letter never written",
       Program::kReadersWriters,
       rw,
       {Edit::kReplace, 16, "XYAAAAAB"},
       {},
       16,
       "a reading shows \"XYAAAAAB\""},
      {"a reading that shows too little",
       Program::kReadersWriters,
       rw,
       {Edit::kReplace, 16, "XYAAAAA"},
       {},
       16,
       "ends before it has shown the whole file"},
      {"a writer writing another's letter",
       Program::kReadersWriters,
       rw,
       {Edit::kReplace, 8, "Redacteur 0: Ecriture de B "},
       {},
       8,
       "writer 0 writes \"B\", not its own letter \"A\""},
      {"a reader admitted while a writer waits",
       Program::kReadersWriters,
       rw,
       {Edit::kReplace, 14, " nbRedacteurAtt :1 "},
       {},
       14,
       "while 1 writer waits"},
      {"a write inside a reading",
       Program::kReadersWriters,
       rw,
       {Edit::kInsert, 3, "Redacteur 0: Ecriture de A "},
       {},
       3,
       "writer 0 writes while 1 reading is open"},
      {"a seventh write",
       Program::kReadersWriters,
       rw,
       {Edit::kInsert, 13, "Redacteur 0: Ecriture de A "},
       {},
       13,
       "writes a seventh time"},
      {"a reader ending early",
       Program::kReadersWriters,
       rw,
       {Edit::kInsert, 14, "Lecteur 1, j'ai fini mon execution "},
       {},
       14,
       "reader 1 ends after 1 of its 5 readings"},
      {"a foreign line",
       Program::kReadersWriters,
       rw,
       {Edit::kInsert, 1, "Lecteur 0: Lecture de"},
       {},
       1,
       "not a line of readerswriters"},
      {"a reader beyond the counts",
       Program::kReadersWriters,
       rw,
       {Edit::kReplace, 2, "Lecteur 2: Lecture de :"},
       {"2", "1"},
       2,
       "no reader 2"},
      {"cut short with the counts",
       Program::kReadersWriters,
       rw,
       {Edit::kKeep, 16},
       {"2", "1"},
       16,
       "reader 0 made 2 of its 5 readings and did not end"},
      // An empty trace, whose first line is missing.
      {"boundedbuffer, empty",
       Program::kBoundedbuffer,
       bb,
       {Edit::kKeep, 0},
       bbCounts,
       1,
       "the trace is empty: producer 0 deposited 0 of its 3 messages"},
      {"singlelane, empty",
       Program::kSinglelane,
       sl,
       {Edit::kKeep, 0},
       {"1", "1", "2"},
       1,
       "the trace is empty: "},
      {"readerswriters, empty",
       Program::kReadersWriters,
       rw,
       {Edit::kKeep, 0},
       {"2", "1"},
       1,
       "the trace is empty: reader 0 made 0 of its 5 readings"},
  };
  for (const auto& c : kCases) {
    const std::vector<std::string> lines = edited(c.lines, c.edit);
    const Settings s = c.counts.empty() ? Settings{} : counts(c.program, c.counts);
    const std::string diagnostic = synctrace::check(c.program, joined(lines), s);
    const std::string where = "-:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(diagnostic.substr(0, where.size()), where) << c.name << ": " << diagnostic;
    EXPECT_NE(diagnostic.find(c.what), std::string::npos) << c.name << ": " << diagnostic;
    // The sound trace it came from passes with the same settings.
    EXPECT_EQ(synctrace::check(c.program, joined(c.lines), s), "") << c.name << ", unbroken";
  }
}

TEST(TraceCheck, ALastLineCutShortIsForeign) {
  const std::string cut = deposit(0, 0) + "\n" + deposit(0, 1).substr(0, 20);
  EXPECT_EQ(synctrace::check(Program::kBoundedbuffer, cut),
            "-:2: last line cut short (no line end): \"\\tProd 0 : Message a \"");
  auto checker = synctrace::makeChecker(Program::kBoundedbuffer, {});
  EXPECT_EQ(synctrace::checkText(*checker, deposit(0, 5) + "\n", "saved.txt"),
            "saved.txt:1: producer 0 deposits its message 5, expected its message 0");
}

// A report line says the run ended part-way: it excuses the threads that
// never started and the closing line, nothing else.
TEST(TraceCheck, AReportLineExcusesOnlyWhatNeverHappened) {
  const std::string eagain = ": 11 soit Resource temporarily unavailable ";
  std::vector<std::string> oneVehicle;
  for (int p = 0; p < 2; ++p) append(oneVehicle, passage("7", 0, p));
  oneVehicle.push_back("   Vehicule 7, de sens 0 termine");
  const struct {
    const char* name;
    Program program;
    std::vector<std::string> lines;
    std::vector<std::string> counts;
    const char* diagnostic;  // empty for a sound trace
  } kCases[] = {
      {"vehicles never started",
       Program::kSinglelane,
       edited(oneVehicle, {Edit::kInsert, 3, "Creation threads vehicules" + eagain}),
       {"2", "1", "2"},
       ""},
      {"without the report",
       Program::kSinglelane,
       oneVehicle,
       {"2", "1", "2"},
       "-:23: only 1 of the 2 vehicles of direction 0 ran"},
      {"a started vehicle must still finish",
       Program::kSinglelane,
       edited(edited(oneVehicle, {Edit::kKeep, 15}),
              {Edit::kInsert, 1, "Join threads vehicules: 22 soit Invalid argument "}),
       {"1", "0", "2"},
       "-:16: vehicle 7 of direction 0 did not end: 1 of 2 passages, waiting for its \"rentre\" "
       "line"},
      {"producers that cannot finish end the run at once",
       Program::kBoundedbuffer,
       {deposit(0, 0), deposit(0, 1), "Creation consommateur" + eagain},
       {"1", "1", "2", "3", "3"},
       ""},
      {"the consumers started may be more than those seen",
       Program::kBoundedbuffer,
       {deposit(0, 0), withdrawal(0, 0, 0), "Creation consommateur" + eagain},
       {"2", "2", "1", "3", "3"},
       ""},
      {"after a failed join every thread finishes",
       Program::kBoundedbuffer,
       {deposit(0, 0), withdrawal(0, 0, 0), "Join threads producteurs" + eagain},
       {"2", "2", "1", "3", "3"},
       "-:3: producer 0 deposited 1 of its 3 messages"},
      {"started threads that can finish must",
       Program::kBoundedbuffer,
       {deposit(0, 0), "Creation producteur" + eagain},
       {"2", "0", "5", "0", "2"},
       "-:2: producer 0 deposited 1 of its 2 messages"},
      {"readers never started",
       Program::kReadersWriters,
       {"Creation lecteurs" + eagain, "Creation redacteurs" + eagain},
       {"3", "2"},
       ""},
      {"a writer whose write failed",
       Program::kReadersWriters,
       {"Write fichier: 28 soit No space left on device ", "", "Fin de l'execution du main "},
       {"0", "1"},
       ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(synctrace::check(c.program, joined(c.lines), counts(c.program, c.counts)),
              c.diagnostic)
        << c.name;
}

TEST(TraceCheck, ReadingsThatInterleaveAreSharedOutAsTheBytesAllow) {
  const std::string k = " nbRedacteurAtt :0 \n";
  const struct {
    const char* name;
    std::string trace;
    std::optional<std::string> start;
    bool sound;
  } kCases[] = {
      {"two texts in one line",
       k + k + "Lecteur 0: Lecture de :\nLecteur 1: Lecture de :\nABAB\n\n", "AB", true},
      {"texts byte by byte", k + k + "Lecteur 0: Lecture de :\nLecteur 1: Lecture de :\nAABB\n\n",
       "AB", true},
      {"a text that is no file",
       k + k + "Lecteur 0: Lecture de :\nLecteur 1: Lecture de :\nABBA\n\n", "AB", false},
      {"the start learnt from the first reading",
       k + "Lecteur 0: Lecture de :\nXY\nRedacteur 1: Ecriture de B \n" + k +
           "Lecteur 0: Lecture de :\nXYB\n",
       std::nullopt, true},
      {"a second reading that disagrees with the first",
       k + "Lecteur 0: Lecture de :\nXY\nRedacteur 1: Ecriture de B \n" + k +
           "Lecteur 0: Lecture de :\nXZB\n",
       std::nullopt, false},
      {"two copies or one long start",
       k + k + "Lecteur 0: Lecture de :\nLecteur 1: Lecture de :\nQQ\n\n", std::nullopt, true},
  };
  for (const auto& c : kCases) {
    Settings s;
    s.start = c.start;
    auto checker = synctrace::makeReadersWritersChecker(s, nullptr);
    const std::string diagnostic = synctrace::checkText(*checker, c.trace);
    EXPECT_EQ(diagnostic.empty(), c.sound) << c.name << ": " << diagnostic;
  }
}

TEST(TraceCheck, CountsAreReadAsTheProgramReadsThem) {
  const struct {
    Program program;
    std::vector<std::string> texts;
    std::vector<int> counts;
    const char* error;
  } kCases[] = {
      {Program::kBoundedbuffer, {"25", "x", "50", "0", "1"}, {20, 0, 20, 0, 1}, ""},
      {Program::kBoundedbuffer,
       {"1", "2", "3", "2", "2"},
       {},
       "counts that boundedbuffer refuses: 4 messages to withdraw for 2 deposited"},
      {Program::kBoundedbuffer,
       {"1", "1", "0", "1", "1"},
       {},
       "counts that boundedbuffer refuses: 1 message to deposit and no slot"},
      {Program::kBoundedbuffer, {"1", "1"}, {}, "--counts takes 5 counts for boundedbuffer"},
      {Program::kReadersWriters, {"11", "-3"}, {10, 0}, ""},
      {Program::kSinglelane, {"25", "3x", "40"}, {20, 3, 30}, ""},
  };
  for (const auto& c : kCases) {
    Settings s;
    EXPECT_EQ(synctrace::readCounts(c.program, c.texts, s), c.error) << c.texts[0];
    if (std::string(c.error).empty()) {
      EXPECT_EQ(s.counts, c.counts) << c.texts[0];
    }
  }
}

// Numbers exactly as %d prints them, short or long, at a line's end or not.
TEST(LineText, NumbersAreReadAsPrintfPrintsThem) {
  const struct {
    const char* text;
    bool number;
    long value;
    const char* rest;
  } kCases[] = {
      {"0 de prod", true, 0, " de prod"},
      {"7)", true, 7, ")"},
      {"1234567 de prod", true, 1234567, " de prod"},
      {"12345678 de prod", true, 12345678, " de prod"},
      {"2147483647 x", true, 2147483647, " x"},
      {"2147483648 x", false, 0, ""},
      {"-2147483648 x", true, -2147483648L, " x"},
      {"-12 : nbVoit", true, -12, " : nbVoit"},
      {"007 de prod", false, 0, ""},
      {"-0 de prod", false, 0, ""},
      {" 1 de prod", false, 0, ""},
      {"x1 de prod", false, 0, ""},
      {"99999999999", false, 0, ""},
      {"42:;<=>?@ab", true, 42, ":;<=>?@ab"},
      {"9/ de prod..", true, 9, "/ de prod.."},
  };
  for (const auto& c : kCases) {
    std::string_view s = c.text;
    long value = -1;
    EXPECT_EQ(synctrace::readInt(s, value), c.number) << c.text;
    if (c.number) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(s, c.rest) << c.text;
    }
  }
}

TEST(LineText, PatternsMatchWholeLines) {
  const std::string longText(1 << 20, 'x');
  const struct {
    const char* name;
    std::string text;
    const char* pattern;
    bool match;
  } kCases[] = {
      {"numbers and a byte", "Redacteur 2: Ecriture de C ", "Redacteur %d: Ecriture de %c ", true},
      {"a number of printf's int only", "Lecteur 007, j'ai fini", "Lecteur %d, j'ai fini", false},
      {"text to the end", "Erreur ouverture fichier Permission denied",
       "Erreur ouverture fichier %s", true},
      {"empty text", "Erreur ouverture fichier ", "Erreur ouverture fichier %s", true},
      {"text then a literal end", "Usage: /a b/bb <Nb> ", "Usage: %s <Nb> ", true},
      {"the literal end missing", "Usage: /a b/bb <Nb>", "Usage: %s <Nb> ", false},
      {"a long text then the end", "Usage: " + longText + " <Nb> ", "Usage: %s <Nb> ", true},
      {"a text then a number", "Creation: 11 soit Resource temporarily unavailable ",
       ": %d soit %s ", false},
      {"totals wider than an int", "a 40000000000 b -3 c", "a %l b %l c", true},
      {"no digits for a total", "a  b 1 c", "a %l b %l c", false},
      {"the line goes on", "a 1 b 2 c ", "a %l b %l c", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(synctrace::matches(c.text, c.pattern), c.match) << c.name;
}

// A long trace is drawn in a bounded number of columns: the picture stays
// small whatever the trace's length, and still reaches its end.
TEST(Timeline, ALongTraceIsDrawnByColumns) {
  synctrace::Timeline timeline(256);
  Settings s = counts(Program::kBoundedbuffer, {"1", "1", "1", "100000", "100000"});
  auto checker = synctrace::makeChecker(Program::kBoundedbuffer, s, &timeline);
  std::string trace;
  for (int i = 0; i < 100000; ++i) trace += deposit(0, i) + "\n" + withdrawal(0, 0, i) + "\n";
  ASSERT_EQ(synctrace::checkText(*checker, trace), "");
  const std::string svg = timeline.svg(checker->lines());
  EXPECT_LT(svg.size(), 200000u);
  EXPECT_NE(svg.find("1024 lines per column"), std::string::npos);
  EXPECT_NE(svg.find(">200000</text>"), std::string::npos) << "the axis reaches the last line";
}

// When a column covers many lines, its line is drawn at the mean of its
// lines' values, and the strips give the share of its lines at the ceiling
// and at 0, also across columns merged as the trace grows.
TEST(Timeline, AColumnOfManyLinesShowsItsMeanAndShares) {
  synctrace::Timeline timeline(4);
  timeline.setLevel("fill", 20, "20 slots");
  timeline.setShares("full", "empty");
  // Four columns of 16 lines: 0 and 20 in turn (mean 10); 5 throughout;
  // 20 but for one 0 (mean 18.75); 0 throughout.
  for (long p = 0; p < 16; ++p) timeline.level(p, p % 2 == 0 ? 0 : 20);
  timeline.level(16, 5);
  timeline.level(32, 20);
  timeline.level(47, 0);
  timeline.level(48, 0);
  const std::string svg = timeline.svg(64);
  EXPECT_NE(svg.find("16 lines per column"), std::string::npos);
  // The level's axis spans 150 units from 220 (0) up to 70 (20).
  EXPECT_NE(svg.find("d=\"M150.0 145.0 H405.0 V182.5 H660.0 V79.4 H915.0 V220.0 H1170.0\""),
            std::string::npos)
      << svg;
  // 23 of 64 lines full (15 of 16 at most in a column), 25 empty (all of a column).
  EXPECT_NE(svg.find(">full 36%</text>"), std::string::npos);
  EXPECT_NE(svg.find(">top of bars 94%</text>"), std::string::npos);
  EXPECT_NE(svg.find(">empty 39%</text>"), std::string::npos);
  EXPECT_NE(svg.find(">top of bars 100%</text>"), std::string::npos);
}

// The level's axis starts at 0 unless the level stays so far above it that
// its changes would be flattened; it then starts just below the least value.
TEST(Timeline, ALevelFarAboveZeroHasItsAxisNearItsLeastValue) {
  const struct {
    const char* name;
    std::vector<int> values;  // one a line
    const char* axis;         // the legend's note, or "" for an axis from 0
  } kCases[] = {
      {"a file of 100000 bytes that gains 60",
       {100000, 100020, 100060},
       "; axis from 99990, not 0"},
      {"changes over more than a quarter of the height", {3, 21}, ""},
      {"a level that never changes", {3, 3, 3}, ""},
      {"a level from 0", {0, 5, 2}, ""},
  };
  for (const auto& c : kCases) {
    synctrace::Timeline timeline;
    timeline.setLevel("bytes", -1, "");
    for (std::size_t p = 0; p < c.values.size(); ++p)
      timeline.level(static_cast<long>(p), c.values[p]);
    const std::string svg = timeline.svg(static_cast<long>(c.values.size()));
    if (*c.axis != '\0') {
      EXPECT_NE(svg.find(c.axis), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(svg.find("; axis from"), std::string::npos) << c.name;
      EXPECT_NE(svg.find("text-anchor=\"end\">0</text>"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
