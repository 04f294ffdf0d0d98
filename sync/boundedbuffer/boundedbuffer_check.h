// The checker of boundedbuffer's traces, and the program's entry in
// synctrace's table.
#pragma once

#include <memory>

#include "check_support.h"

namespace synctrace {

std::unique_ptr<Checker> makeBoundedbufferChecker(const Settings& settings, Timeline* timeline);

// Its name, its counts, the counts it refuses and its checker.
const ProgramRules& boundedbufferRules();

}  // namespace synctrace
