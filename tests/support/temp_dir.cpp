/*
 * Makes uniquely named directories and reads or writes whole files in binary mode, so line ends
 * stay as they are.
 */
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("qmtest-" + std::to_string(rng() % 100000000));
    std::error_code ec;
    // Gives false when the name is already taken, and another number is then tried, so the
    // directory is always one made here.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      break;
    }
  }
  char sep = static_cast<char>(fs::path::preferred_separator);
  if (path_.empty() || path_.back() != sep) path_ += sep;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are dropped, since a destructor must not throw; what can't be deleted stays behind.
  fs::remove_all(path_, ec);
}

// A file that can't be opened reads as empty; file_exists tells the two apart.
std::string read_whole_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void write_whole_file(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}
