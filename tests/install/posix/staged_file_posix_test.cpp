// Staged replacement of files on POSIX systems: permission bits and links.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/staged_file.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(StagedFilePosix, KeepsPermissionBitsAndReplacesThroughALink) {
  TempDir dir;
  std::string game = dir.file("GAME.EXE");
  write_whole_file(game, "old");
  // An unusual mode, so that one a new file gets by default would not pass for it.
  ASSERT_EQ(::chmod(game.c_str(), 0751), 0);
  std::string link = dir.file("LINK.EXE");
  ASSERT_EQ(::symlink(game.c_str(), link.c_str()), 0);

  StagedFile staged;
  FileHandle h = staged.open(link.c_str());
  ASSERT_NE(h, NO_FILE);
  ASSERT_EQ(::write(h, "new", 3), 3);
  ASSERT_TRUE(staged.commit());

  struct stat st;
  // lstat looks at the link itself: a commit that renamed over the link's path would have left a
  // regular file here.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(game.c_str(), &st), 0);
  // The mask includes the setuid, setgid and sticky bits, which must stay clear.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(read_whole_file(game), "new");
}

}  // namespace
