/*
 * Checks the path functions mostly through tables: a test lists inputs with their expected
 * results, and a loop calls the function for each row. The fixture makes a fresh heap current and
 * redirects message boxes into a shared list, so a test can compare the warning text a call
 * raised. Tests that search for files or change directory work on a TestDrive and first set the
 * current directory, because relative paths and the path search start from it. Guard bytes and
 * exact sizes check that no result runs past its buffer.
 */
#include "paths/path_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/message_box.h"
#include "files/ascii.h"
#include "files/path_platform.h"
#include "tests/support/test_drive.h"
#include "heap/heap.h"

namespace {

// At namespace level because the presenter is a plain function with no context argument through
// which a fixture could be reached.
std::vector<std::string> boxes;

// Only the message text is kept; the other two arguments are not checked by these tests.
void record_box(const char*, const char* text, unsigned) { boxes.emplace_back(text); }

// Gives an empty text when the platform call fails, so a comparison with an expected directory
// fails instead of reading an unfilled buffer.
std::string current_directory() {
  char buf[PATH_BUFFER_SIZE];
  int error = 0;
  return platform_get_current_directory(buf, sizeof buf, &error) ? buf : "";
}

// Every test gets a current heap and sees the warnings it raises.
class PathSearch : public ::testing::Test {
 protected:
  // The heap has to exist before it can be made current. The list is cleared because it outlives
  // each test's fixture object.
  void SetUp() override {
    Create_Heap(0x10000, &heap_, "PathSearchTest");
    old_heap_ = Set_Current_Heap(&heap_);
    boxes.clear();
    old_presenter_ = set_message_box_presenter(record_box);
  }
  // Undoes SetUp in reverse: the previous heap is current again before this one is destroyed, so
  // the current heap is never a destroyed one.
  void TearDown() override {
    set_message_box_presenter(old_presenter_);
    Set_Current_Heap(old_heap_);
    Destroy_Heap(&heap_);
  }

  Heap heap_{};
  Heap* old_heap_ = nullptr;
  MessageBoxPresenter old_presenter_ = nullptr;
};

}  // namespace

TEST_F(PathSearch, ProcessPathResolvesAgainstABase) {
  const struct {
    const char* path;
    const char* base;
    bool with_pattern;
    const char* full;
    const char* pattern;
    const char* warning;  // null: none
  } cases[] = {
      // Relative directories join after the whole base.
      {"DATA\\", "C:\\GAMES", true, "C:\\GAMES\\DATA\\", "*.*", nullptr},
      {"DATA\\*.TXT", "C:\\GAMES\\", true, "C:\\GAMES\\DATA\\", "*.TXT", nullptr},
      {"..\\X\\FILE", "C:\\GAMES\\QM", true, "C:\\GAMES\\X\\", "FILE.*", nullptr},
      {".\\A.B", "C:\\G", true, "C:\\G\\", "A.B", nullptr},
      {".EXT", "C:\\G", true, "C:\\G\\", "*.EXT", nullptr},
      {"", "C:\\G", true, "C:\\G\\", "*.*", nullptr},
      {"\\ROOT\\F.E", "C:\\G", true, "C:\\ROOT\\", "F.E", nullptr},
      {"D:\\X\\", "C:\\G", true, "D:\\X\\", "*.*", nullptr},
      // Above the root the result stays at the root.
      {"..\\..\\..\\F", "C:\\A", true, "C:\\", "F.*", "Backing up past root dir."},
      {"..\\..\\B\\", "C:\\A", true, "C:\\B\\", "*.*", "Backing up past root dir."},
      // A dot that starts a name is skipped with a warning.
      {".x\\F", "C:\\G", true, "C:\\G\\x\\", "F.*", "Invalid path in process-path (.x\\)"},
      // Network paths.
      {"SUB\\", "\\\\SRV\\SHARE", true, "\\\\SRV\\SHARE\\SUB\\", "*.*", nullptr},
      {"X:\\SHARE\\", "\\\\SRV\\SHARE\\", true, "\\\\srv\\share\\", "*.*", nullptr},
      {"\\\\SRV\\SH\\F", "C:\\G", true, "\\\\SRV\\SH\\", "F.*", nullptr},
      // The root of a network base is its share: ".." stops there, and a
      // rooted directory starts there.
      {"..\\X\\", "\\\\SRV\\SHARE\\SUB", true, "\\\\SRV\\SHARE\\X\\", "*.*", nullptr},
      {"..\\..\\X\\", "\\\\SRV\\SHARE", true, "\\\\SRV\\SHARE\\X\\", "*.*",
       "Backing up past root dir."},
      {"\\ROOT\\F.E", "\\\\SRV\\SHARE\\SUB", true, "\\\\SRV\\SHARE\\ROOT\\", "F.E", nullptr},
      {"\\\\OTHER\\SH\\F", "\\\\SRV\\SHARE", true, "\\\\OTHER\\SH\\", "F.*", nullptr},
      // Without a pattern the whole path names a directory.
      {"DATA", "C:\\GAMES", false, "C:\\GAMES\\DATA", nullptr, nullptr},
      {"DATA.OLD", "C:\\GAMES\\", false, "C:\\GAMES\\DATA.OLD", nullptr, nullptr},
      {"..", "C:\\GAMES", false, "C:\\", nullptr, nullptr},
      {"C:\\", "D:\\G", false, "C:\\", nullptr, nullptr},
      {"..\\..", "C:\\GAMES", false, "C:\\", nullptr, "Backing up past root dir."},
  };
  // Clearing the list for each row makes boxes[0] the first warning of that row and not one left
  // by an earlier row.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + c.base);
    boxes.clear();
    // The filler text makes a row fail if the call leaves an output untouched.
    char full[PATH_BUFFER_SIZE] = "unset";
    char pattern[PATH_BUFFER_SIZE] = "unset";
    // A null pattern pointer changes how the last part is read. With a pattern, "..\X\FILE" splits
    // into a directory and "FILE.*"; without one, "DATA" from C:\GAMES is itself the directory
    // C:\GAMES\DATA.
    Process_Path(c.path, full, c.with_pattern ? pattern : nullptr, c.base);
    EXPECT_STREQ(full, c.full);
    if (c.with_pattern) {
      EXPECT_STREQ(pattern, c.pattern);
    }
    if (c.warning) {
      // Not an assertion: the rows after this one still run.
      EXPECT_FALSE(boxes.empty());
      // The expectation above does not stop the test, so the first element may be read only when
      // there is one.
      if (!boxes.empty()) {
        EXPECT_EQ(boxes[0], c.warning);
      }
    } else {
      // The message after << is evaluated only on failure, which here means the list has an
      // element to show.
      EXPECT_TRUE(boxes.empty()) << boxes[0];
    }
  }
}

TEST_F(PathSearch, ProcessPathLeavesTheCallersBaseAlone) {
  const char* base = "\\\\SRV\\SHARE\\";  // read-only text
  char full[PATH_BUFFER_SIZE];
  Process_Path("X:\\SHARE\\", full, nullptr, base);
  EXPECT_STREQ(base, "\\\\SRV\\SHARE\\");
}

// The base has 203 characters and the path 253, so the joined text is far longer than the outputs.
// Sizes count the terminator: 32 leaves 31 characters of directory and 10 leaves 9 of the pattern.
TEST_F(PathSearch, ProcessPathKeepsResultsInsideTheirBuffers) {
  std::string base = "C:\\" + std::string(200, 'b');
  std::string path = std::string(200, 'p') + "\\" + std::string(50, 'n') + ".e";
  char full[40];
  char pattern[12];
  // The array is larger than the size passed on, so the byte at index 32 still holds the fill if
  // the call respects its limit.
  std::memset(full, 'G', sizeof full);
  process_path_n(path.c_str(), full, 32, pattern, 10, base.c_str());
  EXPECT_EQ(std::strlen(full), 31u);
  EXPECT_EQ(full[32], 'G');
  EXPECT_EQ(std::string(pattern), std::string(9, 'n'));
  char whole[PATH_BUFFER_SIZE];
  Process_Path(path.c_str(), whole, nullptr, base.c_str());
  EXPECT_EQ(std::strlen(whole), PATH_BUFFER_SIZE - 1);
}

// A null output asks Process_Path to change to the directory instead of returning it. The calls
// build on one another: each relative path starts from the directory the previous call left, first
// Sub, then Work, then Sub again.
TEST_F(PathSearch, ProcessPathWithoutAnOutputChangesTheCurrentDirectory) {
  TestDrive drive;
  drive.make_directory("Work\\Sub");
  ASSERT_TRUE(platform_set_current_directory(drive.dos().c_str()));
  char pattern[PATH_BUFFER_SIZE];
  // The path is spelled in lower case while the directory was made as Work\Sub, so the change has
  // to find it regardless of case. The pattern is still returned.
  Process_Path((drive.dos() + "work\\sub\\*.txt").c_str(), nullptr, pattern, nullptr);
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work\\Sub"));
  EXPECT_STREQ(pattern, "*.txt");
  // Relative to the current directory, the whole path naming a directory.
  Process_Path("..", nullptr, nullptr, nullptr);
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work"));
  Process_Path("SUB", nullptr, nullptr, nullptr);
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work\\Sub"));
  EXPECT_TRUE(boxes.empty()) << boxes[0];

  // A failed change raises one warning with the full path it tried and leaves the current
  // directory as it was.
  Process_Path("Missing", nullptr, nullptr, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  std::string expected = "Can't set path to " + drive.dos() + "Work\\Sub\\Missing";
  EXPECT_EQ(ascii_lowered(boxes[0]), ascii_lowered(expected));
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(drive.dos() + "Work\\Sub"));
}

TEST_F(PathSearch, ProcessPathChangesToANetworkDirectoryWithoutADrive) {
  // A directory of the current one spelled like the share must not be taken
  // for it.
  TestDrive drive;
  // If the leading backslashes of the share were lost, SRV\SHARE\SUB would resolve below Work and
  // the change would succeed silently. This directory makes that mistake visible.
  drive.make_directory("Work\\SRV\\SHARE\\SUB");
  const std::string work = drive.dos() + "Work";
  ASSERT_TRUE(platform_set_current_directory(work.c_str()));
  Process_Path("SUB", nullptr, nullptr, "\\\\SRV\\SHARE");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Can't set path to \\\\SRV\\SHARE\\SUB");
  EXPECT_EQ(ascii_lowered(current_directory()), ascii_lowered(work));
}

TEST_F(PathSearch, FindOnPathSearchesItsOwnDirectoryThenTheListInOrder) {
  TestDrive drive;
  const std::string d = drive.dos();
  drive.make_file("DOS\\EDIT.BAT");
  drive.make_file("DOS\\EDIT.EXE");
  drive.make_file("WIN\\EDIT.COM");
  drive.make_file("WIN\\EDIT.EXE");
  drive.make_file("WIN\\Notes.TXT");
  drive.make_file("Here\\TOOL.EXE");
  drive.make_directory("Empty");
  // The current directory is searched before the list, so it has to be empty for the rows to
  // depend on the list alone.
  ASSERT_TRUE(platform_set_current_directory((d + "Empty").c_str()));
  const std::string list = d + "DOS;" + d + "WIN";
  const struct {
    std::string name;
    std::string list;
    std::string found;  // empty: null
  } cases[] = {
      // Directories come before extensions (DOS's .exe beats WIN's .com),
      // and in one directory com, exe and bat are tried in that order.
      {"EDIT", list, ascii_lowered(d + "DOS\\EDIT.EXE")},
      {"EDIT", d + "WIN\\;" + d + "DOS", ascii_lowered(d + "WIN\\EDIT.COM")},
      // With an extension only that name is tried.
      {"edit.com", list, ascii_lowered(d + "WIN\\EDIT.COM")},
      {"NOTES.TXT", list, ascii_lowered(d + "WIN\\Notes.TXT")},
      {"NOTES", list, ""},
      // A name with a directory is tried there first.
      {"", list, ""},
      {d + "Here\\TOOL", "", ascii_lowered(d + "Here\\TOOL.EXE")},
      {"EDIT", "", ""},
  };
  // Hits are compared exactly against lower-case text, so the table also requires the result to be
  // lowered, whatever case the file was created with.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " along " + c.list);
    char* hit = Find_On_Path(c.name.c_str(), c.list.c_str());
    if (c.found.empty())
      EXPECT_EQ(hit, nullptr) << hit;
    else
      ASSERT_NE(hit, nullptr) << c.found;
    // The null expectation lets the test continue after a failure, so both conditions are needed
    // before the hit is compared.
    if (hit && !c.found.empty()) {
      EXPECT_EQ(std::string(hit), c.found);
    }
  }

  // The program's own directory (here the current one) comes first, and an
  // empty element of the list is the current directory.
  drive.make_file("Empty\\EDIT.EXE");
  // Now the current directory has an EDIT.EXE too, and it wins over the one in DOS. The result
  // keeps the ".\" of the directory it was found in.
  char* hit = Find_On_Path("EDIT", list.c_str());
  ASSERT_NE(hit, nullptr);
  EXPECT_STREQ(hit, ".\\edit.exe");
  // Neither Nowhere nor Nope exists, so the empty element between the two semicolons is reached
  // before DOS. It adds no directory, which is why the result is a bare file name.
  hit = Find_On_Path("Nowhere\\EDIT", (d + "Nope;;" + d + "DOS").c_str());
  ASSERT_NE(hit, nullptr);
  EXPECT_STREQ(hit, "edit.exe");
}

// The list as a whole is longer than a path buffer, and WIN stands at its end. A directory cut
// short could name a different one, so the search must find nothing.
TEST_F(PathSearch, FindOnPathDropsAListElementThatWouldBeCut) {
  TestDrive drive;
  drive.make_file("WIN\\EDIT.COM");
  drive.make_directory("Empty");
  ASSERT_TRUE(platform_set_current_directory((drive.dos() + "Empty").c_str()));
  std::string filler(256, 'x');
  std::string list = filler + ";" + drive.dos() + "WIN";
  // Confirms that the list really exceeds the buffer; with a shorter one the test would prove
  // nothing.
  ASSERT_GT(list.size(), PATH_BUFFER_SIZE - 1);
  EXPECT_EQ(Find_On_Path("EDIT", list.c_str()), nullptr);
  // The same directory alone is found, so the null above comes from the length of the list and not
  // from a missing file.
  EXPECT_NE(Find_On_Path("EDIT", (drive.dos() + "WIN").c_str()), nullptr);
}

// The rows show the bits: 1 for a directory, 2 for a drive, 4 for a name, 8 for an extension and
// 16 for a wildcard. "*.TXT" is 4 + 8 + 16 = 0x1C and "C:*" is 2 + 4 + 16 = 0x16.
TEST_F(PathSearch, SplitPathInfoFlags) {
  const struct {
    const char* path;
    int flags;
  } cases[] = {
      {"C:\\GAMES\\RUN.EXE", 0x0F}, {"RUN", 0x04},       {"C:", 0x02},
      {"\\DIR\\", 0x01},            {"*.TXT", 0x1C},     {"A.?", 0x1C},
      {"DIR\\??", 0x15},            {"C:*", 0x16},       {"", 0},
  };
  // The four outputs may be null when only the flags are wanted.
  for (const auto& c : cases)
    EXPECT_EQ(Split_Path_Info(c.path, nullptr, nullptr, nullptr, nullptr), c.flags) << c.path;
  char drive[SPLIT_DRIVE_SIZE], dir[SPLIT_OTHER_SIZE], name[SPLIT_OTHER_SIZE],
      ext[SPLIT_OTHER_SIZE];
  // The parts keep their separators, the directory both backslashes and the extension its dot, so
  // joining them gives the path again.
  EXPECT_EQ(Split_Path_Info("D:\\X\\Y.Z", drive, dir, name, ext), 0x0F);
  EXPECT_STREQ(drive, "D:");
  EXPECT_STREQ(dir, "\\X\\");
  EXPECT_STREQ(name, "Y");
  EXPECT_STREQ(ext, ".Z");
}

TEST_F(PathSearch, ApplyWildcardStaysInsideItsOutput) {
  const struct {
    const char* source;
    const char* pattern;
    size_t size;
    const char* out;
  } cases[] = {
      {"REPORT", "??X*", 256, "REXORT"},
      {"AB", "A?C", 256, "AB"},
      {"ABCDEF", "AB", 256, "AB"},
      {"ABCDEF", "X?", 256, "XB"},
      {"A", "***", 256, "A"},
      {"", "*", 256, ""},
      {"REPORT", "*", 4, "REP"},
      {"REPORT", "R*", 2, "R"},
      {"REPORT", "??????", 3, "RE"},
      {"REPORT", "*", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " with " + c.pattern + " in " + std::to_string(c.size));
    char buf[PATH_BUFFER_SIZE];
    std::memset(buf, 'G', sizeof buf);
    // The return value is 1 in every row, including those where the output was cut, so it does not
    // report a cut.
    EXPECT_EQ(Apply_Wildcard(c.source, c.pattern, buf, c.size), 1);
    EXPECT_STREQ(buf, c.out);
    // The first byte after the allowed size must still hold the fill.
    EXPECT_EQ(buf[c.size], 'G');
  }
  EXPECT_EQ(Has_Wildcards("A?"), 1);
  EXPECT_EQ(Has_Wildcards("*"), 1);
  EXPECT_EQ(Has_Wildcards("PLAIN.TXT"), 0);
}

TEST_F(PathSearch, WildcardTargetNamesTheCopy) {
  const struct {
    const char* source;
    const char* pattern;
    int source_directory;
    const char* out;
    int applied;
  } cases[] = {
      {"C:\\DATA\\REPORT.TXT", "D:\\BAK\\*.BAK", 0, "D:\\BAK\\REPORT.BAK", 1},
      {"C:\\DATA\\REPORT.TXT", "D:\\BAK\\*.BAK", 1, "C:\\DATA\\REPORT.BAK", 1},
      {"C:\\DATA\\REPORT.TXT", "??X*.*", 1, "C:\\DATA\\REXORT.TXT", 1},
      {"C:\\A\\X.TXT", "D:\\B\\Y.DAT", 0, "D:\\B\\Y.DAT", 0},
      {"C:\\A\\X.TXT", "Y", 1, "C:\\A\\Y", 0},
  };
  for (const auto& c : cases) {
    char out[PATH_BUFFER_SIZE];
    EXPECT_EQ(Wildcard_Target(c.source, c.pattern, out, c.source_directory), c.applied);
    EXPECT_STREQ(out, c.out) << c.source << " to " << c.pattern;
  }
  // Eight bytes hold seven characters and the terminator, exactly "C:\DATA".
  char small[8];
  wildcard_target_n("C:\\DATA\\REPORT.TXT", "*.*", small, sizeof small, 1);
  EXPECT_STREQ(small, "C:\\DATA");
}

// The base is compared without regard to case and must end at a whole directory name, with or
// without a trailing backslash: C:\GAMESX is not below C:\GAMES. A path outside the base, or a
// null base, gives the path unchanged.
TEST_F(PathSearch, MakeRelative) {
  const struct {
    const char* path;
    const char* base;
    const char* out;
  } cases[] = {
      {"C:\\GAMES\\QM\\F.EXE", "c:\\games\\", "QM\\F.EXE"},
      {"C:\\GAMES\\QM", "C:\\GAMES", "QM"},
      {"C:\\GAMESX\\F", "C:\\GAMES", "C:\\GAMESX\\F"},
      {"C:\\G", "C:\\GAMES", "C:\\G"},
      {"D:\\GAMES\\F", "C:\\GAMES\\", "D:\\GAMES\\F"},
      {"C:\\GAMES\\", "C:\\GAMES\\", ""},
      {"X", nullptr, "X"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(Make_Relative(c.path, c.base), c.out) << c.path << " from " << (c.base ? c.base : "null");
}

// The extension starts at the last dot, and a dot that begins the whole name does not count. A
// null path gives an empty text.
TEST_F(PathSearch, Extensions) {
  const struct {
    const char* path;
    const char* ext;
  } get[] = {{"GAME.EXE", ".EXE"}, {".PROFILE", ""}, {"A.B.C", ".C"}, {"NOEXT", ""},
             {"DIR.X\\F", ".X\\F"}};
  for (const auto& c : get) EXPECT_STREQ(Get_Extension(c.path), c.ext) << c.path;
  EXPECT_STREQ(Get_Extension(nullptr), "");
  std::string long_ext = "A." + std::string(200, 'e');
  EXPECT_EQ(std::strlen(Get_Extension(long_ext.c_str())), EXTENSION_BUFFER_SIZE - 1);
  // An extension longer than that buffer is still compared whole.
  const std::string cut_ext = "." + std::string(EXTENSION_BUFFER_SIZE - 2, 'e');
  // The list entry equals what Get_Extension returns for this name after cutting. A comparison of
  // the cut form would match wrongly; only all 200 letters may match, in either case.
  EXPECT_EQ(Extension_In_List(long_ext.c_str(), (".x;" + cut_ext).c_str()), 0);
  EXPECT_EQ(Extension_In_List(long_ext.c_str(), (".x;." + std::string(200, 'E')).c_str()), 1);

  char path[PATH_BUFFER_SIZE] = "GAME.EXE";
  Replace_Extension(path, ".BAK");
  EXPECT_STREQ(path, "GAME.BAK");
  // A name without an extension is left alone; the new one is not appended.
  std::strcpy(path, "NOEXT");
  Replace_Extension(path, ".BAK");
  EXPECT_STREQ(path, "NOEXT");
  // These two calls only have to return when an argument is null.
  Replace_Extension(nullptr, ".BAK");
  Replace_Extension(path, nullptr);
  std::strcpy(path, "A.B");
  // "A.LONG" needs seven bytes and is refused with the text unchanged, while "A.LNG" needs six and
  // just fits.
  EXPECT_FALSE(replace_extension_n(path, 5, ".LONG"));
  EXPECT_STREQ(path, "A.B");
  EXPECT_TRUE(replace_extension_n(path, 6, ".LNG"));
  EXPECT_STREQ(path, "A.LNG");

  // Entries must include their dot, so "exe" does not match. An empty entry, as after the
  // semicolon in ".txt;", matches a name without an extension, but an empty list matches nothing.
  const struct {
    const char* path;
    const char* list;
    int found;
  } lists[] = {
      {"GAME.EXE", ".com;.exe", 1}, {"GAME.EXE", "exe", 0},      {"GAME.EXE", ".EXE", 1},
      {"README", ".txt;", 1},       {"README", ".txt", 0},       {"README.TXT", "", 0},
      {nullptr, ".exe", 0},         {"GAME.EXE", nullptr, 0},
  };
  for (const auto& c : lists)
    EXPECT_EQ(Extension_In_List(c.path, c.list), c.found)
        << (c.path ? c.path : "null") << " in " << (c.list ? c.list : "null");
}

// A null source still gives an allocated, empty string, which the caller has to free like the
// other.
TEST_F(PathSearch, DuplicateStringCopiesIntoTheCurrentHeap) {
  char* copy = Duplicate_String("C:\\GAMES");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "C:\\GAMES");
  char* empty = Duplicate_String(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  Free_Memory(copy);
  Free_Memory(empty);
}

TEST_F(PathSearch, SpacesAndTrailingCharacters) {
  // Guard bytes before the text catch a walk below its start.
  char buf[16];
  // Four backslashes and a terminator: the text under test begins at the third, so two of them lie
  // before it and must survive.
  std::memcpy(buf, "\\\\\\\\\0", 5);
  char* text = buf + 2;
  EXPECT_EQ(Strip_Trailing_Char(text, '\\'), text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(buf[1], '\\');
  // All trailing repeats are removed, not just one, and the call hands back the pointer it was
  // given.
  std::strcpy(text, "C:\\DIR\\\\");
  EXPECT_STREQ(Strip_Trailing_Char(text, '\\'), "C:\\DIR");
  EXPECT_STREQ(Strip_Trailing_Char(text, 'x'), "C:\\DIR");

  // An empty text counts as only spaces although it has none. Tabs, line ends and other blank
  // control characters count as spaces, and trimming leaves those between words.
  const struct {
    const char* in;
    const char* trimmed;
    int has, only;
  } spaces[] = {
      {"  a b \t\r\n", "a b", 1, 0}, {"abc", "abc", 0, 0}, {"", "", 0, 1},
      {" \t\v\f", "", 1, 1},         {"\na", "a", 1, 0},
  };
  for (const auto& c : spaces) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Has_Spaces(c.in), c.has);
    EXPECT_EQ(Only_Spaces(c.in), c.only);
    char t[32];
    std::strcpy(t, c.in);
    Trim_Spaces(t);
    EXPECT_STREQ(t, c.trimmed);
  }
  EXPECT_EQ(Has_Spaces(nullptr), 0);
  EXPECT_EQ(Only_Spaces(nullptr), 1);
  Trim_Spaces(nullptr);
}

// What counts is a root, not a drive: "C:GAMES" is relative, while a leading slash of either kind
// is not, even after blanks. An empty path is relative but a null one is not.
TEST_F(PathSearch, IsRelativePath) {
  const struct {
    const char* path;
    int relative;
  } cases[] = {
      {"GAMES\\X", 1}, {"\\GAMES", 0},   {"  \\GAMES", 0}, {"/GAMES", 0}, {"C:\\GAMES", 0},
      {"C:/GAMES", 0}, {"C:GAMES", 1},   {"", 1},          {"..\\X", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Is_Relative_Path(c.path), c.relative) << c.path;
  EXPECT_EQ(Is_Relative_Path(nullptr), 0);
}

// The drives depend on the machine, so only the form of the list and its agreement with the count
// can be checked.
TEST_F(PathSearch, CdDriveLettersAreUpperCaseDriveLetters) {
  std::string letters = CD_Drive_Letters();
  EXPECT_LE(letters.size(), 26u);
  for (char c : letters) EXPECT_TRUE(c >= 'A' && c <= 'Z') << letters;
  EXPECT_EQ(Count_CD_Drives(), static_cast<int>(letters.size()));
}
