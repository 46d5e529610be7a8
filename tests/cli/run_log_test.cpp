// The run log on linux: a new file per run in the state directory, and a
// named log that is refused when it is a link or someone else's.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/cli/run_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives the run log through opening, writing and closing, then reads the files back from disk,
// mode bits included. The log is state shared behind free functions: the path is asked for while a
// log is open, and the notice after the last one is closed. The first test lets an empty name
// choose a file under XDG_STATE_HOME, and the second names the file itself.
TEST(RunLog, EachRunGetsANewFileInTheStateDirectory) {
  TempDir dir;
  // Neither "state" nor "deeper" exists yet, so opening the log has to create the whole chain of
  // directories.
  ScopedEnv state("XDG_STATE_HOME", (dir.path() + "state/deeper").c_str());
  std::string error, paths[2];
  for (std::string& path : paths) {
    ASSERT_TRUE(Open_Run_Log("", "--silent", &error)) << error;
    path = Run_Log_Path();
    Log_Line("member %d", 7);
    Close_Run_Log(9);
  }
  EXPECT_NE(paths[0], paths[1]);
  for (const std::string& path : paths) {
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(path.rfind(dir.path() + "state/deeper/quillmoor-patch/quillmoor-patch-", 0), 0u) << path;
    const std::string text = read_whole_file(path);
    EXPECT_NE(text.find("Quillmoor Patch 1.10 (linux"), std::string::npos) << text;
    EXPECT_NE(text.find("command line: --silent\n"), std::string::npos);
    EXPECT_NE(text.find("member 7\nexit code 9\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_NE(Run_Log_Notice().find(paths[1]), std::string::npos);

  // A directory of logs that is a link is not written through.
  TempDir other;
  ScopedEnv state2("XDG_STATE_HOME", other.path().c_str());
  // The link leads to a real directory, so a missing target is not what makes the open fail.
  ASSERT_EQ(::symlink(dir.path().c_str(), other.file("quillmoor-patch").c_str()), 0);
  EXPECT_FALSE(Open_Run_Log("", "", &error));
}

TEST(RunLog, ANamedLogIsWrittenExactlyThereButNeverThroughALink) {
  TempDir dir;
  std::string error;
  write_whole_file(dir.file("old.log"), "an earlier run\n");
  ASSERT_TRUE(Open_Run_Log(dir.file("old.log"), "", &error)) << error;
  EXPECT_EQ(Run_Log_Path(), dir.file("old.log"));
  Close_Run_Log(0);
  EXPECT_EQ(read_whole_file(dir.file("old.log")).find("an earlier run"), std::string::npos);

  write_whole_file(dir.file("target"), "keep");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("soft.log").c_str()), 0);
  // A hard link is an ordinary file to lstat; only its link count, 2 here, tells it apart.
  ASSERT_EQ(::link(dir.file("target").c_str(), dir.file("hard.log").c_str()), 0);
  for (const char* name : {"soft.log", "hard.log"}) {
    EXPECT_FALSE(Open_Run_Log(dir.file(name), "", &error)) << name;
    EXPECT_NE(error.find("link"), std::string::npos) << error;
  }
  EXPECT_EQ(read_whole_file(dir.file("target")), "keep");

  ASSERT_EQ(::mkdir(dir.file("dir.log").c_str(), 0700), 0);
  EXPECT_FALSE(Open_Run_Log(dir.file("dir.log"), "", &error));

  // Giving a file away takes root, so an ordinary user's run skips this part.
  if (::geteuid() == 0) {
    write_whole_file(dir.file("theirs.log"), "theirs");
    ASSERT_EQ(::chown(dir.file("theirs.log").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Open_Run_Log(dir.file("theirs.log"), "", &error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_EQ(read_whole_file(dir.file("theirs.log")), "theirs");
  }
}

}  // namespace
