// The checker of readerswriters' traces, and the program's entry in
// synctrace's table.
#pragma once

#include <memory>
#include <string>

#include "check_support.h"

namespace synctrace {

// The readers/writers checker also tells the file it replayed.
class ReadersWritersChecker : public Checker {
 public:
  // The file's content after the trace's last write, when the start is known
  // (given, or shown by a reading and resolved); null otherwise.
  virtual const std::string* file() const = 0;
};
std::unique_ptr<ReadersWritersChecker> makeReadersWritersChecker(const Settings& settings,
                                                                 Timeline* timeline);

// Its name, its counts, its checker, and that it takes the file's start.
const ProgramRules& readersWritersRules();

}  // namespace synctrace
