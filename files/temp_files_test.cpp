// The temporary directory as the file layer sees it, on both targets.
#include "files/temp_files.h"

#include <gtest/gtest.h>

#include <string>

#include "files/file_handles.h"
#include "files/path_utils.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(TempDirectory, IsADirectoryTheFileLayerCanWriteIn) {
  char dir[PATH_BUFFER_SIZE];
  ASSERT_TRUE(get_temp_directory(dir, sizeof dir));
  std::string d = dir;
  ASSERT_FALSE(d.empty());
  EXPECT_TRUE(d.back() == '\\' || d.back() == '/');
  std::string path = d + "qm-probe.tmp";
  FileHandle h = Create_File(path.c_str());
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Write_File(h, "x", 1), 1u);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_TRUE(delete_file(path.c_str()));
  EXPECT_FALSE(file_exists(path));
  // A file that is already gone counts as deleted.
  EXPECT_TRUE(delete_file(path.c_str()));

  char tiny[4];
  EXPECT_FALSE(get_temp_directory(tiny, sizeof tiny));
  EXPECT_EQ(tiny[0], '\0');
}

}  // namespace
