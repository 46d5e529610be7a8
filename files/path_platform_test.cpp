/*
 * Exercises the platform path calls through their results alone: cutting and joining paths, the
 * current directory and drive, pattern lookup, stored spelling and drive roots. The splitting and
 * joining tests work on plain text, while those that need files build a small tree in a TestDrive
 * and address it through the prefix dos() gives. A relative path is looked up from the directory
 * set just before it, so the order of those calls matters. Several checks use buffers that are too
 * small, to pin down which calls cut their result and which refuse.
 */
#include "files/path_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/ascii.h"
#include "files/file_handles.h"
#include "tests/support/test_drive.h"

namespace {

// A failure becomes a text such as "error 2", which equals no drive path, so the failing
// comparison prints the code.
std::string current_directory() {
  char buf[PATH_BUFFER_SIZE];
  int error = 0;
  if (!platform_get_current_directory(buf, sizeof buf, &error)) return "error " + std::to_string(error);
  return buf;
}

}  // namespace

// In "a/b\c.d/e" the last separator is at index 7, so the directory takes the first 8 characters.
// The dot at index 5 falls inside it and the name "e" has no extension. Where a name holds two
// dots, only the last one starts the extension.
TEST(PathPlatform, SplitsIntoDriveDirectoryNameAndExtension) {
  const struct {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\GAMES\\RUN.EXE", "C:", "\\GAMES\\", "RUN", ".EXE"},
      {"RUN.EXE", "", "", "RUN", ".EXE"},
      {"C:RUN", "C:", "", "RUN", ""},
      {"a/b\\c.d/e", "", "a/b\\c.d/", "e", ""},
      {"dir\\A.B.C", "", "dir\\", "A.B", ".C"},
      {"\\\\server\\share\\f.txt", "", "\\\\server\\share\\", "f", ".txt"},
      {"D:\\", "D:", "\\", "", ""},
      {"??X*.*", "", "", "??X*", ".*"},
      {"", "", "", "", ""},
  };
  // In each row the four expected parts joined in order give the path back, so splitting neither
  // drops nor adds a character.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char d[PATH_BUFFER_SIZE], dir[PATH_BUFFER_SIZE], n[PATH_BUFFER_SIZE], e[PATH_BUFFER_SIZE];
    platform_split_path(c.path, d, dir, n, e);
    EXPECT_STREQ(d, c.drive);
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(n, c.name);
    EXPECT_STREQ(e, c.ext);
  }
  // A part longer than 255 characters has every part refused.
  const std::string refused[] = {
      std::string(256, 'n'),
      "C:\\" + std::string(254, 'd') + "\\f.e",
      "C:\\x\\f." + std::string(255, 'e'),
  };
  // Each of these has one part of exactly 256 characters: the name, then the directory (254
  // letters and its two separators), then the extension (the dot and 255 letters).
  for (const std::string& path : refused) {
    char d[PATH_BUFFER_SIZE], dir[PATH_BUFFER_SIZE], n[PATH_BUFFER_SIZE], e[PATH_BUFFER_SIZE];
    platform_split_path(path.c_str(), d, dir, n, e);
    // The joined text is empty only when all four parts are, so even the valid drive "C:" must be
    // withheld.
    EXPECT_EQ(std::string(d) + dir + n + e, "") << path.size();
  }
  // Parts at the limit are whole, however long the path.
  std::string at_limit = "C:\\" + std::string(253, 'd') + "\\" + std::string(255, 'n') + ".e";
  char dir[PATH_BUFFER_SIZE], n[PATH_BUFFER_SIZE];
  // Null stands for a part that is not wanted. The path has 514 characters, far more than a path
  // buffer holds, yet the directory (1 + 253 + 1) and the name are 255 each and fit.
  platform_split_path(at_limit.c_str(), nullptr, dir, n, nullptr);
  EXPECT_EQ(std::strlen(dir), 255u);
  EXPECT_EQ(std::strlen(n), 255u);
}

// Missing punctuation is supplied: "C" gains its colon, "\GAMES" its closing separator and "EXE"
// its dot. A null or empty part adds nothing, and a "/" already there is kept.
TEST(PathPlatform, MakesAPathFromItsParts) {
  const struct {
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    const char* path;
  } cases[] = {
      {"C:", "\\GAMES\\", "RUN", ".EXE", "C:\\GAMES\\RUN.EXE"},
      {"C", "\\GAMES", "RUN", "EXE", "C:\\GAMES\\RUN.EXE"},
      {"", "a/", "b", "", "a/b"},
      {nullptr, nullptr, "b", nullptr, "b"},
      {"D:", "", "", "", "D:"},
  };
  for (const auto& c : cases) {
    char out[PATH_BUFFER_SIZE];
    EXPECT_EQ(platform_make_path(out, sizeof out, c.drive, c.dir, c.name, c.ext),
              std::strlen(c.path));
    EXPECT_STREQ(out, c.path);
  }
  // The call is told of 6 bytes out of 8, so the last two act as guards. The whole path needs 16
  // characters; 5 are kept, the terminator goes to index 5, and the result is the length written,
  // not the length needed.
  char small[8];
  std::memset(small, 'G', sizeof small);
  EXPECT_EQ(platform_make_path(small, 6, "C:", "\\GAMES\\", "RUN", ".EXE"), 5u);
  EXPECT_STREQ(small, "C:\\GA");
  EXPECT_EQ(small[6], 'G');
}

TEST(PathPlatform, CurrentDirectoryIsADosPathAndCanBeChanged) {
  TestDrive drive;
  drive.make_directory("Work\\Sub");
  // The directory was made as "Work\Sub" and is asked for in lower case, so the change has to work
  // whatever the case.
  ASSERT_TRUE(platform_set_current_directory((drive.dos() + "work\\sub").c_str()));
  // Both sides are lowered because the spelling reported for the directory is not part of what is
  // checked.
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work\\Sub"));
  // Relative to the current directory, and rooted on the current drive.
  ASSERT_TRUE(platform_set_current_directory(".."));
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work"));
  // Dropping the first two characters removes the letter and colon and leaves a path that starts
  // with a separator.
  std::string rooted = drive.dos().substr(2) + "Work\\Sub";
  ASSERT_TRUE(platform_set_current_directory(rooted.c_str()));
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work\\Sub"));
  // The directory is compared again after the next call, which also shows that this refused change
  // left it alone.
  EXPECT_FALSE(platform_set_current_directory((drive.dos() + "Missing").c_str()));
  // Making the current drive current again keeps the directory.
  ASSERT_TRUE(platform_set_current_drive(drive.dos()[0] & 0x1F));
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work\\Sub"));
  EXPECT_FALSE(platform_set_current_drive(0));
  EXPECT_FALSE(platform_set_current_drive(27));
  char tiny[4];
  // Starts at 0 so that a nonzero value afterwards must come from the failed call.
  int error = 0;
  EXPECT_FALSE(platform_get_current_directory(tiny, sizeof tiny, &error));
  EXPECT_NE(error, 0);
}

TEST(PathPlatform, FindFirstFileReportsTheStoredName) {
  TestDrive drive;
  drive.make_file("Bin\\EDIT.COM");
  drive.make_file("Bin\\Report.txt");
  drive.make_file("Bin\\Readme.txt");
  char name[PATH_BUFFER_SIZE];
  const struct {
    std::string pattern;
    const char* found;  // null: no hit
  } cases[] = {
      {drive.dos() + "Bin\\EDIT.COM", "EDIT.COM"},
      {drive.dos() + "bin\\edit.com", "EDIT.COM"},
      {drive.dos() + "Bin\\edit.exe", nullptr},
      {drive.dos() + "Bin\\RE*.TXT", nullptr},  // either of two: checked below
      {drive.dos() + "Bin\\rep?rt.*", "Report.txt"},
      {drive.dos() + "Nope\\EDIT.COM", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    bool hit = platform_find_first_file(c.pattern.c_str(), name, sizeof name);
    // Two files match this pattern and the order of a directory listing is not fixed. The row has
    // to be caught before the test of c.found, because its null would otherwise demand that
    // nothing is found.
    if (c.pattern.find("RE*") != std::string::npos) {
      ASSERT_TRUE(hit);
      EXPECT_TRUE(std::string(name) == "Readme.txt" || std::string(name) == "Report.txt") << name;
    } else if (c.found) {
      ASSERT_TRUE(hit);
      EXPECT_STREQ(name, c.found);
    } else {
      EXPECT_FALSE(hit);
    }
  }
  // A name cut to its buffer stays terminated inside it.
  char small[5];
  // Five bytes hold four characters and the terminator. Cutting the name still counts as a hit.
  ASSERT_TRUE(platform_find_first_file((drive.dos() + "Bin\\Report.txt").c_str(), small, sizeof small));
  EXPECT_STREQ(small, "Repo");
  // Relative to the current directory.
  ASSERT_TRUE(platform_set_current_directory((drive.dos() + "Bin").c_str()));
  ASSERT_TRUE(platform_find_first_file(".\\edit.COM", name, sizeof name));
  EXPECT_STREQ(name, "EDIT.COM");
}

TEST(PathPlatform, ResolvesTheStoredSpellingOfExistingComponents) {
  TestDrive drive;
  drive.make_file("Games\\Quillmoor\\GAME.EXE");
  const std::string in = ascii_lowered(drive.dos()) + "games\\QUILLMOOR\\game.exe";
  char out[PATH_BUFFER_SIZE];
  ASSERT_TRUE(resolve_existing_case(in.c_str(), out, sizeof out));
  // Equal once lowered: resolving may change the case of letters and nothing else.
  EXPECT_EQ(ascii_lowered(std::string(out)), ascii_lowered(in));
  // Only the tail is compared exactly, since the spelling of the part before it depends on where
  // the test drive lies.
  EXPECT_NE(std::string(out).find("Games\\Quillmoor\\GAME.EXE"), std::string::npos) << out;

  // Only "Games" exists here, so it takes its stored spelling while the two names after it stay as
  // given.
  const std::string missing = drive.dos() + "GAMES\\New\\File.dat";
  ASSERT_TRUE(resolve_existing_case(missing.c_str(), out, sizeof out));
  EXPECT_NE(std::string(out).find("Games\\New\\File.dat"), std::string::npos) << out;
  // A result that does not fit is refused, not cut as platform_find_first_file cuts a name.
  EXPECT_FALSE(resolve_existing_case(in.c_str(), out, 5));
}

TEST(PathPlatform, LogicalDrivesAreRootsEndedByAnEmptyText) {
  char roots[500];
  size_t n = platform_logical_drive_strings(roots, sizeof roots);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(roots[n], '\0');
  // Each step passes a three-character root and its terminator, four bytes, until the empty text
  // that ends the list.
  for (const char* r = roots; *r; r += std::strlen(r) + 1) {
    EXPECT_EQ(std::strlen(r), 3u) << r;
    // The letter is skipped because it depends on the machine.
    EXPECT_EQ(std::string(r + 1), ":\\");
  }
  // Three bytes cannot hold even one root with its terminator; the result is then 0 and the buffer
  // an empty text.
  char tiny[3];
  EXPECT_EQ(platform_logical_drive_strings(tiny, sizeof tiny), 0u);
  EXPECT_EQ(tiny[0], '\0');
}
