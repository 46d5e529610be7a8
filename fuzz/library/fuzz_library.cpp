// Opens arbitrary bytes as a library and walks everything a reader can reach:
// every member's name, size, time and probe, every nested library to any
// depth, and a lookup and read of every plain member by its name. A fatal
// message is the expected end for most inputs; the harness turns it into an
// early return so that the fuzzer goes on.
//
// Inputs whose first byte is odd are taken as the library itself. Even ones
// are a recipe: a well-formed tree of libraries is built from them and then
// damaged in a few places, which reaches the deeper paths far sooner than
// raw bytes do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "diag/message_box.h"
#include "heap/heap.h"
#include "library/library.h"
#include "tests/support/lib2_writer.h"

namespace {

constexpr int32_t HEAP_SIZE = 0x300000;

struct FatalReported {};

// Unwinding from the box takes the place of ending the process; the cursors'
// destructors then release their directories and the file.
void throwing_box(const char*, const char*, unsigned) {
  Error_Flags = 0;
  throw FatalReported{};
}

std::string input_path;
Heap heap;

void walk(LibraryCursor& cursor, int depth) {
  for (bool on = cursor.First(); on; on = cursor.Next()) {
    const char* name = cursor.Name();
    uint32_t size = cursor.Size();
    (void)cursor.Time();
    int32_t index = cursor.Current_Index();
    (void)cursor.Member_Offset(index + 1);
    if (!name) continue;
    std::string member = name;
    if (cursor.Attributes() == LIBRARY_ATTRIBUTE_NESTED && depth < 64) {
      LibraryCursor nested;
      if (nested.Open(&cursor, member.c_str())) walk(nested, depth + 1);
      continue;
    }
    uint32_t found = 0;
    FileHandle handle = Open_File_In_Library(&found, &cursor.library, member.c_str());
    if (handle == NO_FILE) continue;
    char buffer[512];
    uint32_t left = found < size ? found : size;
    while (left > 0) {
      uint32_t chunk = left < sizeof buffer ? left : static_cast<uint32_t>(sizeof buffer);
      if (Read_File(handle, buffer, chunk) != chunk) break;
      left -= chunk;
    }
  }
  (void)cursor.Member_Size(-1);
  (void)cursor.Member_Is_Library(static_cast<int32_t>(cursor.library.entry_count));
}

struct Recipe {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t next() { return p < end ? *p++ : 0; }
  bool more() const { return p < end; }
};

std::string build(Recipe& r, int depth) {
  Lib2Layout layout;
  layout.classic = (r.next() & 3) == 0;
  size_t count = r.next() % 48;
  std::vector<Lib2Member> members;
  for (size_t i = 0; i < count && r.more(); ++i) {
    uint8_t kind = r.next();
    Lib2Member m;
    size_t name_length = 1 + kind % 8;
    for (size_t j = 0; j < name_length; ++j) m.name.push_back(static_cast<char>("ABCabc.x"[r.next() % 8]));
    if (kind & 0x10) m.extension = (kind & 0x20) ? "pl" : "TXT";
    m.time = 0x247B4B0Eu + r.next();
    if ((kind & 0xC0) == 0xC0 && depth < 6) {
      m.data = build(r, depth + 1);
    } else {
      m.data.assign(r.next() % 24, static_cast<char>(kind));
    }
    members.push_back(m);
  }
  return make_library(members, layout);
}

// The bytes of the library to open: the input itself, or a tree built from
// it with a few of its bytes then overwritten.
std::string library_bytes(const uint8_t* data, size_t size) {
  if (size == 0 || (data[0] & 1)) return std::string(reinterpret_cast<const char*>(data), size);
  Recipe r{data + 1, data + size};
  std::string image = build(r, 0);
  uint8_t damages = r.next() % 4;
  for (uint8_t i = 0; i < damages && !image.empty(); ++i) {
    size_t at = (static_cast<size_t>(r.next()) << 8 | r.next()) % image.size();
    image[at] = static_cast<char>(r.next());
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_message_box_presenter(throwing_box);
  // The reader only reads files, so every input is written out once; memory
  // backed storage keeps that from dominating the run.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
  input_path = dir + "/fuzz_library." + std::to_string(std::random_device{}()) + ".pl";
  std::atexit([] { std::remove(input_path.c_str()); });
  Create_Heap(HEAP_SIZE, &heap, "FuzzHeap");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string image = library_bytes(data, size);
  FILE* f = std::fopen(input_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  try {
    LibraryCursor top;
    if (top.Open(nullptr, input_path.c_str())) walk(top, 0);
  } catch (const FatalReported&) {
  }
  Library_Missing_Fatal(1);
  // Every path out of the walk, the fatal ones too, must have given back
  // every directory block.
  if (Heap_Left(&heap) != static_cast<uint32_t>(HEAP_SIZE - 8)) std::abort();
  return 0;
}
