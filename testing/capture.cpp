// Stream capture through a temporary file and dup2.
#include "capture.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testsupport {

std::string capture(FILE* stream, const std::function<void()>& body) {
  const int fd = fileno(stream);
  FILE* sink = std::tmpfile();
  if (sink == nullptr) throw std::system_error(errno, std::generic_category(), "tmpfile");
  std::fflush(stream);
  const int saved = dup(fd);
  dup2(fileno(sink), fd);
  struct Restore {  // restores the stream even when body throws
    FILE* stream;
    int fd, saved;
    ~Restore() {
      std::fflush(stream);
      dup2(saved, fd);
      close(saved);
    }
  };
  {
    Restore restore{stream, fd, saved};
    body();
  }
  std::string text;
  std::rewind(sink);
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, got);
  std::fclose(sink);
  return text;
}

}  // namespace testsupport
