// The single failure path of the thread programs, and the reading of their
// count arguments.
//
// thdErreur writes one line, "<context>: <number> soit <system text> \n", on
// standard error in one formatted write (so that concurrent reports never mix
// within a line) and ends the calling thread only: when it is the main
// thread, the workers already started run on and the process ends, with
// status 0, once the last of them has ended. Whatever those workers use must
// therefore outlive main's stack.
//
// It ends the thread with pthread_exit, which glibc carries out by unwinding
// the C++ frames of the thread: no function through which it can be reached
// may be noexcept, and no catch (...) on the way may swallow the unwinding.
#pragma once

// The report line: the context, the error number and the system's text.
inline constexpr char LIGNE_ERREUR[] = "%s: %d soit %s \n";

// Status-boxing form: the ending thread's exit value is the address of a
// newly allocated int holding `status` (null when even that allocation fails).
// A joiner may free it; unjoined, it stays reachable from a static list until
// the process ends, so LeakSanitizer counts it as no leak.
[[noreturn]] void thdErreur(int codeErr, const char* contexte, int status);

// Pass-through form: the ending thread's exit value is `exitValue`,
// unchanged (pass nullptr, not NULL, for a null value).
[[noreturn]] void thdErreur(int codeErr, const char* contexte, void* exitValue);

// Writes thdErreur's report line alone, without ending anything: for a
// caller that must end more than its own thread after the report.
void signalerErreur(int codeErr, const char* contexte);

// Reads a count argument as a decimal integer without validation, the way
// atoi does (text that is no number reads as 0, leading blanks and a sign are
// taken, anything after the digits is ignored), but saturating instead of
// overflowing outside the int range; then clamps it from above to `maximum`.
// No lower bound is applied.
int lireCompte(const char* texte, int maximum);
