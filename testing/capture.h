// Captures what an in-process statement writes on a standard stream, for
// golden-output tests of single-threaded procedures: the stream is flushed,
// its descriptor pointed at a temporary file while the statement runs, then
// restored, and the file's content returned.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace testsupport {

// Runs body with `stream` (stdout or stderr) redirected; returns its output.
std::string capture(FILE* stream, const std::function<void()>& body);

inline std::string capture_stdout(const std::function<void()>& body) {
  return capture(stdout, body);
}
inline std::string capture_stderr(const std::function<void()>& body) {
  return capture(stderr, body);
}

}  // namespace testsupport
