// The private temporary directory on POSIX systems: this user's alone, or
// none at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_utils.h"
#include "installer/staged_file.h"
#include "installer/temp_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Points TMPDIR at a fresh directory for one test.
class PrivateTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TMPDIR", base_.path().c_str(), 1);
    // The name is tied to the effective user: for id 1000 it is quillmoor-1000 directly below the
    // base.
    private_ = base_.path() + "quillmoor-" + std::to_string(geteuid());
  }
  void TearDown() override {
    if (had_) setenv("TMPDIR", saved_.c_str(), 1); else unsetenv("TMPDIR");
  }
  // Folds three outcomes into one string: the path on success, "" when refused with the buffer
  // emptied, and "left text" when refused with something still in it. The "unchanged" put in
  // beforehand exposes a refusal that never touches the buffer.
  std::string temp_directory() {
    char dir[PATH_BUFFER_SIZE] = "unchanged";
    return get_temp_directory(dir, sizeof dir) ? dir : (dir[0] == '\0' ? "" : "left text");
  }
  TempDir base_;
  std::string private_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(PrivateTemp, MadeWithMode0700AndReused) {
  EXPECT_EQ(temp_directory(), private_ + "/");
  struct stat st;
  // lstat does not follow links, so only a real directory passes.
  ASSERT_EQ(::lstat(private_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The file shows that the second call keeps the directory and its contents instead of making it
  // afresh.
  write_whole_file(private_ + "/UPDATE.PL", "left by an earlier run");
  EXPECT_EQ(temp_directory(), private_ + "/");
  EXPECT_TRUE(file_exists(private_ + "/UPDATE.PL"));
}

TEST_F(PrivateTemp, AnOpenModeOfOurOwnIsTightened) {
  // The umask can cut down mkdir's mode, so the open mode is set by a chmod of its own.
  ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
  ::chmod(private_.c_str(), 0777);
  EXPECT_EQ(temp_directory(), private_ + "/");
  struct stat st;
  ASSERT_EQ(::stat(private_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PrivateTemp, ALinkOrAFileInItsPlaceIsRefused) {
  TempDir elsewhere;
  // The link leads to a usable directory of the same user, and is refused all the same.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), private_.c_str()), 0);
  EXPECT_EQ(temp_directory(), "");
  ::unlink(private_.c_str());
  write_whole_file(private_, "not a directory");
  EXPECT_EQ(temp_directory(), "");
}

TEST_F(PrivateTemp, ADirectoryOfAnotherUserIsRefused) {
  // Only root can give a directory away, so other users skip this case.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
  ASSERT_EQ(::chown(private_.c_str(), 4242, 4242), 0);
  EXPECT_EQ(temp_directory(), "");
}

TEST_F(PrivateTemp, RelativeTmpdirFallsBackToTmp) {
  // A relative path would depend on the current directory, so /tmp takes its place. TearDown
  // restores the value saved before SetUp, not this one.
  setenv("TMPDIR", "relative/dir", 1);
  std::string expected = "/tmp/quillmoor-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(temp_directory(), expected);
}

TEST(StagedFilePosix, KeepsPermissionBitsAndReplacesThroughALink) {
  TempDir dir;
  std::string game = dir.file("GAME.EXE");
  write_whole_file(game, "old");
  ASSERT_EQ(::chmod(game.c_str(), 0751), 0);
  std::string link = dir.file("LINK.EXE");
  // The staged file is opened by this second name, yet the contents must arrive in GAME.EXE.
  ASSERT_EQ(::symlink(game.c_str(), link.c_str()), 0);

  StagedFile staged;
  FileHandle h = staged.open(link.c_str());
  ASSERT_NE(h, NO_FILE);
  // The handle is a plain file descriptor here, so write can use it directly.
  ASSERT_EQ(::write(h, "new", 3), 3);
  ASSERT_TRUE(staged.commit());

  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // stat is used on the target, since its mode and not the link's has to survive.
  ASSERT_EQ(::stat(game.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(read_whole_file(game), "new");
}

}  // namespace
