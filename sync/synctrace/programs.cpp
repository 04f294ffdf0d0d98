// synctrace's one table of programs: each program's name, counts, refusals
// and checker, as its own folder gives them.
#include <array>

#include "checkers.h"
#include "thd_erreur.h"
#include "trace_check.h"

namespace synctrace {
namespace {

struct Entry {
  Program program;
  const ProgramRules& (*rules)();
};

// In the order of Program.
constexpr std::array<Entry, 3> kPrograms = {{
    {Program::kBoundedbuffer, boundedbufferRules},
    {Program::kReadersWriters, readersWritersRules},
    {Program::kSinglelane, singlelaneRules},
}};

const ProgramRules& rulesOf(Program program) {
  return kPrograms[static_cast<std::size_t>(program)].rules();
}

}  // namespace

std::optional<Program> programNamed(std::string_view name) {
  for (const Entry& e : kPrograms)
    if (name == e.rules().name) return e.program;
  return std::nullopt;
}

const char* programName(Program program) { return rulesOf(program).name; }

std::size_t countsOf(Program program) { return rulesOf(program).counts.size(); }

bool takesStart(Program program) { return rulesOf(program).takesStart; }

std::string readCounts(Program program, const std::vector<std::string>& texts, Settings& settings) {
  const ProgramRules& rules = rulesOf(program);
  if (texts.size() != rules.counts.size())
    return std::string("--counts takes ") + std::to_string(rules.counts.size()) + " counts for " +
           rules.name;
  settings.counts.clear();
  settings.countTexts = texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    int value = lireCompte(texts[i].c_str(), rules.counts[i].maximum);
    if (rules.counts[i].threads && value < 0) value = 0;
    settings.counts.push_back(value);
  }
  if (rules.refusal != nullptr) {
    const std::string why = rules.refusal(settings.counts);
    if (!why.empty()) return std::string("counts that ") + rules.name + " refuses: " + why;
  }
  return "";
}

std::unique_ptr<Checker> makeChecker(Program program, const Settings& settings,
                                     Timeline* timeline) {
  return rulesOf(program).make(settings, timeline);
}

std::string check(Program program, std::string_view text, const Settings& settings) {
  return checkText(*makeChecker(program, settings), text);
}

}  // namespace synctrace
