// Throughput of boundedbuffer against the serial limit of its output.
//
// Program/n runs the built program as a child with n producers, n consumers,
// 20 slots and kMessages messages per thread, its output thrown away; every
// message makes two trace lines. Serial/n prints the same number of lines,
// in the same formats, from one thread to the same sink (the program
// boundedbuffer_serial_limit): the rate that no interleaving of the workers
// can beat, since the monitor serialises every line under one lock. The
// ratio of the two is the cost of the hand-offs. bench/table.sh gives the
// same comparison as a table, with CPU times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kSlots = 20;
constexpr int kMessages = 100000;

// Trace lines of a run with n threads a side.
long long linesFor(int n) { return 2LL * n * kMessages; }

// Runs `program` with `words` as its arguments, output thrown away, once per
// iteration.
void runChild(benchmark::State& state, const char* program, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child;
    if (posix_spawn(&child, program, &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start the program");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  const int n = static_cast<int>(state.range(0));
  state.SetItemsProcessed(state.iterations() * linesFor(n));
  state.counters["lines"] = static_cast<double>(linesFor(n));
}

void Program(benchmark::State& state) {
  const std::string n = std::to_string(state.range(0));
  runChild(state, BOUNDEDBUFFER_BIN,
           {"boundedbuffer", n, n, std::to_string(kSlots), std::to_string(kMessages),
            std::to_string(kMessages)});
}

// The same lines as a run, printed by one thread of a program of its own,
// so that both pay for starting a process.
void Serial(benchmark::State& state) {
  runChild(
      state, BOUNDEDBUFFER_SERIAL_LIMIT_BIN,
      {"boundedbuffer_serial_limit", std::to_string(state.range(0)), std::to_string(kMessages)});
}

void threadsASide(benchmark::internal::Benchmark* b) {
  for (int n : {1, 2, 5, 10, 20}) b->Arg(n);
  b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Program)->Apply(threadsASide);
BENCHMARK(Serial)->Apply(threadsASide);

}  // namespace

BENCHMARK_MAIN();
