// The private temporary directory on POSIX systems: this user's alone, or
// none at all.
#include "files/temp_files.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#include "files/path_utils.h"
#include "tests/support/temp_dir.h"

namespace {

// Points TMPDIR at a fresh directory for one test.
class PrivateTemp : public ::testing::Test {
 protected:
  std::string temp_directory() {
    char dir[PATH_BUFFER_SIZE] = "unchanged";
    return get_temp_directory(dir, sizeof dir) ? dir : (dir[0] == '\0' ? "" : "left text");
  }
  unsigned mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  }
  TempDir base_;
  ScopedEnv tmpdir_{"TMPDIR", base_.path().c_str()};
  std::string private_ = base_.path() + "quillmoor-" + std::to_string(geteuid());
};

TEST_F(PrivateTemp, MadeWithMode0700AndReused) {
  EXPECT_EQ(temp_directory(), private_ + "/");
  struct stat st;
  ASSERT_EQ(::lstat(private_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(mode_of(private_), 0700u);
  write_whole_file(private_ + "/UPDATE.PL", "left by an earlier run");
  EXPECT_EQ(temp_directory(), private_ + "/");
  EXPECT_TRUE(file_exists(private_ + "/UPDATE.PL"));
}

// A directory of ours that others could reach may already hold what they
// put there, so it is refused, and left as it is rather than tightened.
TEST_F(PrivateTemp, AModeOpenToOthersIsRefusedAndLeftAlone) {
  for (unsigned mode : {0755u, 0750u, 0705u, 0770u, 0707u, 0777u, 01777u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(private_.c_str(), mode), 0);
    EXPECT_EQ(temp_directory(), "");
    EXPECT_EQ(mode_of(private_), mode);
    ASSERT_EQ(::rmdir(private_.c_str()), 0);
  }
}

TEST_F(PrivateTemp, ALinkOrAFileInItsPlaceIsRefused) {
  TempDir elsewhere;
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), private_.c_str()), 0);
  EXPECT_EQ(temp_directory(), "");
  ::unlink(private_.c_str());
  write_whole_file(private_, "not a directory");
  EXPECT_EQ(temp_directory(), "");
}

TEST_F(PrivateTemp, ADirectoryOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
  ASSERT_EQ(::chown(private_.c_str(), 4242, 4242), 0);
  EXPECT_EQ(temp_directory(), "");
}

TEST_F(PrivateTemp, RelativeTmpdirFallsBackToTmp) {
  ScopedEnv relative("TMPDIR", "relative/dir");
  std::string expected = "/tmp/quillmoor-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(temp_directory(), expected);
}

}  // namespace
