// The singlelane checker on traces built by hand: sound ones pass, with and
// without the counts, and each broken one is caught at the line that breaks
// it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check_testing.h"
#include "trace_check.h"

namespace {

using namespace synctrace::testing;
using synctrace::Program;

// One passage of a vehicle alone on the section, from its double lane to its
// "est sorti" line; the section is empty before and after.
std::vector<std::string> passage(const std::string& id, int d, int p) {
  // Prefix shared by the vehicle's five lines. The id is a string because the program prints a
  // thread identifier there, while the direction also appears alone in the monitor's lines.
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

// singlelane 1 1 2: vehicle 7 of direction 0, then vehicle 8 of direction 1,
// each alone on the section.
std::vector<std::string> singlelaneRun() {
  std::vector<std::string> t;
  // The first element spells out its type so that the list's type can be deduced; the second is
  // converted to it.
  for (const auto& [id, d] : {std::pair<std::string, int>{"7", 0}, {"8", 1}}) {
    for (int p = 0; p < 2; ++p) append(t, passage(id, d, p));
    t.push_back("   Vehicule " + id + ", de sens " + std::to_string(d) + " termine");
  }
  // The closing message starts with a newline, so it fills two lines of the trace: 47, empty, and
  // 48.
  append(t, {"", "Fin de l'execution du main "});
  return t;
}

// singlelane 2 0 1: vehicles 7 and 8 of direction 0 on the section
// together; 8 is admitted while 7 drives on it, and 7 released before 8
// enters.
std::vector<std::string> sharedRun() {
  const std::string v7 = "Vehicule 7, de sens 0", v8 = "Vehicule 8, de sens 0";
  // The second admission counts from 1 to 2, and the first release leaves 1, so it has no "liblib"
  // pair; the second reaches 0 and hands over. Vehicle 7's "est sorti" line comes well after its
  // release because vehicles print outside the monitor's lock, where other lines can slip in
  // between.
  return {v7 + " passe pour la 0 fois sur la voie double",
          v8 + " passe pour la 0 fois sur la voie double",
          "0 : nbVoit ",
          "1 : nbVoit dem ",
          "0 0 : sens, monSens ",
          "   " + v7 + " rentre sur la VU",
          v7 + " passe pour la 0 fois sur la VU",
          "1 : nbVoit ",
          "2 : nbVoit dem ",
          "0 0 : sens, monSens ",
          "1 : nbVoit lib ",
          "0 0 : sens, monSens ",
          "   " + v8 + " rentre sur la VU",
          v8 + " passe pour la 0 fois sur la VU",
          "0 : nbVoit lib ",
          "0 0 : sens, monSens ",
          "0 : nbVoit liblib ",
          "1 0 : sens, monSens ",
          "   " + v7 + " est sorti de la VU",
          "   " + v8 + " est sorti de la VU",
          "   " + v7 + " termine",
          "   " + v8 + " termine",
          "",
          "Fin de l'execution du main "};
}

TEST(SinglelaneCheck, SoundTracesPassWithAndWithoutCounts) {
  // Each case gives a name, the trace, the counts in command-line order (vehicles of direction 0,
  // of direction 1, passages) and text expected in the summary. The first case passes without its
  // closing text because it gives no counts; with them, a missing closing line is an error. In
  // singlelaneRun() four passages make one change of direction, since both of vehicle 7's come
  // first.
  const SoundCase kCases[] = {
      {"singlelane, cut before the closing line's text",
       {"   Vehicule 5, de sens 1 termine", ""},
       {},
       "1 vehicle, 0 passages"},
      {"singlelane",
       singlelaneRun(),
       {"1", "1", "2"},
       "changed direction 1 time; at most 1 vehicle on it"},
      {"singlelane, two vehicles on the section",
       sharedRun(),
       {"2", "0", "1"},
       "2 passages (2 in direction 0, 0 in direction 1)\nsection: changed direction 0 times; at "
       "most "
       "2 vehicles"},
      {"singlelane, no passage",
       {"   Vehicule 5, de sens 1 termine", "", "Fin de l'execution du main "},
       {"0", "1", "0"},
       "1 vehicle, 0 passages"},
  };
  for (const auto& c : kCases) expectSound(Program::kSinglelane, c);
}

// Each case makes one edit to a sound trace, then gives the counts, the line where the checker
// must stop and part of its message. Line numbers start from 1 and refer to the edited trace.
TEST(SinglelaneCheck, EachBrokenTraceIsCaughtAtItsLine) {
  const std::vector<std::string> sl = singlelaneRun();
  const BrokenCase kCases[] = {
      {"a vehicle admitted against the holder's direction",
       sl,
       {Edit::kReplace, 4, "0 1 : sens, monSens "},
       {},
       4,
       "admission of direction 1 (sens 0) while direction 0 holds the section"},
      {"a vehicle of the other direction joins",
       sl,
       {Edit::kInsert, 5,
        "Vehicule 9, de sens 0 passe pour la 0 fois sur la voie double\n1 : nbVoit \n"
        "2 : nbVoit dem \n0 1 : sens, monSens "},
       {},
       8,
       "admission of direction 1 (sens 0) while direction 0 holds"},
      {"an admission that no vehicle waits for",
       sl,
       {Edit::kInsert, 5, "1 : nbVoit \n2 : nbVoit dem \n0 1 : sens, monSens "},
       {},
       5,
       "admission while no vehicle of direction 0 waits for one"},
      {"an admission of a direction that no vehicle waits for",
       sl,
       {Edit::kReplace, 27, "0 0 : sens, monSens "},
       {},
       27,
       "admission of direction 0 while no vehicle of direction 0 waits for one"},
      {"a \"rentre\" line inside its own admission",
       sl,
       {Edit::kSwap, 4},
       {},
       4,
       "vehicle 7 of direction 0: its \"rentre\" line before its admission"},
      {"a release before the vehicle's drive on the section",
       sl,
       {Edit::kSwap, 6},
       {},
       6,
       "release while no vehicle of direction 0 has driven on the section and waits for one"},
      {"an \"est sorti\" line inside its release",
       sl,
       {Edit::kSwap, 10},
       {},
       10,
       "vehicle 7 of direction 0: its \"est sorti\" line before its release"},
      {"two vehicles crossing after one admission and one release",
       sharedRun(),
       {Edit::kDelete, 8, "", 5},
       {"2", "0", "1"},
       8,
       "vehicle 8 of direction 0: its \"rentre\" line before its admission"},
      {"a count that jumps",
       sl,
       {Edit::kReplace, 3, "2 : nbVoit dem "},
       {},
       3,
       "admission counts 2 after 0"},
      {"a release that leaves a wrong count",
       sl,
       {Edit::kReplace, 7, "1 : nbVoit lib "},
       {},
       7,
       "release counts 1 left, from 1"},
      {"a vehicle's line missing",
       sl,
       {Edit::kDelete, 5},
       {},
       5,
       "its drive on the section where its \"rentre\" line comes"},
      {"a vehicle on the section the monitor shows empty",
       sl,
       {Edit::kInsert, 2, "   Vehicule 7, de sens 0 rentre sur la VU"},
       {},
       2,
       "1 vehicle on the section while the monitor counts 0"},
      {"a passage number skipped",
       sl,
       {Edit::kReplace, 12, "Vehicule 7, de sens 0 passe pour la 2 fois sur la voie double"},
       {},
       12,
       "passage 2 where passage 1 comes"},
      {"a vehicle changes direction",
       sl,
       {Edit::kReplace, 11, "   Vehicule 7, de sens 1 est sorti de la VU"},
       {},
       11,
       "vehicle 7 of direction 0 shows direction 1"},
      {"the last release without its hand-over",
       sl,
       {Edit::kDelete, 9},
       {},
       9,
       "last release without its \"0 : nbVoit liblib \" line"},
      {"a hand-over to the wrong direction",
       sl,
       {Edit::kReplace, 10, "0 0 : sens, monSens "},
       {},
       10,
       "does not name the other direction"},
      {"lines run together",
       sl,
       {Edit::kReplace, 2, "0 : nbVoit 1 : nbVoit dem "},
       {},
       2,
       "not a line of singlelane"},
      {"a stray blank",
       sl,
       {Edit::kReplace, 1, "Vehicule 7, de sens 0 passe pour la 0 fois sur la voie double "},
       {},
       1,
       "not a line of singlelane"},
      {"a vehicle too many",
       sl,
       {Edit::kInsert, 1, "Vehicule 9, de sens 0 passe pour la 0 fois sur la voie double"},
       {"1", "1", "2"},
       2,
       "more than 1 vehicle of direction 0"},
      {"the closing line before a vehicle ends",
       sl,
       {Edit::kDelete, 46},
       {},
       47,
       "closing line while vehicle 8 of direction 1 did not end"},
      {"cut short with the counts",
       sl,
       {Edit::kKeep, 30},
       {"1", "1", "2"},
       30,
       "vehicle 8 of direction 1 did not end: 0 of 2 passages"},
      {"the closing line missing",
       sl,
       {Edit::kKeep, 46},
       {"1", "1", "2"},
       46,
       "without the closing line"},
      // An empty trace, whose first line is missing.
      {"empty", sl, {Edit::kKeep, 0}, {"1", "1", "2"}, 1, "the trace is empty: "},
  };
  for (const auto& c : kCases) expectBroken(Program::kSinglelane, c);
}

// A report line says the run ended part-way: it excuses the threads that
// never started and the closing line, nothing else.
TEST(SinglelaneCheck, AReportLineExcusesOnlyWhatNeverHappened) {
  const std::string eagain = kEagain;
  // A run of vehicle 7 alone, 23 lines long and without the closing line, as when the main thread
  // ended early.
  std::vector<std::string> oneVehicle;
  for (int p = 0; p < 2; ++p) append(oneVehicle, passage("7", 0, p));
  oneVehicle.push_back("   Vehicule 7, de sens 0 termine");
  const ReportCase kCases[] = {
      {"vehicles never started",
       edited(oneVehicle, {Edit::kInsert, 3, "Creation threads vehicules" + eagain}),
       {"2", "1", "2"},
       ""},
      {"without the report",
       oneVehicle,
       {"2", "1", "2"},
       "-:23: only 1 of the 2 vehicles of direction 0 ran"},
      {"a started vehicle must still finish",
       edited(edited(oneVehicle, {Edit::kKeep, 15}),
              {Edit::kInsert, 1, "Join threads vehicules: 22 soit Invalid argument "}),
       {"1", "0", "2"},
       "-:16: vehicle 7 of direction 0 did not end: 1 of 2 passages, waiting for its \"rentre\" "
       "line"},
  };
  for (const auto& c : kCases) expectReport(Program::kSinglelane, c);
}

}  // namespace
