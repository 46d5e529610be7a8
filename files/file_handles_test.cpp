#include "files/file_handles.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

TEST(FileHandles, OpenMissingFileGivesNoFile) {
  TempDir dir;
  EXPECT_EQ(Open_File(dir.file("missing.bin").c_str()), NO_FILE);
}

TEST(FileHandles, CreateTruncatesAndNeverMakesDirectories) {
  TempDir dir;
  std::string name = dir.file("data.bin");
  write_whole_file(name, "old contents");
  FileHandle h = Create_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Write_File(h, "new", 3), 3u);
  EXPECT_EQ(Close_File(h), 1);
  EXPECT_EQ(read_whole_file(name), "new");
  EXPECT_EQ(Create_File(dir.file("nodir/x.bin").c_str()), NO_FILE);
}

TEST(FileHandles, ReadsStopAtTheEndAndSeeksAreFromTheStart) {
  TempDir dir;
  std::string name = dir.file("abc.bin");
  write_whole_file(name, "abcdefgh");
  FileHandle h = Open_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Tell_File(h), 0u);
  char buf[16] = {};
  EXPECT_EQ(Read_File(h, buf, 0), 0u);
  EXPECT_EQ(Seek_File(h, 5, SEEK_FROM_START), 5u);
  EXPECT_EQ(Tell_File(h), 5u);
  EXPECT_EQ(Read_File(h, buf, 16), 3u);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_EQ(Read_File(h, buf, 16), 0u);
  EXPECT_EQ(Seek_File(h, 100, SEEK_FROM_START), 100u);
  EXPECT_EQ(Read_File(h, buf, 4), 0u);
  EXPECT_EQ(Seek_File(h, -1, SEEK_FROM_START), 0xFFFFFFFFu);
  EXPECT_EQ(Tell_File(h), 100u);
  EXPECT_EQ(Close_File(h), 1);
}
