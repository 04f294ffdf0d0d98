// Makes a program started by run_program fail its N-th pthread_create or
// pthread_join with a chosen error number, through a library preloaded into
// the child; and finds where the report of such a failure landed.
#pragma once

#include "run_program.h"

namespace testsupport {

// Sets up opts so that the child's pthread_create number `nth` (from 1)
// returns `error`; with `and_after`, every later call fails the same way.
void inject_create_failure(RunOptions& opts, int nth, int error, bool and_after = false);

// The same for the child's pthread_join number `nth`; the thread whose join
// fails is left running, unjoined.
void inject_join_failure(RunOptions& opts, int nth, int error);

// Whether the report line `report` lies in `merged`, the output of a child
// run with opts.merge_error, after the beginning of a line: standard error
// is written at once and standard output in blocks, so a report written
// while part of a line waited in the output's buffer lands inside it.
bool report_inside_a_line(const std::string& merged, const std::string& report);

}  // namespace testsupport
