// Opening, walking and searching a library of 65,535 members, the most a
// directory can hold.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "heap/heap.h"
#include "library/library.h"
#include "tests/support/lib2_writer.h"
#include "tests/support/temp_dir.h"

namespace {

struct Fixture {
  TempDir dir;
  std::string path;
  std::vector<std::string> names;
};

Fixture& fixture(int members) {
  static std::vector<std::pair<int, Fixture*>> made;
  for (auto& m : made) {
    if (m.first == members) return *m.second;
  }
  auto* f = new Fixture;
  std::vector<Lib2Member> list;
  list.reserve(members);
  for (int i = 0; i < members; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%06d.DAT", i);
    f->names.push_back(name);
    list.push_back(lib2_member(name, std::string(10 + i % 7, 'x'), 0x247B4B0Eu));
  }
  f->path = f->dir.file("bench.pl");
  write_whole_file(f->path, make_library(list));
  made.emplace_back(members, f);
  return *f;
}

struct HeapScope {
  HeapScope() { Create_Heap(0x300000, &heap, "BenchHeap"); }
  ~HeapScope() { Destroy_Heap(&heap); }
  Heap heap{};
};

// Open plus a walk that reads every member's name, size and time stamp.
void BM_OpenAndWalk(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  HeapScope heap;
  for (auto _ : state) {
    LibraryCursor cursor;
    cursor.Open(nullptr, f.path.c_str());
    uint64_t total = 0;
    for (bool on = cursor.First(); on; on = cursor.Next()) {
      total += cursor.Size() + cursor.Time() + static_cast<unsigned char>(cursor.Name()[0]);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The installer's walk also asks each member whether it is a library, which
// reads its first bytes from the file.
void BM_OpenAndWalkWithProbe(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  HeapScope heap;
  for (auto _ : state) {
    LibraryCursor cursor;
    cursor.Open(nullptr, f.path.c_str());
    uint32_t nested = 0;
    for (bool on = cursor.First(); on; on = cursor.Next()) nested += cursor.Attributes();
    benchmark::DoNotOptimize(nested);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Open, then find every member by name, as the tree copy does.
void BM_LookupEveryMember(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  HeapScope heap;
  for (auto _ : state) {
    LibraryCursor cursor;
    cursor.Open(nullptr, f.path.c_str());
    uint64_t total = 0;
    for (const std::string& name : f.names) {
      uint32_t size = 0;
      Open_File_In_Library(&size, &cursor.library, name.c_str());
      total += size;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_OpenAndWalk)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndWalkWithProbe)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupEveryMember)->Arg(1024)->Arg(8192)->Arg(65535)->Unit(benchmark::kMillisecond);

// The reader's fatal path calls this before its box; nothing to prepare here.
void Prepare_Error_Box(int) {}

BENCHMARK_MAIN();
