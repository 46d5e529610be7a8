// The private temporary directory on POSIX systems: this user's alone, or
// none at all.
#include "files/temp_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_handles.h"
#include "tests/support/scoped_env.h"
#include "files/path_utils.h"
#include "tests/support/temp_dir.h"

namespace {

// Points TMPDIR at a fresh directory for one test.
class PrivateTemp : public ::testing::Test {
 protected:
  // The buffer starts as "unchanged" so that a refusal which doesn't empty it shows up: that gives
  // "left text", and a comparison with "" holds only when the call failed and cleared the buffer.
  std::string temp_directory() {
    char dir[PATH_BUFFER_SIZE] = "unchanged";
    return get_temp_directory(dir, sizeof dir) ? dir : (dir[0] == '\0' ? "" : "left text");
  }
  // Looks with lstat, so a link is judged itself and not by what it leads to. The mask keeps the
  // sticky and set-id bits beside the permissions; ~0u lies outside the mask and so equals no real
  // mode.
  unsigned mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  }
  // The order of these three matters: the two below read base_.path() as they are initialized.
  // That path ends in "/", so the names are joined straight on.
  TempDir base_;
  ScopedEnv tmpdir_{"TMPDIR", base_.path().c_str()};
  std::string private_ = base_.path() + "quillmoor-" + std::to_string(geteuid());
};

TEST_F(PrivateTemp, MadeWithMode0700AndReused) {
  EXPECT_EQ(temp_directory(), private_ + "/");
  struct stat st;
  ASSERT_EQ(::lstat(private_.c_str(), &st), 0);
  // mode_of masks the file type away, so the type is checked from a full stat here.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(mode_of(private_), 0700u);
  // A marker: it is still there after the second call only if the directory was taken as it stood
  // and not emptied or made again.
  write_whole_file(private_ + "/UPDATE.PL", "left by an earlier run");
  EXPECT_EQ(temp_directory(), private_ + "/");
  EXPECT_TRUE(file_exists(private_ + "/UPDATE.PL"));
}

// A directory of ours that others could reach may already hold what they
// put there, so it is refused, and left as it is rather than tightened.
TEST_F(PrivateTemp, AModeOpenToOthersIsRefusedAndLeftAlone) {
  // Each mode adds something to 0700: 0750 lets in the group alone, 0705 the others alone, and
  // 01777 has the sticky bit as well, which must not excuse it.
  for (unsigned mode : {0755u, 0750u, 0705u, 0770u, 0707u, 0777u, 01777u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
    // mkdir's mode is cut by the creation mask (0777 under 022 becomes 0755), so chmod sets the
    // exact one.
    ASSERT_EQ(::chmod(private_.c_str(), mode), 0);
    EXPECT_EQ(temp_directory(), "");
    EXPECT_EQ(mode_of(private_), mode);
    // Clears the way for the next round's mkdir. rmdir takes an empty directory only, so this also
    // shows that the refused call put nothing inside.
    ASSERT_EQ(::rmdir(private_.c_str()), 0);
  }
}

TEST_F(PrivateTemp, ALinkOrAFileInItsPlaceIsRefused) {
  TempDir elsewhere;
  // The link's target is a 0700 directory of this same user, so it would pass if the link were
  // followed; the link itself has to be the reason for the refusal.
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
  // The mode stays 0700, which leaves the owner as the one thing wrong with the directory.
  ASSERT_EQ(::chown(private_.c_str(), 4242, 4242), 0);
  EXPECT_EQ(temp_directory(), "");
}

TEST_F(PrivateTemp, RelativeTmpdirFallsBackToTmp) {
  // Stands in for the fixture's TMPDIR within this test, so the expected path lies in the
  // machine's own /tmp and not under base_; for user 1000 it is "/tmp/quillmoor-1000/".
  ScopedEnv relative("TMPDIR", "relative/dir");
  std::string expected = "/tmp/quillmoor-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(temp_directory(), expected);
}

}  // namespace

namespace {

// The run directory stands on the private directory when that one can be
// used, and beside it, made fresh, when it can't; what is there already is
// never used, changed or written through.
TEST_F(PrivateTemp, ARunDirectoryIsFreshAndPrivateAndFallsBackBesideAnUnusableOne) {
  TempDir victim;
  const std::string victim_file = victim.file("profile");
  write_whole_file(victim_file, "the victim's own");
  struct Case {
    const char* what;
    std::function<void()> plant;  // makes the per-user directory unusable
    bool fallback;
  } cases[] = {
      {"usable", [] {}, false},
      {"open to others, with a planted link",
       [&] {
         ASSERT_EQ(::mkdir(private_.c_str(), 0777), 0);
         ASSERT_EQ(::chmod(private_.c_str(), 0777), 0);
         // The link has the very name the run writes below, so a run that unpacked in this
         // directory could write through it into the victim's file.
         ASSERT_EQ(::symlink(victim_file.c_str(), (private_ + "/UPDATE.PL").c_str()), 0);
       },
       true},
      {"a link", [&] { ASSERT_EQ(::symlink(victim.path().c_str(), private_.c_str()), 0); }, true},
      {"another user's",
       [&] {
         ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
         // Giving a directory away takes root; any other user opens it to the group instead, which
         // makes it unusable too.
         if (geteuid() == 0) ASSERT_EQ(::chown(private_.c_str(), 4242, 4242), 0);
         else ASSERT_EQ(::chmod(private_.c_str(), 0770), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An ASSERT that fails inside the lambda returns from the lambda alone, and the case goes on
    // after it.
    c.plant();
    struct stat before {};
    ::lstat(private_.c_str(), &before);
    {
      // The inner block ends the run's life before the checks below, which look at what its
      // destructor leaves.
      RunDirectory run;
      char reason[RUN_DIRECTORY_REASON_SIZE] = "";
      ASSERT_TRUE(run.make(reason)) << reason;
      const std::string dir = run.path();
      ASSERT_EQ(dir.back(), '/');
      const std::string expected_parent = c.fallback ? base_.path() : private_ + "/";
      EXPECT_EQ(dir.rfind(expected_parent, 0), 0u) << dir;
      // The slash is cut off because lstat on a path ending in one would follow a link, and the
      // entry itself is meant.
      EXPECT_EQ(mode_of(dir.substr(0, dir.size() - 1)), 0700u);
      FileHandle h = create_new_file((dir + "UPDATE.PL").c_str());
      ASSERT_NE(h, NO_FILE);
      EXPECT_EQ(Write_File(h, "payload", 7), 7u);
      EXPECT_NE(Close_File(h), 0);
      // A second file of the name is refused: the first is never reopened.
      EXPECT_EQ(create_new_file((dir + "UPDATE.PL").c_str()), NO_FILE);
    }
    EXPECT_EQ(read_whole_file(victim_file), "the victim's own");
    struct stat after {};
    ::lstat(private_.c_str(), &after);
    // In the usable case nothing stood there beforehand, so `before` is still zeros and there is
    // nothing to compare.
    if (c.fallback) {
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // Nothing of the run is left: the fallback directories are gone too.
    std::string left;
    // TMPDIR already named base_ when the victim directory was made, so that one can stand in here
    // too; it and the per-user directory are left out of the count.
    for (const auto& e : std::filesystem::directory_iterator(base_.path()))
      if (e.path().string() != private_ && e.path().string() + "/" != victim.path()) left += e.path().string() + " ";
    EXPECT_EQ(left, "");
    // remove_all takes a link away without following it, so the victim directory outlasts the "a
    // link" case.
    std::filesystem::remove_all(private_);
  }
}

TEST_F(PrivateTemp, CreatingANewFileNeverOpensWhatIsThere) {
  TempDir dir;
  TempDir victim;
  write_whole_file(victim.file("target"), "kept");
  ASSERT_EQ(::symlink(victim.file("target").c_str(), dir.file("link").c_str()), 0);
  // A plain creating open would follow this link and make "absent" in the victim's directory; the
  // check below that it doesn't exist catches that.
  ASSERT_EQ(::symlink(victim.file("absent").c_str(), dir.file("dangling").c_str()), 0);
  write_whole_file(dir.file("file"), "kept");
  for (const char* name : {"link", "dangling", "file"}) EXPECT_EQ(create_new_file(dir.file(name).c_str()), NO_FILE) << name;
  EXPECT_EQ(read_whole_file(victim.file("target")), "kept");
  EXPECT_FALSE(file_exists(victim.file("absent")));
  EXPECT_EQ(read_whole_file(dir.file("file")), "kept");
}

TEST_F(PrivateTemp, ARefusalNamesThePathAndTheReason) {
  // With the parent itself missing, neither the per-user directory nor one beside it can be made,
  // so make has no place left to fall back to.
  ScopedEnv missing("TMPDIR", (base_.path() + "missing").c_str());
  RunDirectory run;
  char reason[RUN_DIRECTORY_REASON_SIZE] = "";
  EXPECT_FALSE(run.make(reason));
  EXPECT_EQ(std::string(reason).rfind(base_.path() + "missing/quillmoor-", 0), 0u) << reason;
  EXPECT_NE(std::string(reason).find("No such file or directory"), std::string::npos) << reason;
  EXPECT_STREQ(run.path(), "");
}

}  // namespace

namespace {

TEST_F(PrivateTemp, TheRunDirectoriesOfRunsThatDiedAreRemovedAndLiveOnesKept) {
  ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((private_ + "/run-ABCDEF").c_str(), 0700), 0);
  write_whole_file(private_ + "/run-ABCDEF/UPDATE.PL", "left by a run that died");
  // Differs from the dead run's directory in its prefix alone, so it shows that the sweep goes by
  // "run-" and not by the ending.
  ASSERT_EQ(::mkdir((private_ + "/keep-ABCDEF").c_str(), 0700), 0);
  RunDirectory live;
  ASSERT_TRUE(live.make(nullptr));
  EXPECT_FALSE(file_exists(private_ + "/run-ABCDEF"));
  EXPECT_TRUE(file_exists(private_ + "/keep-ABCDEF"));
  // Made while `live` still holds its directory: the sweep that took run-ABCDEF must tell a run in
  // progress from a dead one.
  RunDirectory next;
  ASSERT_TRUE(next.make(nullptr));
  EXPECT_TRUE(file_exists(live.path()));
}

}  // namespace

namespace {

// A run killed while its directory stood beside an unusable per-user one
// left that directory in the temporary directory every user writes. The
// next run removes those of this user's runs that died, whichever place it
// unpacks in itself, and touches nothing else that looks like one.
TEST_F(PrivateTemp, TheFallbackDirectoriesOfRunsThatDiedAreRemovedAndNothingElse) {
  TempDir victim;
  write_whole_file(victim.file("profile"), "the victim's own");
  const std::string beside = base_.path() + "quillmoor-" + std::to_string(geteuid()) + "-";
  for (bool usable : {false, true}) {
    SCOPED_TRACE(usable ? "the per-user directory is usable" : "it is open to others");
    ASSERT_EQ(::mkdir(private_.c_str(), 0700), 0);
    if (!usable) {
      ASSERT_EQ(::chmod(private_.c_str(), 0777), 0);
    }
    // Made before the dead directories are planted, since its own make would sweep them away. It
    // stands beside the per-user directory in the first round and inside it in the second.
    RunDirectory live;
    ASSERT_TRUE(live.make(nullptr));
    for (const char* dead : {"DEAD01", "DEAD02"}) {
      ASSERT_EQ(::mkdir((beside + dead).c_str(), 0700), 0);
      write_whole_file(beside + dead + "/UPDATE.PL", "left by a run that was killed");
    }
    // The decoys each differ from a dead run's directory in one way: LINKED is a link, AFILE1 a
    // file, LONGER1 has seven characters after the dash where DEAD01 has six, and OTHERS belongs
    // to another user.
    ASSERT_EQ(::symlink(victim.path().c_str(), (beside + "LINKED").c_str()), 0);
    write_whole_file(beside + "AFILE1", "a file of the name");
    ASSERT_EQ(::mkdir((beside + "LONGER1").c_str(), 0700), 0);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(::mkdir((beside + "OTHERS").c_str(), 0700), 0);
      ASSERT_EQ(::chown((beside + "OTHERS").c_str(), 4242, 4242), 0);
    }

    RunDirectory next;
    ASSERT_TRUE(next.make(nullptr));
    EXPECT_FALSE(file_exists(beside + "DEAD01"));
    EXPECT_FALSE(file_exists(beside + "DEAD02"));
    EXPECT_TRUE(file_exists(live.path()));
    EXPECT_TRUE(file_exists(beside + "LINKED/profile"));
    EXPECT_EQ(read_whole_file(victim.file("profile")), "the victim's own");
    EXPECT_EQ(read_whole_file(beside + "AFILE1"), "a file of the name");
    EXPECT_TRUE(file_exists(beside + "LONGER1"));
    if (root) {
      EXPECT_TRUE(file_exists(beside + "OTHERS"));
    }

    // Both runs let go of their directories before private_ is removed, as in the usable round
    // they stand inside it.
    next.remove();
    live.remove();
    // remove gives false for a name that isn't there, so OTHERS may be listed even when it was not
    // made.
    for (const char* left : {"LINKED", "AFILE1", "LONGER1", "OTHERS"}) std::filesystem::remove(beside + left);
    std::filesystem::remove_all(private_);
  }
}

}  // namespace
