#include "files/file_handles.h"
#include "files/file_guards.h"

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

TEST(FileGuards, SavedPositionPutsTheFileBackAndSaysWhenItCannot) {
  TempDir dir;
  std::string name = dir.file("abc.bin");
  write_whole_file(name, "abcdefgh");
  FileCloser file(Open_File(name.c_str()));
  ASSERT_TRUE(file.is_open());
  ASSERT_EQ(Seek_File(file.get(), 3, SEEK_FROM_START), 3u);
  {
    SavedPosition saved(file.get());
    ASSERT_EQ(Seek_File(file.get(), 6, SEEK_FROM_START), 6u);
    EXPECT_TRUE(saved.restore());
    ASSERT_EQ(Seek_File(file.get(), 1, SEEK_FROM_START), 1u);
  }
  // restore() was called: leaving the scope moves nothing again.
  EXPECT_EQ(Tell_File(file.get()), 1u);
  {
    SavedPosition saved(file.get());
    ASSERT_EQ(Seek_File(file.get(), 7, SEEK_FROM_START), 7u);
  }
  EXPECT_EQ(Tell_File(file.get()), 1u);

  SavedPosition nowhere(NO_FILE);
  EXPECT_FALSE(nowhere.restore());
}

TEST(FileGuards, FileCloserReportsTheCloseOnce) {
  TempDir dir;
  std::string name = dir.file("out.bin");
  FileCloser file(Create_File(name.c_str()));
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(Write_File(file.get(), "abc", 3), 3u);
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(file.close());
  EXPECT_EQ(read_whole_file(name), "abc");
  EXPECT_FALSE(FileCloser(NO_FILE).close());
}
