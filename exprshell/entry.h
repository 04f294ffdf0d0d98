// The entry of expressions: prompts, reads words up to "end", notes for
// each whether its result is shown, then runs them all as one Program.
//
// Each whitespace-separated word is one expression; a trailing ';' is
// removed and hides that result (only the last one: "a;;" is the hidden
// expression "a;"). The word "end", exact and tested after that removal,
// ends the entry, so "end;" is still queued, hidden, before the entry ends;
// nothing after it is read. The entry also ends, and what was read still
// runs, when the input ends first, when kMaxExpressions expressions have
// been read and another word follows, when a word is longer than
// kMaxWordLength bytes, or when the input cannot be read; each of the last
// three is reported with one line on the error stream.
#pragma once

#include <cstddef>
#include <iosfwd>

// The most expressions of one run: the size of the show-flag array.
inline constexpr int kMaxExpressions = 1000;

// The longest word taken, in bytes. An endless word (the bytes of /dev/zero)
// thus ends the entry instead of growing for ever.
inline constexpr std::size_t kMaxWordLength = 64 * 1024;

// Runs the whole entry on the given streams. Blocks reading `in` until
// "end", its end, a limit or a read error. `in` is read through its stream
// buffer, which reports a failed read by throwing std::system_error: the
// entry writes "exprshell: <what()>" and ends there. Returns the exit
// status: 1 when a word was too long or the input could not be read, else 0
// (also when the expression limit cut the entry short: those run as typed).
// Other exceptions (only std::bad_alloc, from building the expressions) are
// not caught.
int runEntry(std::istream& in, std::ostream& out, std::ostream& err);
