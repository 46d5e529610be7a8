// Our SZDD compressor and both targets' expanders against outside
// implementations of the format: Debian's mscompress/msexpand and libmspack.
// Each input is compressed by us and by mscompress, and every expander at
// hand must give the original back from both: msexpand, libmspack, this
// build's Expand_File, and the win32 build's Expand_File (the platform's LZ
// service) run under Wine when the win32 build is there. The tools exist only
// on linux, so the test is linux's and drives the win32 expander from here.
#include <gtest/gtest.h>

#include <mspack.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/file_handles.h"
#include "resources/expand_file.h"
#include "resources/szdd_encoder.h"
#include "resources/szdd_file_streams.h"
#include "tests/support/temp_dir.h"

namespace {

void compress_file(const std::string& in_path, const std::string& out_path, uint32_t size) {
  FileHandle in = Open_File(in_path.c_str());
  FileHandle out = Create_File(out_path.c_str());
  ASSERT_NE(in, NO_FILE);
  ASSERT_NE(out, NO_FILE);
  EXPECT_EQ(szdd::encode(szdd::file_source(in), szdd::file_sink(out), size).status, szdd::EncodeStatus::complete);
  EXPECT_NE(Close_File(in), 0);
  EXPECT_NE(Close_File(out), 0);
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

struct Expander {
  std::string name;
  // Expands the SZDD file `in` to `out`; false when the expander reported
  // a failure.
  std::function<bool(const std::string& in, const std::string& out)> expand;
};

std::vector<Expander> expanders(msszdd_decompressor* mspack) {
  std::vector<Expander> list = {
      {"msexpand", [](const std::string& in, const std::string& out) {
         return run("msexpand < '" + in + "' > '" + out + "'") == 0;
       }},
      {"libmspack", [mspack](const std::string& in, const std::string& out) {
         return mspack->decompress(mspack, in.c_str(), out.c_str()) == MSPACK_ERR_OK;
       }},
      {"Expand_File (linux)", [](const std::string& in, const std::string& out) {
         return Expand_File(in.c_str(), out.c_str()) == 1;
       }},
  };
  const char* win32 = std::getenv("QM_WIN32_SZDD_EXPAND");
  const char* source = std::getenv("QM_SOURCE_DIR");
  const char* prefix = std::getenv("QM_WINE_PREFIX");
  if (win32 != nullptr && source != nullptr && prefix != nullptr) {
    std::string command = std::string(source) + "/cmake/wine-run.sh '" + prefix + "' '" + win32 + "'";
    // Drive Z: of a Wine prefix is the root of the linux file system.
    list.push_back({"Expand_File (win32, Wine's LZ service)", [command](const std::string& in, const std::string& out) {
                      return run(command + " 'Z:" + in + "' 'Z:" + out + "'") == 0;
                    }});
  }
  return list;
}

TEST(SzddCrossCheck, EveryExpanderGivesTheOriginalOfEveryCompressor) {
  msszdd_decompressor* mspack = mspack_create_szdd_decompressor(nullptr);
  ASSERT_NE(mspack, nullptr);
  std::vector<Expander> all = expanders(mspack);
  if (std::getenv("QM_WIN32_SZDD_EXPAND") == nullptr) {
    std::printf("note: no win32 build; its expander is left out\n");
  }
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.name);
    TempDir dir;  // mscompress will not replace an existing output
    write_whole_file(dir.file("raw"), in.raw);
    std::vector<std::string> forms;
    compress_file(dir.file("raw"), dir.file("ours_"), static_cast<uint32_t>(in.raw.size()));
    forms.push_back("ours_");
    // mscompress garbles inputs of only a few bytes (it writes zeros in
    // their place), so its output of those proves nothing.
    if (in.raw.size() >= 16) {
      ASSERT_EQ(run("mscompress '" + dir.file("raw") + "' > /dev/null"), 0);
      forms.push_back("raw_");
    }
    for (const std::string& form : forms) {
      for (const Expander& e : all) {
        SCOPED_TRACE(form + " by " + e.name);
        std::remove(dir.file("back").c_str());
        ASSERT_TRUE(e.expand(dir.file(form), dir.file("back")));
        EXPECT_TRUE(read_whole_file(dir.file("back")) == in.raw);
      }
    }
  }
  mspack_destroy_szdd_decompressor(mspack);
}

// The committed fixtures that the win32 suite expands in-process must be
// exactly what mscompress writes for their originals.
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
