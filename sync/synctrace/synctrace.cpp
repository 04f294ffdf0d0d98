// synctrace: checks the trace of a thread program, sums the run up and
// draws it.
//
//   synctrace boundedbuffer  [--counts NP NC SLOTS PER_CONSUMER PER_PRODUCER] [--svg FILE] [TRACE]
//   synctrace readerswriters [--counts NL NW] [--start TEXT] [--svg FILE] [TRACE]
//   synctrace singlelane     [--counts N0 N1 PASSAGES] [--svg FILE] [TRACE]
//
// TRACE is read from standard input when it is absent or "-". Exit status 0
// when every invariant holds (the summary on standard output), 1 at the first
// violation ("NAME:LINE: what is wrong" on standard error), 2 for a usage
// error, counts the program refuses, a file that cannot be read or written,
// or memory that runs out. The picture, when asked for, is written in every case but 2: a
// broken trace is drawn up to the line that broke it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "std_streams.h"
#include "timeline.h"
#include "trace_check.h"

namespace {

constexpr char kUsage[] =
    "usage: synctrace boundedbuffer  [--counts NP NC SLOTS PER_CONSUMER PER_PRODUCER] [--svg "
    "FILE] [TRACE]\n"
    "       synctrace readerswriters [--counts NL NW] [--start TEXT] [--svg FILE] [TRACE]\n"
    "       synctrace singlelane     [--counts N0 N1 PASSAGES] [--svg FILE] [TRACE]\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "synctrace: %s\n%s", why.c_str(), kUsage);
  return 2;
}

std::size_t countsOf(synctrace::Program program) {
  switch (program) {
    case synctrace::Program::kBoundedbuffer:
      return 5;
    case synctrace::Program::kReadersWriters:
      return 2;
    case synctrace::Program::kSinglelane:
      break;
  }
  return 3;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage("which program's trace?");
  const auto program = synctrace::programNamed(args[0]);
  if (!program) return usage("no program named \"" + args[0] + "\"");

  synctrace::Settings settings;
  std::string svgPath, tracePath;
  bool haveTrace = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--counts") {
      const std::size_t n = countsOf(*program);
      if (args.size() - i - 1 < n)
        return usage("--counts takes " + std::to_string(n) + " counts for " + args[0]);
      const std::vector<std::string> texts(args.begin() + static_cast<long>(i) + 1,
                                           args.begin() + static_cast<long>(i + n) + 1);
      const std::string why = synctrace::readCounts(*program, texts, settings);
      if (!why.empty()) {
        std::fprintf(stderr, "synctrace: %s\n", why.c_str());
        return 2;
      }
      i += n;
    } else if (a == "--start" && *program == synctrace::Program::kReadersWriters) {
      if (i + 1 >= args.size()) return usage("--start takes the file's content before the run");
      settings.start = args[++i];
    } else if (a == "--svg") {
      if (i + 1 >= args.size()) return usage("--svg takes the picture's file");
      svgPath = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (haveTrace) {
      return usage("one trace at most");
    } else {
      tracePath = a;
      haveTrace = true;
    }
  }

  const bool fromInput = !haveTrace || tracePath == "-";
  const std::string name = fromInput ? "-" : tracePath;
  int fd = 0;
  if (!fromInput) {
    fd = open(tracePath.c_str(), O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "synctrace: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
      return 2;
    }
  }

  // A larger pipe lets the program being traced write on while synctrace
  // reads: fewer waits on either side. A failure only leaves the default.
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);

  synctrace::Timeline timeline;
  auto checker = synctrace::makeChecker(*program, settings, svgPath.empty() ? nullptr : &timeline);
  std::string readError;
  const std::string diagnostic = synctrace::checkStream(*checker, fd, name, readError);
  if (!fromInput) close(fd);
  if (!readError.empty()) {
    std::fprintf(stderr, "synctrace: cannot read %s: %s\n", name.c_str(), readError.c_str());
    return 2;
  }
  if (!svgPath.empty() && !writeFile(svgPath, timeline.svg(checker->lines()))) {
    std::fprintf(stderr, "synctrace: cannot write %s: %s\n", svgPath.c_str(), std::strerror(errno));
    return 2;
  }
  if (!diagnostic.empty()) {
    std::fprintf(stderr, "%s\n", diagnostic.c_str());
    return 1;
  }
  const std::string summary = checker->summary();
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  // A summary that could not be written is a file that could not be
  // written: status 2, since 1 would say that the trace is wrong.
  return finish_std_output("synctrace") != 0 ? 2 : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  guard_std_streams("synctrace");  // before the trace or the picture is opened
  try {
    return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "synctrace: out of memory\n");
    return 2;
  }
}
