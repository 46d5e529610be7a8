// One release and one request per pair, with a fixed number of blocks live
// all the time, in each placement mode of the heaps and, for comparison,
// through malloc and free on the same pattern of sizes and release order.
//
// What a pair costs depends on how fragmented the heap has become, which
// grows with every pair made before it. So each repetition starts from the
// same state (a fresh heap, the same seed, the same population) and makes the
// same number of pairs, whatever --benchmark_min_time says; the figure is the
// time per pair over that fixed run. Runs therefore compare like with like.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "heap/heap.h"

namespace {

// A small generator with no state beyond one word, so that both sides draw
// the same sequence at the same cost.
struct Pattern {
  uint32_t state = 12345;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint32_t size() { return 16 + next() % 241; }  // 16 to 256 bytes
};

template <typename Alloc, typename Release>
void churn(benchmark::State& state, Alloc alloc, Release release) {
  const size_t live_count = static_cast<size_t>(state.range(0));
  const int64_t pairs = state.range(1);
  for (auto _ : state) {
    state.PauseTiming();
    Pattern pattern;
    std::vector<void*> live(live_count);
    for (void*& p : live) p = alloc(pattern.size());
    state.ResumeTiming();
    for (int64_t i = 0; i < pairs; ++i) {
      size_t victim = pattern.next() % live_count;
      release(live[victim]);
      live[victim] = alloc(pattern.size());
      benchmark::DoNotOptimize(live[victim]);
    }
    state.PauseTiming();
    for (void* p : live) release(p);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * pairs);
  // Seconds per release+request pair.
  state.counters["pair"] = benchmark::Counter(static_cast<double>(pairs),
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void BM_Heap(benchmark::State& state, uint8_t placement) {
  // Room for 10,000 blocks of up to 260 bytes with space to spare.
  static Heap heap;
  Create_Heap(8 << 20, &heap, "bench");
  Set_Heap_Placement(&heap, static_cast<uint8_t>(HEAP_OWN_PLACEMENT | placement));
  churn(state, Get_Memory, Free_Memory);
  Destroy_Heap(&heap);
}

void BM_Malloc(benchmark::State& state) { churn(state, std::malloc, std::free); }

// Live blocks, and pairs per run: about the same time per run at each size.
void live_counts(benchmark::internal::Benchmark* b) {
  b->Args({10, 200000})->Args({1000, 20000})->Args({10000, 2000})->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Heap, first_fit, HEAP_FIRST_FIT)->Apply(live_counts);
BENCHMARK_CAPTURE(BM_Heap, last_fit, HEAP_LAST_FIT)->Apply(live_counts);
BENCHMARK_CAPTURE(BM_Heap, best_fit, HEAP_BEST_FIT)->Apply(live_counts);
BENCHMARK_CAPTURE(BM_Heap, largest_fit, HEAP_LARGEST_FIT)->Apply(live_counts);
BENCHMARK_CAPTURE(BM_Heap, first_fit_from_top, HEAP_FROM_TOP | HEAP_FIRST_FIT)->Apply(live_counts);
BENCHMARK_CAPTURE(BM_Heap, last_fit_from_top, HEAP_FROM_TOP | HEAP_LAST_FIT)->Apply(live_counts);
BENCHMARK(BM_Malloc)->Apply(live_counts);

BENCHMARK_MAIN();
