/*
 * Checks the path helpers with tables of inputs and with buffers laid out so that a stray write
 * shows. Get_Directory and Get_File_Name each answer in a static buffer of their own, so a result
 * of one survives a call of the other but not a second call of the same function. Several tests
 * feed such a result back in, which makes source and destination overlap. The bounded companions
 * are tried at the exact sizes where a text just fits or has to be cut.
 */
#include "files/path_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct PathCase {
  const char* path;
  const char* directory;
  // Counts the closing separator too, so "C:\GAMES\" is 9.
  int directory_length;
  const char* file_name;
};

// A colon starts the file name but does not end a directory. "C:RUN.EXE" therefore has an empty
// directory and the name "RUN.EXE", with the drive in neither, and "D:" gives two empty texts.
const PathCase path_cases[] = {
    {"C:\\GAMES\\RUN.EXE", "C:\\GAMES\\", 9, "RUN.EXE"},
    {"RUN.EXE", "", 0, "RUN.EXE"},
    {"C:RUN.EXE", "", 0, "RUN.EXE"},
    {"C:\\GAMES\\", "C:\\GAMES\\", 9, ""},
    {"a/b\\c/d.txt", "a/b\\c/", 6, "d.txt"},
    {"\\\\server\\share\\x", "\\\\server\\share\\", 15, "x"},
    {"D:", "", 0, ""},
    {"", "", 0, ""},
};

}  // namespace

TEST(PathUtils, DirectoryAndFileNameParts) {
  for (const PathCase& c : path_cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Directory_Length(c.path), c.directory_length);
    EXPECT_STREQ(Get_Directory(c.path), c.directory);
    EXPECT_STREQ(Get_File_Name(c.path), c.file_name);
  }
}

// The functions that own a buffer answer null with an empty text. Strip_Extension works in the
// caller's text and can only hand the null back.
TEST(PathUtils, NullPathsGiveEmptyResults) {
  EXPECT_EQ(Directory_Length(nullptr), 0);
  EXPECT_STREQ(Get_Directory(nullptr), "");
  EXPECT_STREQ(Get_File_Name(nullptr), "");
  EXPECT_EQ(Strip_Extension(nullptr), nullptr);
}

TEST(PathUtils, GetDirectoryClearsWhatAnEarlierLongerCallLeft) {
  Get_Directory("C:\\A\\VERY\\LONG\\DIRECTORY\\NAME\\X");
  char* dir = Get_Directory("C:\\B\\Y");
  EXPECT_STREQ(dir, "C:\\B\\");
  // A string comparison stops at the first terminator, so the bytes behind it are checked one by
  // one up to the end of the buffer.
  for (size_t i = std::strlen(dir); i < PATH_PART_BUFFER_SIZE; ++i) ASSERT_EQ(dir[i], '\0') << i;
}

TEST(PathUtils, AnEarlierResultCanBeTakenApartAgain) {
  EXPECT_STREQ(Get_Directory(Get_Directory("C:\\GAMES\\RUN.EXE")), "C:\\GAMES\\");
  EXPECT_STREQ(Get_File_Name(Get_File_Name("C:\\GAMES\\RUN.EXE")), "RUN.EXE");
  // A tail of the buffer moves to its front and what was behind it is cleared.
  char* dir = Get_Directory("C:\\GAMES\\QM\\RUN.EXE");
  // The buffer holds the 12 characters "C:\GAMES\QM\". The 9 from index 3 on move to the front,
  // and indexes 9 to 11 would keep old characters if they were not cleared.
  dir = Get_Directory(dir + 3);
  EXPECT_STREQ(dir, "GAMES\\QM\\");
  for (size_t i = std::strlen(dir); i < PATH_PART_BUFFER_SIZE; ++i) ASSERT_EQ(dir[i], '\0') << i;
  char* name = Get_File_Name("C:\\GAMES\\SAVE\\ONE.DAT");
  EXPECT_STREQ(Get_File_Name(name + 4), "DAT");
}

TEST(PathUtils, OverlongPartsAreCutToTheirBuffers) {
  std::string dir = "C:\\" + std::string(300, 'd') + "\\";
  std::string path = dir + std::string(300, 'f');
  // The directory has 304 characters and is cut to 255, which loses its closing separator. The
  // result is copied into a string, so it no longer depends on the static buffer.
  std::string got_dir = Get_Directory(path.c_str());
  EXPECT_EQ(got_dir, dir.substr(0, PATH_PART_BUFFER_SIZE - 1));
  std::string got_name = Get_File_Name(path.c_str());
  EXPECT_EQ(got_name, std::string(PATH_PART_BUFFER_SIZE - 1, 'f'));
}

// The dot at index 0 of ".PROFILE" is never a cut. Separators are not looked at, so "DIR.X\FILE"
// is cut at the dot of its directory and loses the file name: a caller with a dotted directory has
// to pass the name alone.
TEST(PathUtils, StripExtension) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"SCRIPT.PL", "SCRIPT"}, {".PROFILE", ".PROFILE"}, {"A.B.C", "A.B"},
      {"DIR.X\\FILE", "DIR"},  {"NOEXT", "NOEXT"},       {"", ""},
      {"X.", "X"},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(Strip_Extension(buf), buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(PathUtils, EnsureTrailingChar) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\TEMP", "C:\\TEMP\\"}, {"C:\\TEMP\\", "C:\\TEMP\\"}, {"", ""},
      // Only the given character counts: "/" is not "\".
      {"C:/TEMP/", "C:/TEMP/\\"},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    // The text can grow by one character in place, for which 32 bytes leave room in every row.
    EXPECT_EQ(Ensure_Trailing_Char(buf, '\\'), buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(PathUtils, CopyAndAppendBuildAPath) {
  char buf[PATH_BUFFER_SIZE];
  EXPECT_EQ(Copy_String(buf, "C:\\GAMES"), buf);
  // Has to come before the append, which joins the texts as they are and would give
  // "C:\GAMESRUN.EXE".
  Ensure_Trailing_Char(buf, '\\');
  EXPECT_EQ(Append_String(buf, "RUN.EXE"), buf);
  EXPECT_STREQ(buf, "C:\\GAMES\\RUN.EXE");
}

TEST(PathUtils, BoundedCompanionsCutAndStayInsideTheirBuffers) {
  // Each buffer sits between guard bytes that must survive.
  struct Guarded {
    char before[8];
    char buf[8];
    char after[8];
  };
  const struct {
    const char* start;
    const char* add;
    const char* copied;    // copy_string_n(buf, 8, add)
    const char* appended;  // start + add
  } cases[] = {
      {"", "abc", "abc", "abc"},
      {"abc", "defgh", "defgh", "abcdefg"},
      {"abcdefg", "x", "x", "abcdefg"},
      {"ab", "0123456789", "0123456", "ab01234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "+" + c.add);
    Guarded g;
    // The fill also leaves buf without a terminator, so the one found after the copy was written
    // by the copy.
    std::memset(&g, 'G', sizeof g);
    copy_string_n(g.buf, sizeof g.buf, c.add);
    EXPECT_STREQ(g.buf, c.copied);
    copy_string_n(g.buf, sizeof g.buf, c.start);
    // For "ab" and "0123456789", 2 bytes are used and 6 remain, which take 5 digits and the
    // terminator: "ab01234".
    append_string_n(g.buf, sizeof g.buf, c.add);
    EXPECT_STREQ(g.buf, c.appended);
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(g.before[i], 'G');
      ASSERT_EQ(g.after[i], 'G');
    }
  }

  // Three characters, the separator and the terminator need 5 bytes. This buffer has 4; the next
  // one has exactly 5, and its 'G' gives way to the terminator.
  char full[4] = {'a', 'b', 'c', '\0'};
  ensure_trailing_char_n(full, sizeof full, '\\');
  EXPECT_STREQ(full, "abc");  // no room for a separator: left whole
  char room[5] = {'a', 'b', 'c', '\0', 'G'};
  ensure_trailing_char_n(room, sizeof room, '\\');
  EXPECT_STREQ(room, "abc\\");
  // With no terminator in its 3 bytes the text counts as full: the last byte becomes the
  // terminator and "q" is not added.
  char unterminated[3] = {'x', 'y', 'z'};
  append_string_n(unterminated, sizeof unterminated, "q");
  EXPECT_STREQ(unterminated, "xy");
  char none[1] = {'G'};
  copy_string_n(none, 0, "abc");
  EXPECT_EQ(none[0], 'G');
}
