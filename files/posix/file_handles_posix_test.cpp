#include "files/file_handles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

// Moves from the current place or from the end can reach 4 GiB, where a
// 32-bit result no longer tells a position from failure. (Under Wine such a
// move wraps instead of failing, so this is checked on linux only.)
TEST(FileHandlesPosix, AMovePastWhatThirtyTwoBitsTellFailsAndStaysPut) {
  TempDir dir;
  std::string name = dir.file("sparse.bin");
  write_whole_file(name, "abc");
  // Sparse: no data is written.
  std::filesystem::resize_file(name, 0xC0000000ull);
  FileHandle h = Open_File(name.c_str());
  ASSERT_NE(h, NO_FILE);

  EXPECT_EQ(Seek_File(h, 0x7FFFFFFF, SEEK_FROM_START), 0x7FFFFFFFu);
  EXPECT_EQ(Seek_File(h, 0x7FFFFFFF, SEEK_FROM_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(Seek_File(h, 1, SEEK_FROM_CURRENT), 0xFFFFFFFFu);
  EXPECT_EQ(Tell_File(h), 0xFFFFFFFEu);
  EXPECT_EQ(Seek_File(h, 5, SEEK_FROM_CURRENT), 0xFFFFFFFFu);
  EXPECT_EQ(Tell_File(h), 0xFFFFFFFEu);

  EXPECT_EQ(Seek_File(h, 5, SEEK_FROM_START), 5u);
  EXPECT_EQ(Seek_File(h, 0x7FFFFFFF, SEEK_FROM_END), 0xFFFFFFFFu);
  EXPECT_EQ(Tell_File(h), 5u);
  EXPECT_EQ(Seek_File(h, -0x40000000, SEEK_FROM_END), 0x80000000u);
  char c = 'x';
  EXPECT_EQ(Read_File(h, &c, 1), 1u);
  EXPECT_EQ(c, '\0');
  EXPECT_EQ(Close_File(h), 1);
}
