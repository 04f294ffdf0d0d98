// The entry of expressions: prompts, reads words up to "end", notes for
// each whether its result is shown, then runs them all as one Program.
//
// Each whitespace-separated word is one expression; a trailing ';' is
// removed and hides that result (only the last one: "a;;" is the hidden
// expression "a;"). The word "end", exact and tested after that removal,
// ends the entry, so "end;" is still queued, hidden, before the entry ends;
// nothing after it is read. The entry also ends, and what was read still
// runs, when the input ends first or when kMaxExpressions expressions have
// been read and another word follows (with a message on the error stream).
#pragma once

#include <iosfwd>

// The most expressions of one run: the size of the show-flag array.
inline constexpr int kMaxExpressions = 1000;

// Runs the whole entry on the given streams and returns the exit status, 0.
// Blocks reading `in` until "end", its end or the limit. Exceptions from
// building an expression (only std::bad_alloc) are not caught.
int runEntry(std::istream& in, std::ostream& out, std::ostream& err);
