// What syncexplore must know of PROGRAM before it runs it: where it is and
// whether the scheduler can be preloaded into it at all.
#pragma once

#include <string>

namespace syncexplore {

// The file that running `name` runs: `name` itself when it holds a '/',
// else the first executable of that name on PATH; empty when none.
std::string findProgram(const std::string& name);

// Why the scheduler library cannot be preloaded into the executable at
// `path` ("is statically linked", "is not an ELF executable", ...), or an
// empty text when it can. A program built with a sanitizer whose runtime
// takes over the thread calls is refused too: the scheduler would never see
// them.
std::string whyNotPreloadable(const std::string& path);

// The folder of the running executable, from /proc/self/exe.
std::string ownFolder();

}  // namespace syncexplore
