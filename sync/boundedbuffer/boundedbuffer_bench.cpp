// Throughput of boundedbuffer against the serial limit of its output.
//
// Program/n runs the built program as a child with n producers, n consumers,
// 20 slots and kMessages messages per thread, its output thrown away; every
// message makes two trace lines. Serial/n prints the same number of lines,
// in the same formats, from one thread to the same sink: the rate that no
// interleaving of the workers can beat, since the monitor serialises every
// line under one lock. The ratio of the two is the cost of the hand-offs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kSlots = 20;
constexpr int kMessages = 100000;

// Trace lines of a run with n threads a side.
long long linesFor(int n) { return 2LL * n * kMessages; }

void Program(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> words = {"boundedbuffer",           std::to_string(n),
                                    std::to_string(n),         std::to_string(kSlots),
                                    std::to_string(kMessages), std::to_string(kMessages)};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child;
    if (posix_spawn(&child, BOUNDEDBUFFER_BIN, &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start boundedbuffer");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("boundedbuffer failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetItemsProcessed(state.iterations() * linesFor(n));
  state.counters["lines"] = static_cast<double>(linesFor(n));
}

void Serial(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    // The same lines as a run, in an order that one thread can print.
    for (int p = 0; p < n; ++p) {
      for (int i = 0; i < kMessages; ++i) {
        std::fprintf(
            sink, "\tProd %d : Message a ete depose = [T%d] bonjour num  %d de prod  %d (de %d)\n",
            p, p % 2, i, p, p);
        std::fprintf(
            sink, "\t\tConso %d : Message a ete lu = [T%d] bonjour num  %d de prod  %d (de %d)\n",
            p, p % 2, i, p, p);
      }
    }
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * linesFor(n));
  state.counters["lines"] = static_cast<double>(linesFor(n));
}

void threadsASide(benchmark::internal::Benchmark* b) {
  for (int n : {1, 2, 5, 10, 20}) b->Arg(n);
  b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Program)->Apply(threadsASide);
BENCHMARK(Serial)->Apply(threadsASide);

}  // namespace

BENCHMARK_MAIN();
