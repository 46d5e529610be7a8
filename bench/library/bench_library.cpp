// Opening, walking and searching a library of 65,535 members, the most a
// directory can hold.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/ascii.h"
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

// For comparison, the same lookups as a plain scan of the directory block
// from its first entry, which is what each lookup would cost without the
// index: every member found is a walk over all the entries before it.
void BM_LookupEveryMemberByScan(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  HeapScope heap;
  for (auto _ : state) {
    LibraryCursor cursor;
    cursor.Open(nullptr, f.path.c_str());
    const Library& library = cursor.library;
    uint64_t total = 0;
    for (const std::string& name : f.names) {
      MemberKey key;
      Make_Member_Key(&key, name.c_str());
      for (uint32_t i = 0; i < library.entry_count; ++i) {
        const uint8_t* field = library.directory + static_cast<size_t>(i) * library.entry_size + ENTRY_NAME_AT;
        bool same = true;
        for (int b = 0; b < 12 && same; ++b)
          same = ascii_lower(static_cast<char>(field[b])) == ascii_lower(key.bytes[b]);
        if (same) {
          total += i;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_OpenAndWalk)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndWalkWithProbe)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupEveryMember)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupEveryMemberByScan)->Arg(1000)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

// The reader's fatal path calls this before its box; nothing to prepare here.
void Prepare_Error_Box(int) {}

BENCHMARK_MAIN();
