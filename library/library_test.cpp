// Opening libraries, finding members by name, and what damaged libraries do.
#include "library/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "heap/heap.h"
#include "tests/support/lib2_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ExitedWithCode;

// Builds library images in memory, writes them to a temporary directory and checks opening, lookup
// by name, nesting, key splitting and the messages for bad arguments and damaged files. Each
// fixture test gets its own heap, from which directory blocks are taken. Whether a missing member
// is fatal is a program-wide switch, so TearDown turns it on again for the next test. The death
// tests run the failing call in a child process and expect exit code 10 with a matching message,
// so records in the test itself stay as they were.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { Create_Heap(0x300000, &heap_, "LibraryTestHeap"); }
  void TearDown() override {
    Library_Missing_Fatal(1);
    Destroy_Heap(&heap_);
  }

  std::string write(const std::string& name, const std::string& image) {
    std::string path = dir_.file(name);
    write_whole_file(path, image);
    return path;
  }

  // Looks the member up and reads its reported size from where the lookup left the handle, so it
  // checks size and position together. "<missing>" can come back only while missing members are
  // not fatal; otherwise the lookup ends the program.
  static std::string read_member(Library* library, const char* name) {
    // A value no test member has, so a lookup that gave a handle without setting the size would
    // not pass unseen.
    uint32_t size = 0xDEADBEEF;
    FileHandle handle = Open_File_In_Library(&size, library, name);
    if (handle == NO_FILE) return "<missing>";
    std::string bytes(size, '\0');
    // An empty member is not read at all and gives an empty text, which keeps it apart from
    // "<missing>".
    if (size && Read_File(handle, &bytes[0], size) != size) return "<short>";
    return bytes;
  }

  Heap heap_{};
  TempDir dir_;
};

// The members every lookup table below is run against.
std::vector<Lib2Member> lookup_members() {
  // The order matters: dup.a and DUP.A have the same key when case is ignored, and the first must
  // win. readme.txt and readme.tex differ only in the last letter, so the extension has to be
  // compared in full.
  std::vector<Lib2Member> m;
  m.push_back(lib2_member("GAME.EXE", "game bytes"));
  m.push_back(lib2_member("readme.txt", "notes"));
  m.push_back(lib2_member("ABCDEFGH.TXT", "eight"));
  m.push_back(lib2_member("noext", "no extension"));
  m.push_back(lib2_member("dup.a", "first"));
  m.push_back(lib2_member("DUP.A", "second"));
  m.push_back(lib2_member("\xC4rger.dat", "umlaut"));
  m.push_back(lib2_member("readme.tex", "cut"));
  m.push_back(lib2_member("empty.bin", ""));
  // The neighbours of A-Z: '@' and '[' are not capitals of '`' and '{'.
  m.push_back(lib2_member("Q@[x.b", "brackets"));
  m.push_back(lib2_member("last.one", "the last member"));
  return m;
}

struct LookupCase {
  const char* request;
  const char* expected;  // bytes of the member found, or "<missing>"
};

// The requests cover directories cut off at a backslash, slash or colon, names cut to 8
// characters, and case ignored for A to Z only. So "\xE4rger.dat" does not find "\xC4rger.dat",
// and '`' does not find '@'.
const LookupCase kLookups[] = {
    {"game.exe", "game bytes"},
    {"GAME.EXE", "game bytes"},
    {"Readme.TXT", "notes"},
    {"C:\\GAMES\\QM\\game.exe", "game bytes"},
    {"some/dir/readme.txt", "notes"},
    {"C:readme.txt", "notes"},
    {"abcdefgh.txt", "eight"},
    {"ABCDEFGHIJKL.txt", "eight"},
    {"noext", "no extension"},
    {"noext.", "no extension"},
    {"dup.a", "first"},
    {"Dup.A", "first"},
    {"\xC4rger.dat", "umlaut"},
    {"\xE4rger.dat", "<missing>"},
    // A four-letter extension is no extension: the name is cut to "readme.t".
    {"readme.text", "<missing>"},
    {"readme.tex", "cut"},
    {"readme.tx", "<missing>"},
    {"empty.bin", ""},
    {"q@[X.B", "brackets"},
    {"q`{x.b", "<missing>"},
    {"last.one", "the last member"},
    {"missing.txt", "<missing>"},
    {"game", "<missing>"},
};

// The same lookups against a small directory (scanned) and a big one (indexed
// on first use) must find exactly the same members.
class LibraryLookup : public LibraryTest, public ::testing::WithParamInterface<int> {};

TEST_P(LibraryLookup, FindsTheFirstMatchingMemberByFoldedKey) {
  std::vector<Lib2Member> members = lookup_members();
  // The filler goes between the wanted members and their twins, so in the big directory the two
  // entries with the same key lie more than 300 apart.
  for (int i = 0; i < GetParam(); ++i) members.push_back(lib2_member("f" + std::to_string(i) + ".x", "filler"));
  // A later twin of every name must never be the one found.
  std::vector<Lib2Member> twins = lookup_members();
  // Only the data differs, so a lookup that picked the later entry would give "twin" instead of
  // the expected bytes.
  for (Lib2Member& twin : twins) twin.data = "twin";
  members.insert(members.end(), twins.begin(), twins.end());

  std::string path = write("look.pl", make_library(members));
  Library library;
  Load_Library(&library, path.c_str());
  // The table holds requests that find nothing; with the switch on, the first of them would end
  // the program instead of giving NO_FILE.
  Library_Missing_Fatal(0);
  for (const LookupCase& c : kLookups) {
    EXPECT_EQ(read_member(&library, c.request), c.expected) << c.request;
  }
  Close_Library(&library);
}

// Scanned and indexed alike: a directory of classic entries is matched on
// their 8 name bytes.
TEST_P(LibraryLookup, ClassicLookupsCompareTheNameFieldOnly) {
  Lib2Layout classic;
  classic.classic = true;
  std::vector<Lib2Member> members = {lib2_member("TITLE", "title"), lib2_member("abcdefgh", "8")};
  for (int i = 0; i < GetParam(); ++i) members.push_back(lib2_member("F" + std::to_string(i), "filler"));
  // Equal to the first entry but for case; its different data shows which of the two was found.
  members.push_back(lib2_member("title", "twin"));
  std::string path = write("old.lib", make_library(members, classic));
  Library library;
  Load_Library(&library, path.c_str());
  EXPECT_EQ(library.entry_size, CLASSIC_ENTRY_SIZE);
  EXPECT_EQ(read_member(&library, "title"), "title");
  // Classic entries store no extension, so the one in the request plays no part and TITLE.BMP
  // finds TITLE.
  EXPECT_EQ(read_member(&library, "TITLE.BMP"), "title");
  EXPECT_EQ(read_member(&library, "abcdefgh.xyz"), "8");
  Library_Missing_Fatal(0);
  // F7 is among the filler only when there are more than 7 of them, so the small directory has no
  // such member.
  EXPECT_EQ(read_member(&library, "f7.dat"), GetParam() > 7 ? "filler" : "<missing>");
  // One character short of the stored abcdefgh: a name must match over the whole field, not just
  // as a prefix.
  EXPECT_EQ(read_member(&library, "abcdefg"), "<missing>");
  Close_Library(&library);
}

// The parameter is the number of filler members. The lookup test thus gets directories of 22 and
// 322 entries, the classic one 3 and 303, to cover both the scan and the index.
INSTANTIATE_TEST_SUITE_P(SmallAndIndexed, LibraryLookup, ::testing::Values(0, 300));

TEST_F(LibraryTest, FilePositionFollowsTheOpensAndLookups) {
  std::string image = make_library({lib2_member("a.txt", "aaaa"), lib2_member("b.txt", "bb")});
  std::string path = write("pos.pl", image);
  Library library;
  Load_Library(&library, path.c_str());
  // Loading reads the directory last, and the directory ends the file: 10 + 4 + 2 + 2 * 20 = 56
  // bytes.
  EXPECT_EQ(Tell_File(library.file), image.size());
  uint32_t size = 0;
  EXPECT_EQ(Open_File_In_Library(&size, &library, "b.txt"), library.file);
  EXPECT_EQ(size, 2u);
  // b.txt starts behind the ten-byte header and the 4 bytes of a.txt.
  EXPECT_EQ(Tell_File(library.file), 14u);
  // The size pointer may be null when the caller wants only the position.
  EXPECT_EQ(Open_File_In_Library(nullptr, &library, "a.txt"), library.file);
  EXPECT_EQ(Tell_File(library.file), 10u);
  Close_Library(&library);
  EXPECT_EQ(library.file, NO_FILE);
  EXPECT_EQ(library.directory, nullptr);
  Close_Library(&library);  // a second close changes nothing
  EXPECT_EQ(library.file, NO_FILE);
}

TEST_F(LibraryTest, NestedTwoDeepSharesOneHandleAndComposesTheName) {
  std::string inner = make_library({lib2_member("deep.txt", "deep bytes")});
  std::string middle = make_library({lib2_member("pad.bin", "xyz"), lib2_member("B.PL", inner)});
  std::string outer = make_library({lib2_member("top.txt", "top"), lib2_member("A.PL", middle)});
  std::string path = write("tree.pl", outer);

  Library top, mid, deep;
  Load_Library(&top, path.c_str());
  Open_Library_In_Library(&mid, "A.PL", &top);
  Open_Library_In_Library(&deep, "b.pl", &mid);
  EXPECT_EQ(mid.file, top.file);
  EXPECT_EQ(deep.file, top.file);
  // The composed name keeps each member name as it was requested, so the last part is "b.pl"
  // although the entry says B.PL.
  EXPECT_EQ(std::string(Library_Name(&deep)), path + ",A.PL,b.pl");
  // Opening a nested library leaves the position just past its directory.
  EXPECT_EQ(Tell_File(top.file), deep.base_offset + deep.directory_offset + 20);

  // In both outer levels a 3-byte member lies between the ten-byte header and the nested library,
  // so each starts at 13; the innermost member directly follows its header.
  uint32_t top_a = 10 + 3, mid_b = 10 + 3, deep_member = 10;
  EXPECT_EQ(deep.base_offset, top_a + mid_b);
  uint32_t size = 0;
  Open_File_In_Library(&size, &deep, "DEEP.TXT");
  // Member offsets count from the nested library's first byte, so the file position is the sum
  // over all levels: 13 + 13 + 10 = 36.
  EXPECT_EQ(Tell_File(top.file), top_a + mid_b + deep_member);
  EXPECT_EQ(read_member(&deep, "deep.txt"), "deep bytes");

  Close_Library(&deep);
  Close_Library(&mid);
  // The outer library and its handle are still usable.
  EXPECT_EQ(read_member(&top, "top.txt"), "top");
  Close_Library(&top);
}

TEST_F(LibraryTest, ParentWithoutHandleOpensTheNameAsAFile) {
  std::string path = write("plain.pl", make_library({lib2_member("a.b", "ab")}));
  Library closed;  // holds no handle
  Library library;
  // A parent that holds no handle is treated like no parent: the name is then a file path, not a
  // member name.
  Open_Library_In_Library(&library, path.c_str(), &closed);
  EXPECT_EQ(library.base_offset, 0u);
  EXPECT_EQ(read_member(&library, "a.b"), "ab");
  Close_Library(&library);
  Open_Library_In_Library(&library, path.c_str(), nullptr);
  EXPECT_NE(library.file, NO_FILE);
  Close_Library(&library);
}

TEST_F(LibraryTest, MissingNestedMemberWithoutFatalLeavesTheRecordUnopened) {
  std::string path = write("p.pl", make_library({lib2_member("a.b", "ab")}));
  Library top, nested;
  Load_Library(&top, path.c_str());
  // The setter gives the previous value, so this also checks that the switch is on when a test
  // begins.
  EXPECT_EQ(Library_Missing_Fatal(0), 1);
  EXPECT_EQ(Library_Missing_Fatal(), 0);
  Open_Library_In_Library(&nested, "none.pl", &top);
  // The nested record stays as constructed, without handle or directory, so there is nothing to
  // close but the outer library.
  EXPECT_EQ(nested.file, NO_FILE);
  EXPECT_EQ(nested.directory, nullptr);
  EXPECT_EQ(Library_Missing_Fatal(1), 0);
  Close_Library(&top);
}

TEST_F(LibraryTest, DirectoryBlockIsCarvedFromTheTopOfTheHeap) {
  std::string path = write("top.pl", make_library({lib2_member("a.b", "ab"), lib2_member("c.d", "cd")}));
  // A known placement is set first, so that the check below can tell whether loading left the
  // heap's setting as it was.
  Set_Heap_Placement(nullptr, 0);
  Library library;
  Load_Library(&library, path.c_str());
  // The block holds two 20-byte entries and then the library's name with its zero.
  uint32_t block = 2 * 20 + static_cast<uint32_t>(path.size()) + 1;
  // Rounds up to a multiple of 4: 61 gives 64, and 64 stays 64.
  uint32_t rounded = (block + 3) & ~3u;
  // The block sits at the upper end of the heap, its last byte four bytes below the heap's end.
  EXPECT_EQ(library.directory, heap_.memory + heap_.size - 4 - rounded);
  EXPECT_EQ(Get_Heap_Placement(nullptr), 0);
  EXPECT_STREQ(Library_Name(&library), path.c_str());
  uint32_t left_open = Heap_Left(nullptr);
  Close_Library(&library);
  // Closing must give the directory block back, so more is free than while the library was open.
  EXPECT_GT(Heap_Left(nullptr), left_open);
}

TEST_F(LibraryTest, ComposedNamesAreCutToTheirBuffer) {
  std::string inner = make_library({lib2_member("x.y", "xy")});
  std::string outer = make_library({lib2_member("LONGNAME.PL", inner)});
  // The file name alone has 93 characters, more than the 79 that fit, so the cut falls inside the
  // path and nothing of ",LONGNAME.PL" is left.
  std::string path = write(std::string(90, 'n') + ".pl", outer);
  Library top, nested;
  Load_Library(&top, path.c_str());
  Open_Library_In_Library(&nested, "LONGNAME.PL", &top);
  std::string name = Library_Name(&nested);
  EXPECT_EQ(name.size(), LIBRARY_NAME_SIZE - 1);
  EXPECT_EQ(name, (path + ",LONGNAME.PL").substr(0, LIBRARY_NAME_SIZE - 1));
  // Only the name text is cut; the nested library's members are still found and read.
  EXPECT_EQ(read_member(&nested, "x.y"), "xy");
  Close_Library(&nested);
  Close_Library(&top);
}

TEST_F(LibraryTest, LibraryWithoutDirectoryBlockIsNeitherSearchedNorWalked) {
  // Three entries and the name need more than the small heap holds.
  std::string path = write("big.pl", make_library({lib2_member("a.b", "a"), lib2_member("c.d", "c"),
                                                   lib2_member("e.f", "e")}));
  // Three entries take 60 bytes, and the name with its zero at least 7 more, so the directory
  // can't fit in 64.
  Heap small{};
  Create_Heap(64, &small, "small");
  Set_Heap_Failure(&small, HEAP_OWN_FAILURE);  // give back null instead of ending
  LibraryCursor cursor;
  // The open counts as done because the handle is held; the entry count from the header is kept
  // although there is no directory to go with it.
  EXPECT_TRUE(cursor.Open(nullptr, path.c_str()));
  EXPECT_EQ(cursor.library.directory, nullptr);
  EXPECT_EQ(cursor.library.entry_count, 3);
  EXPECT_FALSE(cursor.First());
  EXPECT_STREQ(Library_Name(&cursor.library), "");
  Library_Missing_Fatal(0);
  // Without a directory no entry can match, so the lookup ends as for a missing member: NO_FILE
  // while the switch is off.
  EXPECT_EQ(Open_File_In_Library(nullptr, &cursor.library, "a.b"), NO_FILE);
  cursor.Close();
  // The small heap took over as the current one when it was created, so the fixture's heap is put
  // back before the small one is destroyed.
  Set_Current_Heap(&heap_);
  Destroy_Heap(&small);
}

// The fields are one longer than the 8 and 3 characters a key can hold, to leave room for the
// literal's zero.
struct KeyCase {
  const char* request;
  const char name[9];
  const char extension[4];
};

// A dot counts only within the last four characters. In "file.text" it is the fifth from the end,
// so the whole text is the name, cut to "file.tex". "a.b.c" splits at its last dot, and "file."
// has an empty extension.
const KeyCase kKeys[] = {
    {"abc.txt", "abc", "txt"},
    {"ABCDEFGHIJ.TXT", "ABCDEFGH", "TXT"},
    {"a.b.c", "a.b", "c"},
    {"dir.x/file", "file", ""},
    {"C:\\GAMES\\game.exe", "game", "exe"},
    {"C:name.a", "name", "a"},
    {"file.text", "file.tex", ""},
    {"file.", "file", ""},
    {".txt", "", "txt"},
    {"", "", ""},
};

TEST(MemberKey, SplitsTheLastComponentAtItsExtensionDot) {
  for (const KeyCase& c : kKeys) {
    MemberKey key;
    // Filled with something other than zero, so that a byte Make_Member_Key left unwritten makes
    // the comparison fail.
    std::memset(key.bytes, 0x55, sizeof key.bytes);
    Make_Member_Key(&key, c.request);
    char expected[16] = {};
    std::memcpy(expected, c.name, std::strlen(c.name));
    // The extension starts at byte 8 however short the name is.
    std::memcpy(expected + 8, c.extension, std::strlen(c.extension));
    // All 16 bytes are compared, padding included, since every byte outside the two fields must be
    // zero.
    EXPECT_EQ(std::memcmp(key.bytes, expected, 16), 0) << c.request;
  }
}

TEST(MemberKey, FindExtensionLooksAtTheLastFourCharactersOnly) {
  const char* text = "name.ab/c.xyz";
  const char* end = text + std::strlen(text);
  EXPECT_EQ(Find_Extension(text, end), text + 9);
  const char* sep = "a.b/cdx";
  // The last four characters are "/cdx". The dot before them belongs to the directory part, so the
  // end is given, which stands for no extension.
  EXPECT_EQ(Find_Extension(sep, sep + 7), sep + 7);
  const char* far = "a.bcde";
  // The dot is the fifth character from the end, one too far back to start an extension.
  EXPECT_EQ(Find_Extension(far, far + 6), far + 6);
  const char* shorter = ".e";
  // With fewer than four characters the search stops at the start, which may itself be the dot.
  EXPECT_EQ(Find_Extension(shorter, shorter + 2), shorter);
  EXPECT_EQ(Find_Extension(shorter + 1, shorter + 2), shorter + 2);  // never before the start
}

// --- The fatal paths -------------------------------------------------------

using LibraryDeathTest = LibraryTest;

TEST_F(LibraryDeathTest, ArgumentsAndMissingFiles) {
  Library library;
  EXPECT_EXIT(Load_Library(nullptr, "x"), ExitedWithCode(10), "NULL pointer passed to Load_Library\\.");
  EXPECT_EXIT(Load_Library(&library, nullptr), ExitedWithCode(10), "NULL pointer passed to Load_Library\\.");
  std::string missing = dir_.file("nothere.pl");
  EXPECT_EXIT(Load_Library(&library, missing.c_str()), ExitedWithCode(10),
              "Load_Library:  Can't find library .*nothere\\.pl\\.");
  // Without a parent the call goes on as a plain load, so the message names Load_Library.
  EXPECT_EXIT(Open_Library_In_Library(nullptr, "x.pl", nullptr), ExitedWithCode(10),
              "NULL pointer passed to Load_Library\\.");
  std::string path = write("parent.pl", make_library({lib2_member("IN.PL", make_library({}))}));
  Library parent;
  Load_Library(&parent, path.c_str());
  // With an open parent the null record is reported under this function's own name.
  EXPECT_EXIT(Open_Library_In_Library(nullptr, "IN.PL", &parent), ExitedWithCode(10),
              "NULL pointer passed to Open_Library_In_Library\\.");
  // A null member name is noticed by the lookup in the parent, hence the name of
  // Open_File_In_Library in the message.
  EXPECT_EXIT(Open_Library_In_Library(&library, nullptr, &parent), ExitedWithCode(10),
              "NULL pointer passed to Open_File_In_Library\\.");
  Close_Library(&parent);
  EXPECT_EXIT(Open_File_In_Library(nullptr, nullptr, "a"), ExitedWithCode(10),
              "NULL pointer passed to Open_File_In_Library\\.");
  // The record is still closed here: the loads above that were given it ran in child processes.
  EXPECT_EXIT(Open_File_In_Library(nullptr, &library, "some.txt"), ExitedWithCode(10),
              "Attempt to read some\\.txt from closed library\\.");
}

TEST_F(LibraryDeathTest, MissingMembersNameTheKeyTheRequestAndTheLibrary) {
  std::string path = write("e.pl", make_library({}));
  Library library;
  Load_Library(&library, path.c_str());
  EXPECT_EQ(library.entry_count, 0);
  // The message shows the key's name field first and then the request in brackets. A name shorter
  // than 8 ends at its padding zero, so the extension is not shown in "x".
  EXPECT_EXIT(Open_File_In_Library(nullptr, &library, "x.y"), ExitedWithCode(10),
              "File x \\(x\\.y\\) not in library .*e\\.pl\\.");
  // Cut to 8 characters, the name leaves no zero before the extension field, so the key prints as
  // one text, ABCDEFGHTXT.
  EXPECT_EXIT(Open_File_In_Library(nullptr, &library, "dir\\ABCDEFGHIJ.TXT"), ExitedWithCode(10),
              "File ABCDEFGHTXT \\(dir\\\\ABCDEFGHIJ\\.TXT\\) not in library");
  Close_Library(&library);

  std::string inner = make_library({lib2_member("deep.txt", "d")});
  std::string middle = make_library({lib2_member("B.PL", inner)});
  path = write("t.pl", make_library({lib2_member("A.PL", middle)}));
  Library top, mid, deep;
  Load_Library(&top, path.c_str());
  Open_Library_In_Library(&mid, "A.PL", &top);
  Open_Library_In_Library(&deep, "B.PL", &mid);
  // The library is named by its whole chain, file first, joined with commas.
  EXPECT_EXIT(Open_File_In_Library(nullptr, &deep, "gone.txt"), ExitedWithCode(10),
              "File gone \\(gone\\.txt\\) not in library .*t\\.pl,A\\.PL,B\\.PL\\.");
  // A missing nested library is reported by the parent it was looked up in.
  EXPECT_EXIT(Open_Library_In_Library(&deep, "C.PL", &mid), ExitedWithCode(10),
              "File C \\(C\\.PL\\) not in library .*t\\.pl,A\\.PL\\.");
  Close_Library(&deep);
  Close_Library(&mid);
  Close_Library(&top);
}

// Damaged libraries: each one ends the program with a message naming the
// library; nothing is read outside the file or the directory block.
struct DamageCase {
  const char* what;
  std::string image;
  // A regular expression searched for in the error output, which is why dots meant literally are
  // escaped.
  const char* message;
};

std::vector<DamageCase> damage_cases() {
  std::vector<DamageCase> cases;
  // Four bytes each, so the members start at 10, 14 and 18, the directory at 22, and the file has
  // 82 bytes. The cases below change single values of this layout.
  std::vector<Lib2Member> three = {lib2_member("a.txt", "aaaa"), lib2_member("b.txt", "bbbb"),
                                   lib2_member("c.txt", "cccc")};
  Lib2Layout classic;
  classic.classic = true;

  // Six bytes are a complete empty classic library, but fewer than the ten header bytes that every
  // open reads.
  cases.push_back({"classic library of six bytes", make_library({}, classic),
                   "Error reading header for library .*\\.pl\\."});
  cases.push_back({"four header bytes", std::string("\x01\x00\x0a\x00", 4),
                   "Error reading header for library"});

  std::string more = make_library(three);
  // Forty entries would take 800 bytes from offset 22 on, where only 60 are left.
  lib2_put_u16(more, 0, 40);
  cases.push_back({"entry count beyond the file", more, "Error reading header records from library .*\\.pl\\."});

  std::string past = make_library(three);
  lib2_put_u32(past, 2, 0x00100000);
  cases.push_back({"directory offset past the end", past, "Error reading header records from library"});

  std::string huge = make_library(three);
  // Adding the 60 directory bytes wraps at 32 bits to 44, which lies within the 82-byte file, so a
  // wrapped sum would not reveal this offset.
  lib2_put_u32(huge, 2, 0xFFFFFFF0u);
  cases.push_back({"directory offset beyond any file position", huge, "Error reading header records from library"});

  std::string in_header = make_library(three);
  lib2_put_u32(in_header, 2, 4);
  cases.push_back({"directory offset inside the header", in_header,
                   "Library .*\\.pl is damaged: its directory offset 4 lies inside its header\\."});

  Lib2Layout decreasing;
  // The stored offsets become 10, 14 and 12, which would give member 1 a size below zero.
  decreasing.data_offsets[2] = 12;
  cases.push_back({"decreasing data offsets", make_library(three, decreasing),
                   "Library .*\\.pl is damaged: member 2 starts before member 1\\."});

  Lib2Layout overlap;
  // The directory starts at 22, so a member at 30 would begin inside it.
  overlap.data_offsets[2] = 30;
  cases.push_back({"member overlapping the directory", make_library(three, overlap),
                   "Library .*\\.pl is damaged: member 2 starts past the end of the member data\\."});

  Lib2Layout early;
  early.data_offsets[0] = 2;
  cases.push_back({"first member inside the header", make_library(three, early),
                   "Library .*\\.pl is damaged: member 0 starts inside its header\\."});

  // A LIB2 directory whose first entry says 6 is read as classic entries.
  Lib2Layout six;
  six.data_offsets[0] = 6;
  cases.push_back({"LIB2 entry 0 holding 6", make_library(three, six),
                   "Library .*\\.pl is damaged: member 0 starts inside its header\\."});

  // Classic entries whose first member is not at 6 are taken for 20-byte
  // entries, which the 12-byte ones read from the file can't fill.
  Lib2Layout misplaced = classic;
  // Three classic entries are 36 bytes, while three 20-byte ones need 60, so the read comes up 24
  // short.
  misplaced.first_offset = 10;
  cases.push_back({"classic library with its first member at 10", make_library(three, misplaced),
                   "Error reading header records from library .*\\.pl\\."});
  return cases;
}

TEST_F(LibraryDeathTest, DamagedLibrariesEndWithAMessage) {
  for (const DamageCase& c : damage_cases()) {
    SCOPED_TRACE(c.what);
    // The same file name is used each time; each case replaces the image of the one before, and
    // the messages expect a name ending in ".pl".
    std::string path = write("damaged.pl", c.image);
    Library library;
    EXPECT_EXIT(Load_Library(&library, path.c_str()), ExitedWithCode(10), c.message);
  }
}

TEST_F(LibraryDeathTest, DamagedNestedLibrariesStayInsideTheirMember) {
  std::vector<Lib2Member> two = {lib2_member("a.txt", "aaaa"), lib2_member("b.txt", "bbbb")};
  // Header 10, data 8 and two 20-byte entries make 58 bytes. A third entry raises the need to 78,
  // the two numbers the message below gives.
  std::string inner = make_library(two);
  std::string bigger = inner;
  lib2_put_u16(bigger, 0, 3);  // claims a third entry that would lie in the parent's bytes

  struct Nested {
    const char* what;
    std::string member;
    const char* message;
  } cases[] = {
      {"nested library bigger than its member", bigger,
       "Library .*n\\.pl,IN\\.PL is damaged: it needs 78 bytes but its member holds only 58\\."},
      {"nested member under ten bytes", std::string("\x00\x00\x06\x00\x00\x00", 6),
       "Error reading header for library .*n\\.pl,IN\\.PL\\."},
  };
  for (const Nested& c : cases) {
    SCOPED_TRACE(c.what);
    // z.txt and the outer directory follow IN.PL, so reads past the member's end would still
    // succeed in the file. The errors must therefore come from the member's size, not from the end
    // of the file.
    std::string path = write("n.pl", make_library({lib2_member("IN.PL", c.member), lib2_member("z.txt", "zzzz")}));
    Library top, nested;
    // The outer library is sound and loads in the test itself; only opening the nested one ends
    // the child process.
    Load_Library(&top, path.c_str());
    EXPECT_EXIT(Open_Library_In_Library(&nested, "IN.PL", &top), ExitedWithCode(10), c.message);
    Close_Library(&top);
  }
}

}  // namespace
