// The guard and the end-of-run check, each run in a child process (a death
// test) so that the test process keeps its own streams.
#include "std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// What a child finds wrong after guard_std_streams, as its exit status.
enum Fault { kNone = 0, kStillClosed, kWrongMemory, kFileTookStandardNumber, kUsable, kChanged };

// Closes the descriptors of `closed` (bit fd for descriptor fd), guards, then
// checks each standard descriptor and what a new file gets.
int guardAndCheck(int closed) {
  for (int fd = 0; fd <= 2; ++fd) {
    if ((closed & (1 << fd)) != 0) close(fd);
  }
  guard_std_streams("probe");
  for (int fd = 0; fd <= 2; ++fd) {
    const bool wasClosed = (closed & (1 << fd)) != 0;
    if (fcntl(fd, F_GETFD) == -1) return kStillClosed;
    if ((std_stream_was_closed(fd) != 0) != wasClosed) return kWrongMemory;
    if (!wasClosed) continue;
    // A filled descriptor fails as the closed one did.
    char byte = 'x';
    errno = 0;
    const ssize_t done = fd == 0 ? read(fd, &byte, 1) : write(fd, &byte, 1);
    if (done != -1 || errno != EBADF) return kUsable;
  }
  const int file = open("/dev/null", O_RDONLY);
  if (file <= 2) return kFileTookStandardNumber;
  return kNone;
}

TEST(GuardStdStreamsDeathTest, FillsClosedDescriptorsAndRemembersThem) {
  const struct {
    const char* name;
    int closed;
  } kCases[] = {
      {"none closed", 0},    {"standard input", 1},   {"standard output", 2},
      {"standard error", 4}, {"output and error", 6}, {"all three", 7},
  };
  for (const auto& c : kCases) {
    EXPECT_EXIT(_exit(guardAndCheck(c.closed)), testing::ExitedWithCode(kNone), "") << c.name;
  }
}

TEST(GuardStdStreamsDeathTest, LeavesOpenDescriptorsAsTheyAre) {
  // Standard output on a pipe stays that pipe, writable.
  auto child = [] {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], 1) != 1) _exit(kChanged);
    guard_std_streams("probe");
    if (write(1, "x", 1) != 1) _exit(kChanged);
    char byte = 0;
    _exit(read(ends[0], &byte, 1) == 1 && byte == 'x' ? kNone : kChanged);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(kNone), "");
}

// Points standard output at `path`, with stdio's buffering `mode`.
void outputTo(const char* path, int mode) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0 || dup2(fd, 1) != 1) _exit(99);
  std::setvbuf(stdout, nullptr, mode, BUFSIZ);
}

TEST(FinishStdOutputDeathTest, ReportsOutputThatWasLost) {
  // Pending output that the device refuses: the flush's reason.
  EXPECT_EXIT(
      {
        outputTo("/dev/full", _IOFBF);
        std::printf("lost\n");
        _exit(finish_std_output("probe"));
      },
      testing::ExitedWithCode(1),
      "^probe: standard output: write error: No space left on device\n$");
  // A write that failed earlier, nothing left to flush: no reason to give.
  EXPECT_EXIT(
      {
        outputTo("/dev/full", _IONBF);
        std::printf("lost\n");
        _exit(finish_std_output("probe"));
      },
      testing::ExitedWithCode(1), "^probe: standard output: write error\n$");
  // Closed at the start: lost even with nothing written.
  EXPECT_EXIT(
      {
        close(1);
        guard_std_streams("probe");
        _exit(finish_std_output("probe"));
      },
      testing::ExitedWithCode(1), "^probe: standard output: write error: Bad file descriptor\n$");
}

TEST(FinishStdOutputDeathTest, OutputThatWentOutIsSuccess) {
  EXPECT_EXIT(
      {
        guard_std_streams("probe");
        outputTo("/dev/null", _IOFBF);
        std::printf("kept\n");
        _exit(finish_std_output("probe"));
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
