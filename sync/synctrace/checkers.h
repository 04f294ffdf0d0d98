// The three checkers, and what they share: for synctrace's table of
// programs and for code that needs one checker's own interface.
#pragma once

#include "boundedbuffer_check.h"
#include "check_support.h"
#include "readerswriters_check.h"
#include "singlelane_check.h"
