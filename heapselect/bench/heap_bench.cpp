// In-memory costs of a heapselect run on random values: the heap method
// against std::make_heap with k std::pop_heap over the same array, qsort,
// the reader's parse and the printer's formatting.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "data_file.h"
#include "heap.h"
#include "selection.h"

namespace {

constexpr int kWanted = 100;

// n random 32-bit values at positions 1 to n, position 0 unused (as the
// program lays them out), the same for every benchmark.
const std::vector<int>& random_values(int n) {
  static std::vector<int> values;
  if (values.size() != static_cast<size_t>(n) + 1) {
    std::mt19937 rng(12345);
    values.assign(static_cast<size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) values[static_cast<size_t>(i)] = static_cast<int>(rng());
  }
  return values;
}

// Copies the values into `work` outside the timed part.
void refill(benchmark::State& state, std::vector<int>& work, const std::vector<int>& from) {
  state.PauseTiming();
  work = from;
  state.ResumeTiming();
}

void BM_HeapBuildAndRemove(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int>& values = random_values(n);
  std::vector<int> work;
  for (auto _ : state) {
    refill(state, work, values);
    Heap heap{0, n, work.data()};
    buildHeap(&heap);
    int sum = 0;
    for (int i = 0; i < kWanted; ++i) sum += removeMax(&heap);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdMakeHeapAndPop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int>& values = random_values(n);
  std::vector<int> work;
  for (auto _ : state) {
    refill(state, work, values);
    auto first = work.begin() + 1, last = work.end();
    std::make_heap(first, last);
    int sum = 0;
    for (int i = 0; i < kWanted; ++i) {
      std::pop_heap(first, last);
      --last;
      sum += *last;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Qsort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int>& values = random_values(n);
  std::vector<int> work;
  for (auto _ : state) {
    refill(state, work, values);
    std::qsort(work.data() + 1, static_cast<size_t>(n), sizeof(int), cmpfunc);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReadData(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int>& values = random_values(n);
  std::string text = std::to_string(n) + " " + std::to_string(kWanted) + "\n";
  for (int i = 1; i <= n; ++i) text += std::to_string(values[static_cast<size_t>(i)]) + "\n";
  for (auto _ : state) {
    FILE* in = fmemopen(text.data(), text.size(), "r");
    int* block = nullptr;
    int count = 0, wanted = 0;
    DataError error;
    if (read_data(in, &block, &count, &wanted, &error) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(block);
    std::free(block);
    std::fclose(in);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PrintData(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int>& values = random_values(n);
  // Standard output goes to the null device while the loop runs.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int sink = open("/dev/null", O_WRONLY);
  dup2(sink, STDOUT_FILENO);
  for (auto _ : state) print_data(values.data() + 1, n);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(sink);
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_HeapBuildAndRemove)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMakeHeapAndPop)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qsort)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadData)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintData)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
