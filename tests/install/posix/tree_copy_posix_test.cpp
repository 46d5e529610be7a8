// What only a POSIX file system shows: a write that comes back short, and
// several spellings of one name side by side.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <cstdio>
#include <sys/resource.h>

#include "tests/support/test_drive.h"
#include "installer/tree_copy.h"
#include "tests/install/install_fixture.h"
#include "tests/install/platform_fixture.h"

namespace {

// Lowers the process's file size limit for its lifetime; writes beyond it
// fail instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

class TreeCopyPosix : public HeapTest {};

// As on a full disk: the file size limit makes every write past it fail, and
// the copy must neither shorten a game file nor leave a partial new one.
TEST_F(TreeCopyPosix, AShortWriteLeavesTheOldFileAndNoPartialNewOne) {
  TempDir files;
  const std::string path = files.file("UPDATE.PL");
  write_whole_file(path, make_library({lib2_member("GAME.EXE", pattern(200000, 1)),
                                       lib2_member("NEWBIG.DAT", pattern(200000, 2)),
                                       lib2_member("SMALL.DAT", "fits")}));
  TempDir game;
  write_whole_file(game.file("GAME.EXE"), "the old executable");

  CopyReport report;
  {
    FileSizeLimit limit(100000);
    EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), game.path().c_str(), &report));
  }
  EXPECT_EQ(read_whole_file(game.file("GAME.EXE")), "the old executable");
  EXPECT_EQ(read_whole_file(game.file("SMALL.DAT")), "fits");
  EXPECT_EQ(list_directory(game.path()), "GAME.EXE SMALL.DAT");
  EXPECT_EQ(report.seen, 3u);
  EXPECT_EQ(report.written, 1u);
  ASSERT_EQ(report.named, 2);
  EXPECT_STREQ(report.names[0], "GAME.EXE");
  EXPECT_STREQ(report.names[1], "NEWBIG.DAT");
}

TEST_F(TreeCopyPosix, OfSeveralSpellingsTheExactOneWinsElseTheFirstInByteOrder) {
  TestDrive drive;
  drive.make_file("Game\\Readme.TXT", "old one");
  drive.make_file("Game\\README.txt", "old two");
  std::vector<Lib2Member> members = {lib2_member("readme.txt", "new"), lib2_member("Readme.TXT", "new")};
  // Enough names to make the directory's table grow several times, each
  // followed later by another spelling of it.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 300; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, pass == 0 ? "F%03d.DAT" : "f%03d.dat", i);
      members.push_back(lib2_member(name, "f" + std::to_string(i)));
    }
  TempDir files;
  const std::string path = files.file("UPDATE.PL");
  write_whole_file(path, make_library(members));

  CopyReport report;
  const std::string destination = drive.dos() + "game\\";
  EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), destination.c_str(), &report));
  EXPECT_EQ(report.written, 602u);
  // "readme.txt" is neither spelling, so the first in byte order takes it.
  EXPECT_EQ(read_whole_file(drive.host("Game/README.txt")), "new");
  EXPECT_EQ(read_whole_file(drive.host("Game/Readme.TXT")), "new");
  // One file for each name, under the spelling first written.
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT ", i);
    expected += name;
  }
  EXPECT_EQ(list_directory(drive.host("Game/")), expected + "README.txt Readme.TXT");
  EXPECT_EQ(read_whole_file(drive.host("Game/F299.DAT")), "f299");
}

// The registry gives the game directory in the ANSI code page; Wine made
// it with its name in UTF-8.
TEST_F(TreeCopyPosix, AGameDirectoryWithAccentsIsFoundOnTheDrive) {
  TestDrive drive;
  drive.make_file("Jeux\\Qu\xC3\xA9" "bec\\GAME.EXE", "old");
  drive.make_directory("Jeux\\Qu\xC3\xA9" "bec\\SCRIPT");
  TempDir files;
  const std::string path = files.file("UPDATE.PL");
  write_whole_file(path, make_library({lib2_member("GAME.EXE", "new"),
                                       nested("SCRIPT.PL", {lib2_member("END.SCR", "end")})}));
  CopyReport report;
  const std::string destination = drive.dos() + "Jeux\\Qu\xE9" "bec\\";
  EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), destination.c_str(), &report));
  EXPECT_EQ(report.written, 2u);
  EXPECT_EQ(read_whole_file(drive.host("Jeux/Qu\xC3\xA9" "bec/GAME.EXE")), "new");
  EXPECT_EQ(read_whole_file(drive.host("Jeux/Qu\xC3\xA9" "bec/SCRIPT/END.SCR")), "end");
  EXPECT_EQ(list_directory(drive.host("Jeux/")), "Qu\xC3\xA9" "bec");
}

// A member named in the ANSI code page replaces the file Wine keeps under
// the UTF-8 spelling of that name, in any ASCII case, instead of standing
// beside it.
TEST_F(TreeCopyPosix, AMemberNamedInTheCodePageReplacesItsUtf8File) {
  TestDrive drive;
  drive.make_file("Game\\CAF\xC3\x89.TXT", "old one");
  drive.make_file("Game\\NO\xC3\x8BL.DAT", "old two");
  TempDir files;
  const std::string path = files.file("UPDATE.PL");
  // A new name is made in UTF-8, as the Windows program under Wine makes
  // it, and a later spelling of it in another case finds it.
  write_whole_file(path, make_library({lib2_member("CAF\xC9.TXT", "new one"), lib2_member("no\xCBl.dat", "new two"),
                                       lib2_member("\xC0" "BORD.TXT", "first"),
                                       lib2_member("\xC0" "bord.txt", "second"),
                                       lib2_member("\x80\x81.DAT", "euro")}));
  CopyReport report;
  const std::string destination = drive.dos() + "Game\\";
  EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), destination.c_str(), &report));
  EXPECT_EQ(report.written, 5u);
  EXPECT_EQ(list_directory(drive.host("Game/")),
            "CAF\xC3\x89.TXT NO\xC3\x8BL.DAT \xC3\x80" "BORD.TXT \xE2\x82\xAC\xC2\x81.DAT");
  EXPECT_EQ(read_whole_file(drive.host("Game/\xE2\x82\xAC\xC2\x81.DAT")), "euro");
  EXPECT_EQ(read_whole_file(drive.host("Game/CAF\xC3\x89.TXT")), "new one");
  EXPECT_EQ(read_whole_file(drive.host("Game/NO\xC3\x8BL.DAT")), "new two");
}

}  // namespace

namespace {

// Links in the game directory, as another user of a group-writable one may
// plant them: none that leads out of the game directory is written through,
// and each is left as it is; the game directory itself may be a link, and a
// link that stays inside it is followed.
TEST_F(TreeCopyPosix, NoLinkBelowTheGameDirectoryLeadsAWriteOutOfIt) {
  namespace fs = std::filesystem;
  TestDrive drive;
  drive.make_file("Real\\BIN\\QUILLM.EXE", "the real executable");
  drive.make_file("Real\\SCRIPT\\END.SCR", "old end");
  drive.make_file("Victim\\.profile", "the victim's profile");
  drive.make_directory("Elsewhere");
  fs::create_directory_symlink("Real", drive.host("Game"));  // the game directory itself
  fs::create_symlink(drive.host("Victim/.profile"), drive.host("Real/GAME.EXE"));
  fs::create_symlink("BIN/QUILLM.EXE", drive.host("Real/QUILLM.EXE"));
  fs::create_symlink("../../Victim/.profile", drive.host("Real/SCRIPT/INTRO.SCR"));
  fs::create_symlink(drive.host("Victim/missing"), drive.host("Real/DANGLE.DAT"));
  fs::create_directory_symlink(drive.host("Elsewhere"), drive.host("Real/MAPS"));
  TempDir files;
  const std::string path = files.file("UPDATE.PL");
  write_whole_file(path, make_library({
                             lib2_member("GAME.EXE", "new game"),
                             lib2_member("QUILLM.EXE", "new executable"),
                             lib2_member("DANGLE.DAT", "dangle"),
                             nested("SCRIPT.PL", {lib2_member("END.SCR", "end"), lib2_member("INTRO.SCR", "intro")}),
                             nested("MAPS.PL", {lib2_member("ONE.MAP", "1"), lib2_member("TWO.MAP", "2")}),
                         }));
  CopyReport report;
  const std::string destination = drive.dos() + "Game\\";
  EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), destination.c_str(), &report));
  EXPECT_EQ(report.seen, 7u);
  EXPECT_EQ(report.written, 2u);
  ASSERT_EQ(report.named, INSTALL_NAMED_FAILURES);
  EXPECT_STREQ(report.names[0], "GAME.EXE");
  EXPECT_STREQ(report.names[1], "DANGLE.DAT");
  EXPECT_STREQ(report.names[2], "SCRIPT\\INTRO.SCR");
  EXPECT_STREQ(report.names[3], "MAPS\\ONE.MAP");
  // Nothing outside was written, and every link is still the link it was.
  EXPECT_EQ(read_whole_file(drive.host("Victim/.profile")), "the victim's profile");
  EXPECT_EQ(list_directory(drive.host("Victim/")), ".profile");
  EXPECT_EQ(list_directory(drive.host("Elsewhere/")), "");
  EXPECT_EQ(fs::read_symlink(drive.host("Real/GAME.EXE")), drive.host("Victim/.profile"));
  EXPECT_EQ(fs::read_symlink(drive.host("Real/SCRIPT/INTRO.SCR")), "../../Victim/.profile");
  EXPECT_TRUE(fs::is_symlink(drive.host("Real/DANGLE.DAT")));
  EXPECT_TRUE(fs::is_symlink(drive.host("Real/MAPS")));
  // What stays inside is written: through the game directory's own link,
  // and through a link to a file inside it.
  EXPECT_EQ(read_whole_file(drive.host("Real/SCRIPT/END.SCR")), "end");
  EXPECT_EQ(read_whole_file(drive.host("Real/BIN/QUILLM.EXE")), "new executable");
  EXPECT_TRUE(fs::is_symlink(drive.host("Real/QUILLM.EXE")));
}

}  // namespace
