// Writes a large game tree for the install benchmark, the same bytes on
// every run:
//
//   qm-bench-make-tree many OUT_DIR   65,535 files of 256 bytes to 4 KiB
//   qm-bench-make-tree thousand OUT_DIR
//                                     1,000 such files
//   qm-bench-make-tree huge OUT_DIR   1 GiB in 64 files of 16 MiB
//   qm-bench-make-tree folders S OUT_DIR
//                                     4S files beside S folders of 4 files
//                                     each, all of 256 bytes to 4 KiB
//   qm-bench-make-tree --old ...      the same names with other bytes and
//                                     sizes: the game as it was before the
//                                     patch that the tree makes
//
// File contents mix text-like runs, which compress, with noise, which does
// not, roughly as game data does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

uint64_t state = 0x5DEECE66Dull;
uint32_t next() {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>(state >> 33);
}

void fill(std::string& data, size_t size) {
  static const char* const words[] = {"quill ", "moor ", "abbey ", "ink ", "ledger ", "fen ", "tor ",
                                      "scribe ", "lantern ", "vellum ", "reeve ", "ford "};
  data.clear();
  while (data.size() < size) {
    if (next() % 4 == 0) {
      for (int i = 0; i < 64; ++i) data.push_back(static_cast<char>(next()));
    } else {
      for (int i = 0; i < 12; ++i) data += words[next() % 12];
      data += "\r\n";
    }
  }
  data.resize(size);
}

bool write_file(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--old") == 0) {
    state = 0x2545F4914F6CDD1Dull;
    --argc;
    ++argv;
  }
  const bool folders = argc == 4 && std::strcmp(argv[1], "folders") == 0;
  const bool thousand = argc == 3 && std::strcmp(argv[1], "thousand") == 0;
  if (!folders && !thousand && (argc != 3 || (std::strcmp(argv[1], "many") != 0 && std::strcmp(argv[1], "huge") != 0))) {
    std::fprintf(stderr, "usage: qm-bench-make-tree [--old] many|thousand|huge OUT_DIR | folders S OUT_DIR\n");
    return 2;
  }
  const std::string out = argv[argc - 1];
  std::filesystem::create_directories(out);
  std::string data;
  // Each file's size is drawn before its bytes, so the trees stay as they were.
  auto write_one = [&](const std::string& path, size_t size) {
    fill(data, size);
    if (write_file(path, data)) return true;
    std::fprintf(stderr, "qm-bench-make-tree: cannot write %s\n", path.c_str());
    return false;
  };
  auto write_small = [&](const std::string& path) { return write_one(path, 256 + next() % 3841); };
  char name[32];
  if (folders) {
    // The folders are named in capitals, as the archive's members are; the
    // benchmark spells them otherwise in the game directory.
    const long s = std::strtol(argv[2], nullptr, 10);
    if (s < 1 || s > 9999) {
      std::fprintf(stderr, "qm-bench-make-tree: S must be 1 to 9999\n");
      return 2;
    }
    for (long i = 0; i < 4 * s; ++i) {
      std::snprintf(name, sizeof name, "/FI%05ld.DAT", i);
      if (!write_small(out + name)) return 1;
    }
    for (long i = 0; i < s; ++i) {
      std::snprintf(name, sizeof name, "/LIB%04ld", i);
      const std::string folder = out + name;
      std::filesystem::create_directories(folder);
      for (int j = 0; j < 4; ++j) {
        std::snprintf(name, sizeof name, "/FILE%d.DAT", j);
        if (!write_small(folder + name)) return 1;
      }
    }
    return 0;
  }
  const bool many = thousand || std::strcmp(argv[1], "many") == 0;
  const int files = thousand ? 1000 : many ? 65535 : 64;
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "/%s%05d.DAT", many ? "FI" : "BIG", i);
    if (!(many ? write_small(out + name) : write_one(out + name, 16u << 20))) return 1;
  }
  return 0;
}
