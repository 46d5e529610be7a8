// Our SZDD compressor and expander against outside implementations of the
// format: Debian's mscompress/msexpand and libmspack. Linux only, since those
// tools exist only there; the win32 side is covered by the committed
// mscompress fixtures in szdd_test.
#include <gtest/gtest.h>

#include <mspack.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "files/file_handles.h"
#include "resources/expand_file.h"
#include "resources/szdd_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

uint32_t read_handle(void* c, uint8_t* b, uint32_t n) { return Read_File(*static_cast<FileHandle*>(c), b, n); }
bool write_handle(void* c, const uint8_t* d, uint32_t n) {
  return Write_File(*static_cast<FileHandle*>(c), d, n) == n;
}

void compress_file(const std::string& in_path, const std::string& out_path, uint32_t size) {
  FileHandle in = Open_File(in_path.c_str());
  FileHandle out = Create_File(out_path.c_str());
  ASSERT_NE(in, NO_FILE);
  ASSERT_NE(out, NO_FILE);
  EXPECT_EQ(szdd::encode({read_handle, &in}, {write_handle, &out}, size).status, szdd::EncodeStatus::complete);
  Close_File(in);
  Close_File(out);
}

int run(const std::string& command) { return std::system(command.c_str()); }

struct Input {
  const char* name;
  std::string raw;
};

std::vector<Input> inputs() {
  std::mt19937 rng(77);
  std::string text, binary, mixed;
  static const char* words[] = {"quill ", "moor ", "heather ", "ink\r\n", "    ", "raven ", "1.10 ", "the "};
  while (text.size() < 300000) text += words[rng() % 8];
  for (int i = 0; i < 150000; ++i) binary += static_cast<char>(rng());
  while (mixed.size() < 1500000) {
    if (mixed.size() < 5000 || rng() % 2) {
      for (int i = rng() % 30; i >= 0; --i) mixed += static_cast<char>(rng() % 5 == 0 ? rng() : 'A' + rng() % 3);
    } else {
      size_t from = mixed.size() - 1 - rng() % 4095, len = 1 + rng() % 30;
      for (size_t i = 0; i < len; ++i) mixed += mixed[from + i];
    }
  }
  return {
      {"one byte", "x"},
      {"leading spaces", std::string(100, ' ') + "text after spaces" + std::string(5000, ' ')},
      {"text", text},
      {"random", binary},
      {"zero run", std::string(200000, '\0')},
      {"mixed", mixed},
  };
}

TEST(SzddCrossCheck, OutsideExpandersReadOurOutput) {
  msszdd_decompressor* mspack = mspack_create_szdd_decompressor(nullptr);
  ASSERT_NE(mspack, nullptr);
  TempDir dir;
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.name);
    write_whole_file(dir.file("raw"), in.raw);
    compress_file(dir.file("raw"), dir.file("ours"), static_cast<uint32_t>(in.raw.size()));

    ASSERT_EQ(run("msexpand < '" + dir.file("ours") + "' > '" + dir.file("by-msexpand") + "'"), 0);
    EXPECT_TRUE(read_whole_file(dir.file("by-msexpand")) == in.raw);

    ASSERT_EQ(mspack->decompress(mspack, dir.file("ours").c_str(), dir.file("by-mspack").c_str()), MSPACK_ERR_OK);
    EXPECT_TRUE(read_whole_file(dir.file("by-mspack")) == in.raw);
  }
  mspack_destroy_szdd_decompressor(mspack);
}

TEST(SzddCrossCheck, WeExpandWhatMscompressWrites) {
  for (const Input& in : inputs()) {
    // mscompress garbles inputs of only a few bytes (it writes zeros in
    // their place), so those prove nothing about our expander.
    if (in.raw.size() < 16) continue;
    SCOPED_TRACE(in.name);
    TempDir dir;  // mscompress will not replace an existing output
    write_whole_file(dir.file("raw"), in.raw);
    ASSERT_EQ(run("mscompress '" + dir.file("raw") + "' > /dev/null"), 0);
    ASSERT_EQ(Expand_File(dir.file("raw_").c_str(), dir.file("back").c_str()), 1);
    EXPECT_TRUE(read_whole_file(dir.file("back")) == in.raw);
  }
}

// The committed fixtures that the win32 suite expands must be exactly what
// mscompress writes for their originals.
TEST(SzddCrossCheck, FixturesAreMscompressOutput) {
  const char* root = std::getenv("QM_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::string data = std::string(root) + "/resources/testdata/";
  TempDir dir;
  for (const char* name : {"notes.txt", "mixed.bin"}) {
    SCOPED_TRACE(name);
    std::string raw = read_whole_file(data + name);
    write_whole_file(dir.file(name), raw);
    ASSERT_EQ(run("mscompress '" + dir.file(name) + "' > /dev/null"), 0);
    std::string fixture = data + std::string(name, std::string(name).size() - 1) + "_";
    EXPECT_TRUE(read_whole_file(dir.file(name) + "_") == read_whole_file(fixture));
  }
}

}  // namespace
