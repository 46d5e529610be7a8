// Counting and copying an archive tree into a directory tree.
#include "installer/tree_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "diag/debug_console.h"
#include "diag/process.h"
#include "files/file_handles.h"
#include "installer/journal/journal.h"
#include "installer/manifest/manifest.h"
#include "tests/support/test_drive.h"
#include "library/library.h"
#include "tests/install/install_fixture.h"
#include "tests/install/platform_fixture.h"
#include "tests/support/console_screen.h"

namespace {

namespace fs = std::filesystem;

class TreeCopy : public HeapTest {
 protected:
  // Writes the archive beside (not inside) the game directories of a test.
  std::string archive(const std::vector<Lib2Member>& members) {
    std::string path = files_.file("UPDATE.PL");
    write_whole_file(path, make_library(members));
    return path;
  }
  TempDir files_;
};

TEST_F(TreeCopy, CopiesPlainMembersAndNestedArchivesIntoTheirSubdirectories) {
  const std::string game_exe = pattern(3000, 1);
  const std::string path = archive({
      nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "intro"), lib2_member("END.SCR", "the end")}),
      lib2_member("GAME.EXE", game_exe),
      nested("A.PL", {lib2_member("A1.DAT", "a1"),
                      nested("C.PL", {lib2_member("DEEP.DAT", "deep")})}),
      nested("B.PL", {lib2_member("B1.DAT", "b1")}),
      lib2_member("NOTES.TXT", "notes"),
  });
  EXPECT_EQ(Count_Files(nullptr, path.c_str()), 7);

  // The destination with its separator, with "\" and without one all give
  // the same tree.
  for (int form = 0; form < 3; ++form) {
    TempDir game;
    for (const char* sub : {"SCRIPT", "A", "A/C", "B"}) fs::create_directories(game.path() + sub);
    const std::string destination = form == 0   ? game.path()
                                    : form == 1 ? without_separator(game.path()) + "\\"
                                                : without_separator(game.path());
    RecordingHost host;
    CopyReport report;
    EXPECT_TRUE(Update_Files(&host, nullptr, path.c_str(), destination.c_str(), &report)) << form;

    EXPECT_EQ(list_directory(game.path()), "A B GAME.EXE NOTES.TXT SCRIPT") << form;
    EXPECT_EQ(list_directory(game.path() + "SCRIPT/"), "END.SCR INTRO.SCR");
    EXPECT_EQ(list_directory(game.path() + "A/"), "A1.DAT C");
    EXPECT_EQ(read_whole_file(game.file("GAME.EXE")), game_exe);
    EXPECT_EQ(read_whole_file(game.file("SCRIPT/END.SCR")), "the end");
    EXPECT_EQ(read_whole_file(game.file("A/C/DEEP.DAT")), "deep");
    EXPECT_EQ(read_whole_file(game.file("B/B1.DAT")), "b1");
    // One step per plain member, none for the nested archives themselves.
    EXPECT_EQ(host.steps(), 7u);
    EXPECT_EQ(host.messages.size(), 7u);
    EXPECT_EQ(report.seen, 7u);
    EXPECT_EQ(report.written, 7u);
    EXPECT_EQ(report.named, 0);
  }
}

TEST_F(TreeCopy, MembersOfEverySizeArriveWholeAndReplaceWhatWasThere) {
  const size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 5};
  std::vector<Lib2Member> members;
  for (size_t size : sizes)
    members.push_back(lib2_member("S" + std::to_string(size) + ".BIN", pattern(size, static_cast<unsigned>(size))));
  const std::string path = archive(members);

  TempDir game;
  // Existing files, one longer and one shorter than what replaces it.
  write_whole_file(game.file("S65536.BIN"), std::string(100000, 'o'));
  write_whole_file(game.file("S65537.BIN"), "short");
  RecordingHost host;
  CopyReport report;
  EXPECT_TRUE(Update_Files(&host, nullptr, path.c_str(), game.path().c_str(), &report));
  for (size_t size : sizes) {
    const std::string name = "S" + std::to_string(size) + ".BIN";
    ASSERT_TRUE(file_exists(game.file(name))) << name;
    EXPECT_EQ(read_whole_file(game.file(name)), pattern(size, static_cast<unsigned>(size))) << name;
  }
  EXPECT_EQ(report.written, 6u);
  // Nothing staged is left behind.
  EXPECT_EQ(list_directory(game.path()),
            "S0.BIN S1.BIN S196613.BIN S65535.BIN S65536.BIN S65537.BIN");
}

// A copy as the install makes it, with its members staged under a journal
// and moved into place by its commit, or one at a time without one. Under a
// journal the large members written ahead as they are hashed (where staged
// files may have no name) are taken for the staged files.
bool update_files(const std::string& archive, const std::string& game, CopyReport* report, bool journalled) {
  if (!journalled) return Update_Files(nullptr, nullptr, archive.c_str(), game.c_str(), report);
  PatchJournal journal(game);
  if (!journal.begin()) return false;
  report->journal = &journal;
  const bool walked = Update_Files(nullptr, nullptr, archive.c_str(), game.c_str(), report);
  report->journal = nullptr;
  return walked && journal.commit().kind == JournalOutcome::DONE;
}

// A copy checked against `manifest` into `game`, which has a SUB directory.
CopyReport copy_checked_into_sub(const std::string& archive, const Manifest& manifest, TempDir& game, bool journalled) {
  fs::create_directories(game.path() + "SUB");
  CopyReport report;
  report.manifest = &manifest;
  EXPECT_TRUE(update_files(archive, game.path(), &report, journalled)) << journalled;
  return report;
}

// The names of a game directory but for the backup a journal keeps.
std::string game_listing(const std::string& directory) {
  std::string names = list_directory(directory);
  const std::string backup = std::string(" ") + BACKUP_NAME;
  const size_t at = names.find(backup);
  if (at != std::string::npos) names.erase(at, backup.size());
  return names;
}

// With a manifest every member is hashed on its way, the large ones on a
// thread of their own while their next bytes are read and written: each is
// put in place only when its bytes are the record's, wherever in the member
// they differ.
TEST_F(TreeCopy, WithAManifestOnlyMembersThatMatchTheirRecordsArePutInPlace) {
  const size_t mib = 1u << 20;
  struct Case {
    const char* name;
    size_t size;
    long altered;  // the byte the record has otherwise, or -1
  } cases[] = {
      {"EMPTY.BIN", 0, -1},
      {"SMALL.BIN", 65537, -1},
      {"BELOW.BIN", 2 * mib - 1, -1},
      {"TWO.BIN", 2 * mib, -1},
      {"LARGE.BIN", 3 * mib + 5, -1},
      {"FIRST.BIN", 3 * mib + 5, 0},
      {"LAST.BIN", 3 * mib + 5, static_cast<long>(3 * mib + 4)},
      {"MIDDLE.BIN", 2 * mib, static_cast<long>(mib)},
      {"SMALLBAD.BIN", 65537, 65536},
  };
  std::vector<Lib2Member> members;
  Manifest manifest;
  for (const Case& c : cases) {
    std::string bytes = pattern(c.size, static_cast<unsigned>(c.size) + c.name[0]);
    members.push_back(lib2_member(c.name, bytes));
    if (c.altered >= 0) bytes[static_cast<size_t>(c.altered)] ^= 0x20;
    ManifestFile file;
    file.size = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(sha256_of(bytes.data(), bytes.size(), &file.sha256));
    ASSERT_TRUE(manifest.add_member(c.name, file));
  }
  const std::string path = archive(members);

  for (const bool journalled : {false, true}) {
    TempDir game;
    write_whole_file(game.file("LAST.BIN"), "old");
    CopyReport report;
    report.manifest = &manifest;
    EXPECT_TRUE(update_files(path, game.path(), &report, journalled));
    for (const Case& c : cases) {
      const std::string file = game.file(c.name);
      if (c.altered < 0) {
        EXPECT_EQ(read_whole_file(file), pattern(c.size, static_cast<unsigned>(c.size) + c.name[0])) << c.name;
      } else if (std::string(c.name) == "LAST.BIN") {
        EXPECT_EQ(read_whole_file(file), "old");
      } else {
        EXPECT_FALSE(file_exists(file)) << c.name;
      }
    }
    EXPECT_EQ(report.written, 5u) << journalled;
    EXPECT_EQ(report.damaged, 4u) << journalled;
    // Nothing staged is left behind.
    EXPECT_EQ(game_listing(game.path()), "BELOW.BIN EMPTY.BIN LARGE.BIN LAST.BIN SMALL.BIN TWO.BIN");
  }
}

// Large members are hashed ahead, level by level, several at once: those of
// a nested archive between two of its parent's, and a member whose name
// differs from an earlier one's only in case (the copy finds the earlier
// one's bytes, already hashed and taken, under the same record), each judged
// by its record.
TEST_F(TreeCopy, LargeMembersOfEveryLevelAreJudgedByTheirOwnRecords) {
  const size_t mib = 1u << 20;
  const std::string a = pattern(2 * mib + 3, 1), b = pattern(3 * mib, 2), c = pattern(2 * mib, 3),
                    d = pattern(4 * mib + 1, 4);
  const std::string path = archive({
      lib2_member("FIRST.BIN", a),
      nested("SUB.PL", {lib2_member("INNER.BIN", b), lib2_member("BAD.BIN", c)}),
      lib2_member("AFTER.BIN", d),
      lib2_member("after.bin", pattern(2 * mib, 5)),
  });
  Manifest manifest;
  const struct {
    const char* path;
    const std::string* bytes;
    bool altered;
  } records[] = {{"FIRST.BIN", &a, false}, {"SUB\\INNER.BIN", &b, false}, {"SUB\\BAD.BIN", &c, true},
                 {"AFTER.BIN", &d, false}};
  for (const auto& r : records) {
    std::string bytes = *r.bytes;
    if (r.altered) bytes[mib] ^= 1;
    ManifestFile file;
    file.size = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(sha256_of(bytes.data(), bytes.size(), &file.sha256));
    ASSERT_TRUE(manifest.add_member(r.path, file));
  }
  for (const bool journalled : {false, true}) {
    TempDir game;
    const CopyReport report = copy_checked_into_sub(path, manifest, game, journalled);
    EXPECT_EQ(report.written, 4u) << journalled;
    EXPECT_EQ(report.damaged, 1u) << journalled;
    EXPECT_TRUE(read_whole_file(game.file("FIRST.BIN")) == a) << journalled;
    EXPECT_TRUE(read_whole_file(game.file("SUB/INNER.BIN")) == b) << journalled;
    EXPECT_FALSE(file_exists(game.file("SUB/BAD.BIN"))) << journalled;
    EXPECT_TRUE(read_whole_file(game.file("AFTER.BIN")) == d) << journalled;
  }
}

// Small members are hashed ahead too, from the mapped archive, on threads
// of their own: a nested level's between two of its parent's, each judged
// by its record, a member refused for its size before it is hashed among
// them, and an altered one.
TEST_F(TreeCopy, SmallMembersOfEveryLevelAreJudgedByTheirOwnRecords) {
  std::vector<Lib2Member> outer_before, inner, outer_after;
  Manifest manifest;
  std::vector<std::pair<std::string, std::string>> expected;  // path below the game, bytes
  auto add = [&](std::vector<Lib2Member>& level, const std::string& folder, int i, int fault) {
    const std::string name = "F" + std::to_string(i) + ".BIN";
    const std::string bytes = pattern(3000 + 97 * i, i);
    level.push_back(lib2_member(name.c_str(), bytes));
    std::string recorded = bytes;
    if (fault == 1) recorded[recorded.size() / 2] ^= 1;  // altered
    if (fault == 2) recorded += "x";                     // another size
    ManifestFile file;
    file.size = static_cast<uint32_t>(recorded.size());
    ASSERT_TRUE(sha256_of(recorded.data(), recorded.size(), &file.sha256));
    ASSERT_TRUE(manifest.add_member((folder.empty() ? name : folder + "\\" + name).c_str(), file));
    if (fault == 0) expected.push_back({folder.empty() ? name : folder + "/" + name, bytes});
  };
  for (int i = 0; i < 30; ++i) add(outer_before, "", i, 0);
  for (int i = 30; i < 70; ++i) add(inner, "SUB", i, i == 40 ? 2 : i == 55 ? 1 : 0);
  for (int i = 70; i < 100; ++i) add(outer_after, "", i, i == 99 ? 1 : 0);
  std::vector<Lib2Member> members = outer_before;
  members.push_back(nested("SUB.PL", inner));
  members.insert(members.end(), outer_after.begin(), outer_after.end());
  const std::string path = archive(members);

  for (const bool journalled : {false, true}) {
    TempDir game;
    const CopyReport report = copy_checked_into_sub(path, manifest, game, journalled);
    EXPECT_EQ(report.written, 97u) << journalled;
    EXPECT_EQ(report.damaged, 3u) << journalled;
    for (const auto& e : expected) EXPECT_TRUE(read_whole_file(game.file(e.first.c_str())) == e.second) << e.first;
    for (const char* gone : {"SUB/F40.BIN", "SUB/F55.BIN", "F99.BIN"})
      EXPECT_FALSE(file_exists(game.file(gone))) << gone << " " << journalled;
  }
}

TEST_F(TreeCopy, EmptyAndNestedOnlyArchives) {
  TempDir game;
  RecordingHost host;
  const std::string empty = archive({});
  EXPECT_EQ(Count_Files(nullptr, empty.c_str()), 0);
  EXPECT_TRUE(Update_Files(&host, nullptr, empty.c_str(), game.path().c_str()));
  EXPECT_EQ(list_directory(game.path()), "");
  EXPECT_TRUE(host.messages.empty());

  const std::string only = archive({nested("ONLY.PL", {lib2_member("ONE.DAT", "1"),
                                                       lib2_member("TWO.DAT", "2"),
                                                       lib2_member("THREE.DAT", "3")})});
  EXPECT_EQ(Count_Files(nullptr, only.c_str()), 3);
  fs::create_directories(game.path() + "ONLY");
  EXPECT_TRUE(Update_Files(&host, nullptr, only.c_str(), game.path().c_str()));
  EXPECT_EQ(list_directory(game.path()), "ONLY");
  EXPECT_EQ(list_directory(game.path() + "ONLY/"), "ONE.DAT THREE.DAT TWO.DAT");
  EXPECT_EQ(host.steps(), 3u);
}

TEST_F(TreeCopy, WhatCannotBeWrittenIsSkippedCountedAndNamed) {
  const std::string path = archive({
      lib2_member("GAME.EXE", "new game"),
      nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "intro"), lib2_member("END.SCR", "end")}),
      lib2_member("LOCKED.DAT", "new locked"),
      lib2_member("FREE.DAT", "free"),
  });
  TempDir game;  // no SCRIPT subdirectory
  write_whole_file(game.file("LOCKED.DAT"), "old locked");
  set_read_only(game.file("LOCKED.DAT"), true);

  RecordingHost host;
  CopyReport report;
  EXPECT_TRUE(Update_Files(&host, nullptr, path.c_str(), game.path().c_str(), &report));
  set_read_only(game.file("LOCKED.DAT"), false);

  EXPECT_EQ(list_directory(game.path()), "FREE.DAT GAME.EXE LOCKED.DAT");
  EXPECT_EQ(read_whole_file(game.file("LOCKED.DAT")), "old locked");
  EXPECT_EQ(read_whole_file(game.file("FREE.DAT")), "free");
  // The bar still moves for every member, written or not.
  EXPECT_EQ(host.steps(), 5u);
  EXPECT_EQ(report.seen, 5u);
  EXPECT_EQ(report.written, 2u);
  ASSERT_EQ(report.named, 3);
  EXPECT_STREQ(report.names[0], "SCRIPT\\INTRO.SCR");
  EXPECT_STREQ(report.names[1], "SCRIPT\\END.SCR");
  EXPECT_STREQ(report.names[2], "LOCKED.DAT");
}

TEST_F(TreeCopy, NamesThatAreNotPlainFileNamesAreNeverJoined) {
  const std::string path = archive({
      Lib2Member{"", "", "dot", 0},             // named "."
      Lib2Member{".", "", "dot dot", 0},        // named ".."
      lib2_member("..\\EVIL.EXE", "escape"),
      lib2_member("C:EVIL.EXE", "drive"),
      lib2_member("A/B.TXT", "slash"),
      // A nested archive whose directory would be ".." and one whose name
      // holds a separator.
      Lib2Member{"..", "PL", make_library({lib2_member("UP1.DAT", "1"), lib2_member("UP2.DAT", "2")}), 0},
      lib2_member("X/Y.PL", make_library({lib2_member("Z.DAT", "z")})),
      lib2_member("GOOD.TXT", "good"),
  });
  EXPECT_EQ(Count_Files(nullptr, path.c_str()), 9);

  TempDir root;
  fs::create_directories(root.path() + "game/X");
  const std::string game = root.path() + "game\\";
  RecordingHost host;
  CopyReport report;
  EXPECT_TRUE(Update_Files(&host, nullptr, path.c_str(), game.c_str(), &report));
  EXPECT_EQ(list_directory(root.path()), "game");
  EXPECT_EQ(list_directory(root.path() + "game/"), "GOOD.TXT X");
  EXPECT_EQ(list_directory(root.path() + "game/X/"), "");
  EXPECT_EQ(list_directory(files_.path()), "UPDATE.PL");
  EXPECT_EQ(host.steps(), 9u);
  EXPECT_EQ(report.seen, 9u);
  EXPECT_EQ(report.written, 1u);
  ASSERT_EQ(report.named, INSTALL_NAMED_FAILURES);
  EXPECT_STREQ(report.names[0], ".");
  EXPECT_STREQ(report.names[1], "..");
  EXPECT_STREQ(report.names[2], "..\\EVIL.EXE");
}

// The copy finds each member again by the name the cursor composes from its
// fields; a member whose fields compose a name that finds nothing, or finds
// another member, is refused while counting, before any write.
TEST_F(TreeCopy, MembersTheLookupCannotFindAgainAreRefusedWhileCounting) {
  const struct {
    const char* what;
    std::vector<Lib2Member> members;
  } cases[] = {
      {"a four-letter extension", {lib2_member("GAME.EXE", "x"), Lib2Member{"ABCDEFGH", "ABCD", "y", 0}}},
      {"a name composing to ....", {Lib2Member{"..", ".", "dots", 0}}},
      {"a name that finds another member",
       {Lib2Member{"ABCDEFGH", "", "first", 0}, Lib2Member{"ABCDEFGH", "TEXT", "second", 0}}},
      {"a nested archive",
       {nested("A.PL", {lib2_member("FINE.DAT", "f")}),
        Lib2Member{"SCRIPTS", "PACK", make_library({lib2_member("END.SCR", "e")}), 0}}},
      {"a member of a nested archive",
       {nested("SCRIPT.PL", {lib2_member("END.SCR", "e"), Lib2Member{"INTRO", "SCRX", "i", 0}})}},
  };
  for (const auto& c : cases) {
    const std::string path = archive(c.members);
    EXPECT_EXIT(Count_Files(nullptr, path.c_str()), ::testing::ExitedWithCode(10),
                "The patch is damaged: member .* can't be found by its name")
        << c.what;
  }
  // Spellings that differ only in case find the first of them, as before.
  const std::string fine = archive({lib2_member("NEW.DAT", "1"), lib2_member("new.dat", "2")});
  EXPECT_EQ(Count_Files(nullptr, fine.c_str()), 2);
}

TEST_F(TreeCopy, OnADriveNamesMatchWhatIsThereWithoutRegardToCase) {
  TestDrive drive;
  drive.make_file("Games\\Quillmoor\\GAME.EXE", "the old executable, longer");
  drive.make_file("Games\\Quillmoor\\SCRIPT\\Intro.Scr", "old intro");
  drive.make_file("Games\\Quillmoor\\SAVE01.SAV", "saved game");
  const std::string path = archive({
      lib2_member("game.exe", "new executable"),
      nested("script.pl", {lib2_member("INTRO.SCR", "new intro"), lib2_member("end.scr", "end")}),
      // Two spellings of one new name: the second finds the file the first
      // made (and, looked up by name, the first member's bytes).
      lib2_member("NEW.DAT", "first"),
      lib2_member("new.dat", "second"),
  });
  RecordingHost host;
  CopyReport report;
  // The directory itself is named in other cases than on disk too.
  const std::string destination = drive.dos() + "games\\QUILLMOOR";
  EXPECT_TRUE(Update_Files(&host, nullptr, path.c_str(), destination.c_str(), &report));
  EXPECT_EQ(report.written, 5u);
  EXPECT_EQ(list_directory(drive.host("Games/Quillmoor/")), "GAME.EXE NEW.DAT SAVE01.SAV SCRIPT");
  EXPECT_EQ(list_directory(drive.host("Games/Quillmoor/SCRIPT/")), "Intro.Scr end.scr");
  EXPECT_EQ(read_whole_file(drive.host("Games/Quillmoor/GAME.EXE")), "new executable");
  EXPECT_EQ(read_whole_file(drive.host("Games/Quillmoor/SCRIPT/Intro.Scr")), "new intro");
  EXPECT_EQ(read_whole_file(drive.host("Games/Quillmoor/NEW.DAT")), "first");
  EXPECT_EQ(read_whole_file(drive.host("Games/Quillmoor/SAVE01.SAV")), "saved game");
}

TEST_F(TreeCopy, MissingSubdirectoriesAreMadeWhenAskedAndNamed) {
  TestDrive drive;
  drive.make_file("Games\\Quillmoor\\GAME.EXE", "old");
  drive.make_file("Games\\Quillmoor\\Script\\Intro.Scr", "old intro");
  const std::string path = archive({
      lib2_member("GAME.EXE", "new"),
      // There in another case: used, not made again beside it.
      nested("SCRIPT.PL", {lib2_member("INTRO.SCR", "new intro")}),
      // Missing, with a level below it that is missing too.
      nested("MUSIC.PL", {lib2_member("THEME.MID", "theme"), nested("EXTRA.PL", {lib2_member("BONUS.MID", "b")})}),
  });
  RecordingHost host;
  CopyReport report;
  report.create_directories = true;
  EXPECT_TRUE(Update_Files(&host, nullptr, path.c_str(), (drive.dos() + "Games\\Quillmoor").c_str(), &report));
  EXPECT_EQ(report.written, 4u);
  EXPECT_EQ(report.named, 0);
  ASSERT_EQ(report.created, 2u);
  EXPECT_STREQ(report.created_names[0], "MUSIC\\");
  EXPECT_STREQ(report.created_names[1], "MUSIC\\EXTRA\\");
  EXPECT_EQ(list_directory(drive.host("Games/Quillmoor/")), "GAME.EXE MUSIC Script");
  EXPECT_EQ(read_whole_file(drive.host("Games/Quillmoor/Script/Intro.Scr")), "new intro");
  EXPECT_EQ(read_whole_file(drive.host("Games/Quillmoor/MUSIC/EXTRA/BONUS.MID")), "b");
}

// A member without an extension comes out of the cursor as "README.", and a
// name's trailing dots and spaces are not part of it on a drive: it replaces
// README, as it does on Windows, instead of standing beside it.
TEST_F(TreeCopy, OnADriveTrailingDotsAndSpacesAreNotPartOfAName) {
  TestDrive drive;
  drive.make_file("Game\\README", "old readme");
  drive.make_file("Game\\SCRIPT\\END", "old end");
  const std::string path = archive({
      Lib2Member{"README", "", "new readme", 0},
      Lib2Member{"NOTES", "", "notes", 0},
      Lib2Member{"SPACE ", "", "space", 0},
      nested("SCRIPT.", {Lib2Member{"END", "", "new end", 0}}),
  });
  CopyReport report;
  // The game directory given with a trailing dot finds it too.
  const std::string destination = drive.dos() + "Game.";
  EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), destination.c_str(), &report));
  EXPECT_EQ(report.written, 4u);
  EXPECT_EQ(list_directory(drive.host("Game/")), "NOTES README SCRIPT SPACE");
  EXPECT_EQ(read_whole_file(drive.host("Game/README")), "new readme");
  EXPECT_EQ(read_whole_file(drive.host("Game/SCRIPT/END")), "new end");
}

TEST_F(TreeCopy, TracesEachLevelAndEachCopyOnTheDebugConsole) {
  const std::string path = archive({lib2_member("GAME.EXE", "x"),
                                    nested("SCRIPT.PL", {lib2_member("END.SCR", "end")})});
  TempDir game;
  fs::create_directories(game.path() + "SCRIPT");
  const std::string console = console_file_for_test("tree-copy-traces");
  std::remove(console.c_str());
  set_environment_variable("QM_CONSOLE_FILE", console.c_str());
  set_environment_variable("DUAL_MONITOR", "2");  // 132 columns, room for a path
  reset_debug_console();
  EXPECT_TRUE(Update_Files(nullptr, nullptr, path.c_str(), game.path().c_str()));
  const std::string screen = console_screen_text(console, 132, 25);
  reset_debug_console();
  set_environment_variable("DUAL_MONITOR", nullptr);
  set_environment_variable("QM_CONSOLE_FILE", nullptr);
  std::remove(console.c_str());

  auto quoted = [](const std::string& s) { return std::regex_replace(s, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)"); };
  const std::string level = game.path() + "SCRIPT";
  const std::regex expected(
      "Update_Files\\(00000000, " + quoted(path) + ", " + quoted(game.path()) + "\\)\n" +
      "Copyfile: GAME\\.EXE to " + quoted(game.path() + "GAME.EXE") + "\n" +
      "Update_Files\\([0-9a-f]{8,16}, SCRIPT\\.PL, " + quoted(level) + "\\)\n" +
      "Copyfile: END\\.SCR to " + quoted(level + "\\END.SCR") + "\n");
  EXPECT_TRUE(std::regex_search(screen, expected)) << screen;
}

TEST_F(TreeCopy, CopyfileLeavesTheArchivePositionAsItWas) {
  const std::string path = archive({lib2_member("FIRST.DAT", pattern(70000)),
                                    lib2_member("SECOND.DAT", "second")});
  TempDir game;
  LibraryCursor cursor;
  ASSERT_TRUE(cursor.Open(nullptr, path.c_str()));
  ASSERT_TRUE(cursor.First());
  const FileHandle file = cursor.library.file;
  struct Case {
    const char* name;
    std::string destination;
    bool written;
  } cases[] = {
      {"SECOND.DAT", game.path(), true},
      {"FIRST.DAT", without_separator(game.path()), true},
      {"FIRST.DAT", game.path() + "missing\\", false},
      {"..", game.path(), false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Seek_File(file, 7, SEEK_FROM_START), 7u);
    EXPECT_EQ(Copyfile(cursor, c.name, c.destination.c_str()), c.written) << c.name;
    EXPECT_EQ(Tell_File(file), 7u) << c.name;
  }
  EXPECT_EQ(read_whole_file(game.file("FIRST.DAT")), pattern(70000));
  EXPECT_EQ(read_whole_file(game.file("SECOND.DAT")), "second");
  // The cursor walks on unaffected.
  EXPECT_TRUE(cursor.Next());
  EXPECT_STREQ(cursor.Name(), "SECOND.DAT");
}

TEST_F(TreeCopy, ADestinationTooLongForAPathFailsEveryMember) {
  const std::string path = archive({lib2_member("GAME.EXE", "x"), lib2_member("B.DAT", "y")});
  TempDir game;
  std::string deep = game.path() + std::string(250, 'd');
  RecordingHost host;
  CopyReport report;
  EXPECT_TRUE(Update_Files(&host, nullptr, path.c_str(), deep.c_str(), &report));
  EXPECT_EQ(report.seen, 2u);
  EXPECT_EQ(report.written, 0u);
  EXPECT_EQ(host.steps(), 2u);
  EXPECT_EQ(list_directory(game.path()), "");
}

}  // namespace
