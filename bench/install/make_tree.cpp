// Writes a large game tree for the install benchmark, the same bytes on
// every run:
//
//   qm-bench-make-tree many OUT_DIR   65,535 files of 256 bytes to 4 KiB
//   qm-bench-make-tree huge OUT_DIR   1 GiB in 64 files of 16 MiB
//
// File contents mix text-like runs, which compress, with noise, which does
// not, roughly as game data does.
#include <cstdint>
#include <cstdio>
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
  if (argc != 3 || (std::strcmp(argv[1], "many") != 0 && std::strcmp(argv[1], "huge") != 0)) {
    std::fprintf(stderr, "usage: qm-bench-make-tree many|huge OUT_DIR\n");
    return 2;
  }
  const std::string out = argv[2];
  std::filesystem::create_directories(out);
  const bool many = std::strcmp(argv[1], "many") == 0;
  const int files = many ? 65535 : 64;
  std::string data;
  for (int i = 0; i < files; ++i) {
    fill(data, many ? 256 + next() % 3841 : (16u << 20));
    char name[32];
    std::snprintf(name, sizeof name, "%s%05d.DAT", many ? "FI" : "BIG", i);
    if (!write_file(out + "/" + name, data)) {
      std::fprintf(stderr, "qm-bench-make-tree: cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
