// The sample patch that the build packs into the program: its compressed
// payload expands to the library of the game files, and the reader and the
// install run's file count see the tree that was packed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files/byte_order.h"
#include "heap/heap.h"
#include "installer/tree_copy.h"
#include "library/library.h"
#include "resources/expand_file.h"
#include "resources/resource_files.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SamplePayload, ExpandsToTheArchiveOfTheGameFiles) {
  TempDir dir;
  std::string packed = dir.file("UPDATE.PL_"), expanded = dir.file("UPDATE.PL");
  ASSERT_EQ(Write_Resource_File("UPDATE.PL_", "FILE", packed.c_str()), 1);
  EXPECT_EQ(read_whole_file(packed).rfind("SZDD\x88\xF0\x27\x33" "A", 0), 0u);
  ASSERT_EQ(Expand_File(packed.c_str(), expanded.c_str()), 1);
  std::string library = read_whole_file(expanded);
  ASSERT_EQ(library.size(), 1399986u);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(library.data());
  EXPECT_EQ(get_le16(p), 2u);
  EXPECT_EQ(get_le32(p + 2), 1399946u);
  EXPECT_EQ(library.substr(6, 4), "2BIL");
  // Entry 0, the game's executable; entry 1, the nested script library.
  const uint8_t* entries = p + 1399946;
  EXPECT_EQ(get_le32(entries), 10u);
  EXPECT_EQ(get_le32(entries + 16), 0x247B4B0Eu);
  EXPECT_EQ(get_le32(entries + 20), 671754u);
  EXPECT_EQ(library.substr(1399946 + 24, 12), std::string("script\0\0pl\0\0", 12));
  EXPECT_EQ(get_le32(entries + 36), 0x247B582Fu);
  EXPECT_EQ(get_le16(p + 671754), 125u);
  EXPECT_EQ(get_le32(p + 671754 + 2), 725692u);
  // The build's own copy of the archive, before compression.
  const char* build = std::getenv("QM_BINARY_DIR");
  ASSERT_NE(build, nullptr) << "QM_BINARY_DIR names the host build";
  std::string staged = std::string(build) + "/patch/UPDATE.PL";
  EXPECT_TRUE(read_whole_file(staged) == library);

  // The library reader sees the same tree the install run walks: the game's
  // executable and the nested script library of 125 plain members.
  Heap heap;
  Create_Heap(0x40000, &heap, "sample payload test heap");
  EXPECT_EQ(Count_Files(nullptr, expanded.c_str()), 126);
  {
    LibraryCursor top;
    ASSERT_TRUE(top.Open(nullptr, expanded.c_str()));
    ASSERT_TRUE(top.First());
    std::string exe = top.Name();
    EXPECT_EQ(exe.size(), 10u) << exe;
    for (size_t i = 0; i < exe.size(); ++i) {
      if (i == 6) {
        EXPECT_EQ(exe[i], '.');
      } else {
        EXPECT_TRUE(exe[i] >= 'a' && exe[i] <= 'z') << exe;
      }
    }
    EXPECT_EQ(top.Attributes(), 0u);
    EXPECT_EQ(top.Size(), 671744u);
    EXPECT_EQ(top.Time(), 0x247B4B0Eu);
    ASSERT_TRUE(top.Next());
    EXPECT_STREQ(top.Name(), "script.pl");
    EXPECT_EQ(top.Attributes(), LIBRARY_ATTRIBUTE_NESTED);
    EXPECT_EQ(top.Size(), 728192u);
    EXPECT_EQ(top.Time(), 0x247B582Fu);
    LibraryCursor scripts;
    ASSERT_TRUE(scripts.Open(&top, "script.pl"));
    int plain = 0;
    for (scripts.First(); scripts.Valid(); scripts.Next()) {
      EXPECT_EQ(scripts.Attributes(), 0u) << scripts.Name();
      ++plain;
    }
    EXPECT_EQ(plain, 125);
    EXPECT_FALSE(top.Next());
  }
  Destroy_Heap(&heap);
}

}  // namespace
