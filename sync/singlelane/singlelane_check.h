// The checker of singlelane's traces, and the program's entry in
// synctrace's table.
#pragma once

#include <memory>

#include "check_support.h"

namespace synctrace {

std::unique_ptr<Checker> makeSinglelaneChecker(const Settings& settings, Timeline* timeline);

// Its name, its counts and its checker.
const ProgramRules& singlelaneRules();

}  // namespace synctrace
