// The temporary directory as the file layer sees it, on both targets.
#include "files/temp_files.h"

#include <gtest/gtest.h>

#include <string>

#include "files/directory_lock.h"
#include "files/file_handles.h"
#include "files/path_utils.h"
#include "files/staging.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(TempDirectory, IsADirectoryTheFileLayerCanWriteIn) {
  char dir[PATH_BUFFER_SIZE];
  // The directory is joined straight onto a file name below, so it has to end in a separator.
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
  // Four bytes hold three characters and the terminator, too few for the path; the failure has to
  // leave an empty text, not a path cut short.
  EXPECT_FALSE(get_temp_directory(tiny, sizeof tiny));
  EXPECT_EQ(tiny[0], '\0');
}

TEST(RunDirectory, EachRunHasOneOfItsOwnWhichGoesWithItsFiles) {
  RunDirectory first, second;
  char reason[RUN_DIRECTORY_REASON_SIZE] = "";
  ASSERT_TRUE(first.make(reason)) << reason;
  ASSERT_TRUE(second.make(reason)) << reason;
  const std::string a = first.path(), b = second.path();
  EXPECT_NE(a, b);
  char shared[260];
  ASSERT_TRUE(get_temp_directory(shared, sizeof shared));
  // Searching backwards from position 0 can only match at the start, so this is a prefix test: the
  // run's directory lies inside the shared one.
  EXPECT_EQ(a.rfind(shared, 0), 0u) << a;
  // Making the second took nothing of the first, which is alive.
  FileHandle h = create_new_file((a + "UPDATE.PL").c_str());
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Write_File(h, "abc", 3), 3u);
  EXPECT_NE(Close_File(h), 0);
  // The name is taken now, so a second creation must fail and leave the three bytes as they are.
  EXPECT_EQ(create_new_file((a + "UPDATE.PL").c_str()), NO_FILE);
  // Making a run directory clears away those of dead runs. The first is still marked as in use, so
  // its file has to survive this.
  RunDirectory third;
  ASSERT_TRUE(third.make(reason)) << reason;
  EXPECT_EQ(read_whole_file(a + "UPDATE.PL"), "abc");

  // Removing empties the path as well, and the destructor's own call later finds nothing to do.
  first.remove();
  EXPECT_STREQ(first.path(), "");
  EXPECT_FALSE(file_exists(a + "UPDATE.PL"));
  EXPECT_FALSE(file_exists(a));
}

TEST(DirectoryLock, OneHolderAtATime) {
  TempDir dir;
  DirectoryLock first, second;
  EXPECT_EQ(first.acquire(dir.path().c_str()), DirectoryLock::LOCKED);
  EXPECT_EQ(second.acquire(dir.path().c_str()), DirectoryLock::BUSY);
  // The same directory spelt without its separator is the same lock.
  const std::string bare = dir.path().substr(0, dir.path().size() - 1);
  // Dropping the last character of the path takes off only its separator.
  EXPECT_EQ(second.acquire(bare.c_str()), DirectoryLock::BUSY);
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_EQ(second.acquire(bare.c_str()), DirectoryLock::LOCKED);
  EXPECT_TRUE(second.held());
  // The first lock was released above, so it is the missing directory that fails here, which is
  // told apart from a lock someone else holds.
  EXPECT_EQ(first.acquire(dir.file("missing").c_str()), DirectoryLock::FAILED);
}

// A name matches only as "~qm", exactly eight hex digits in upper case and ".tmp", with the case
// of each letter counting.
TEST(Staging, NamesFilesOfItsOwnPatternOnly) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"~qm0123ABCD.tmp", true},  {"~qmFFFFFFFF.tmp", true},  {"~qm0123abcd.tmp", false},
      {"~QM0123ABCD.TMP", false}, {"~qm0123ABC.tmp", false},  {"~qm0123ABCDE.tmp", false},
      {"~qm0123ABCD.tmpx", false}, {"~qmGGGGGGGG.tmp", false}, {"qm0123ABCD.tmp", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_staging_name(c.name), c.ours) << c.name;
  EXPECT_FALSE(is_staging_name(nullptr));
}

TEST(Staging, AStagedFileTakesTheNameOnlyWhenRenamed) {
  TempDir dir;
  std::string staged;
  FileHandle h = create_staging_file(dir.path(), &staged);
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(staged.rfind(dir.path(), 0), 0u);
  // The staged path is a full one, while the pattern is for bare names, so the directory's length
  // is skipped first.
  EXPECT_TRUE(is_staging_name(staged.c_str() + dir.path().size())) << staged;
  EXPECT_EQ(Write_File(h, "new", 3), 3u);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_FALSE(file_exists(dir.file("NEW.DAT")));
  EXPECT_TRUE(replace_with_staged(staged, dir.file("NEW.DAT")));
  EXPECT_EQ(read_whole_file(dir.file("NEW.DAT")), "new");
  EXPECT_FALSE(file_exists(staged));

  // Over an existing file too.
  h = create_staging_file(dir.path(), &staged);
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Write_File(h, "newer", 5), 5u);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_TRUE(replace_with_staged(staged, dir.file("NEW.DAT")));
  EXPECT_EQ(read_whole_file(dir.file("NEW.DAT")), "newer");

  // Leftovers: only ours go.
  write_whole_file(dir.file("~qm00000001.tmp"), "left");
  write_whole_file(dir.file("~qmkeep.tmp"), "kept");
  // Both staged files were renamed away and "keep" is not eight hex digits, which leaves one file
  // to count.
  EXPECT_EQ(remove_stale_staging_files(dir.path()), 1);
  EXPECT_FALSE(file_exists(dir.file("~qm00000001.tmp")));
  EXPECT_TRUE(file_exists(dir.file("~qmkeep.tmp")));
  EXPECT_TRUE(file_exists(dir.file("NEW.DAT")));
}

}  // namespace
