// Walking a library's directory with LibraryCursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heap/heap.h"
#include "library/library.h"
#include "tests/support/lib2_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes small library images to a temporary directory and walks them with LibraryCursor, checking
// order, decoded fields, nested libraries and the release of handles and heap. The fixture creates
// a heap before each test and destroys it afterwards. Cursors are locals of the test bodies, so
// their destructors close them before TearDown takes away the heap that directory blocks come
// from.
class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override { Create_Heap(0x300000, &heap_, "CursorTestHeap"); }
  void TearDown() override { Destroy_Heap(&heap_); }

  std::string write(const std::string& name, const std::string& image) {
    std::string path = dir_.file(name);
    write_whole_file(path, image);
    return path;
  }

  Heap heap_{};
  TempDir dir_;
};

// The answers expected whenever the cursor stands on no entry: before any open, past the end, on
// an empty library and after Close.
void expect_neutral(LibraryCursor& cursor) {
  EXPECT_FALSE(cursor.Valid());
  EXPECT_EQ(cursor.Name(), nullptr);
  EXPECT_EQ(cursor.Attributes(), 0u);
  EXPECT_EQ(cursor.Size(), 0u);
  EXPECT_EQ(cursor.Time(), 0u);
}

TEST_F(CursorTest, ConstructedCursorGivesNeutralAnswers) {
  LibraryCursor cursor;
  expect_neutral(cursor);
  EXPECT_FALSE(cursor.Next());
  // First sets next_ to 0 before Next refuses for want of a handle, so the Close below also has an
  // index to put back.
  EXPECT_FALSE(cursor.First());
  EXPECT_EQ(cursor.Member_Offset(0), 0u);
  EXPECT_EQ(cursor.Member_Size(0), 0u);
  EXPECT_FALSE(cursor.Member_Is_Library(0));
  cursor.Close();
  expect_neutral(cursor);
}

TEST_F(CursorTest, WalksEveryMemberInDirectoryOrder) {
  const uint32_t t0 = lib2_dos_time(1998, 3, 27, 9, 24, 28);
  const uint32_t t1 = lib2_dos_time(1998, 3, 27, 11, 1, 30);
  std::string nested = make_library({lib2_member("in.txt", "inside")});
  // The set mixes a name filling all 8 bytes, an empty member without extension, a nested library
  // and a plain last member whose size comes from the directory offset.
  std::vector<Lib2Member> members = {lib2_member("ABCDEFGH.EXE", std::string(300, 'x'), t0),
                                     lib2_member("noext", "", t1), lib2_member("script.pl", nested, 7),
                                     lib2_member("z.q", "zz", 9)};
  std::string image = make_library(members);
  std::string path = write("walk.pl", image);
  // The date is the high half: (1998 - 1980) << 9 | 3 << 5 | 27 is 0x247B. The time is the low
  // half, with seconds halved: 9 << 11 | 24 << 5 | 14 is 0x4B0E.
  EXPECT_EQ(t0, 0x247B4B0Eu);

  LibraryCursor cursor;
  ASSERT_TRUE(cursor.Open(nullptr, path.c_str()));
  // Opened but not started: Next does not start the walk.
  EXPECT_FALSE(cursor.Valid());
  EXPECT_FALSE(cursor.Next());
  EXPECT_FALSE(cursor.Valid());

  struct Seen {
    std::string name;
    uint32_t size, time, attributes;
  };
  std::vector<Seen> seen;
  for (cursor.First(); cursor.Valid(); cursor.Next()) {
    // The name must be copied into a string here, because the next Name call overwrites the buffer
    // it points to.
    seen.push_back({cursor.Name(), cursor.Size(), cursor.Time(), cursor.Attributes()});
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].name, "ABCDEFGH.EXE");
  EXPECT_EQ(seen[0].name.find('.'), 8u);
  EXPECT_EQ(seen[0].size, 300u);
  EXPECT_EQ(seen[0].time, t0);
  EXPECT_EQ(seen[0].attributes, 0u);
  EXPECT_EQ(seen[1].name, "noext.");
  EXPECT_EQ(seen[1].size, 0u);
  EXPECT_EQ(seen[1].time, t1);
  EXPECT_EQ(seen[2].name, "script.pl");
  EXPECT_EQ(seen[2].attributes, LIBRARY_ATTRIBUTE_NESTED);
  EXPECT_EQ(seen[2].size, nested.size());
  EXPECT_EQ(seen[3].name, "z.q");

  // Past the end the walk stays over until First starts it again.
  EXPECT_FALSE(cursor.Next());
  EXPECT_FALSE(cursor.Next());
  expect_neutral(cursor);
  ASSERT_TRUE(cursor.First());
  EXPECT_STREQ(cursor.Name(), "ABCDEFGH.EXE");

  // Offsets and sizes by index.
  uint32_t count = cursor.library.entry_count;
  // The first member follows the ten-byte LIB2 header directly.
  EXPECT_EQ(cursor.Member_Offset(0), 10u);
  EXPECT_EQ(cursor.Member_Offset(static_cast<int32_t>(count)), cursor.library.directory_offset);
  // The count itself is the last index that has an offset; one more gives 0, as a negative index
  // does.
  EXPECT_EQ(cursor.Member_Offset(static_cast<int32_t>(count) + 1), 0u);
  EXPECT_EQ(cursor.Member_Offset(-1), 0u);
  EXPECT_EQ(cursor.Member_Size(static_cast<int32_t>(count)), 0u);
  EXPECT_EQ(cursor.Member_Size(-1), 0u);
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += cursor.Member_Size(static_cast<int32_t>(i));
  // Each size is the difference of two neighbouring offsets, so in the sum the inner offsets
  // cancel and only the first and the directory's remain.
  EXPECT_EQ(total, cursor.library.directory_offset - cursor.Member_Offset(0));
}

TEST_F(CursorTest, NamesComeFromTheFieldsAndShareOneBuffer) {
  Lib2Member four = lib2_member("x", "4");
  four.extension = "ABCD";  // a full field with no zero is never read past
  std::string path = write("n.pl", make_library({lib2_member("first.aa", "1"), four}));
  LibraryCursor cursor;
  cursor.Open(nullptr, path.c_str());
  cursor.First();
  const char* first = cursor.Name();
  EXPECT_STREQ(first, "first.aa");
  cursor.Next();
  const char* second = cursor.Name();
  // Both calls give the cursor's own buffer, so the first pointer now reads as the second name.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "x.ABCD");

  Lib2Layout classic;
  classic.classic = true;
  path = write("c.lib", make_library({lib2_member("OLDNAME1", "abc"), lib2_member("b", "")}, classic));
  // Opening again without a Close in between: Open releases the earlier library itself.
  ASSERT_TRUE(cursor.Open(nullptr, path.c_str()));
  ASSERT_TRUE(cursor.First());
  // Eight characters leave no room for a zero in the field, and a classic name gets no dot since
  // the entry has no extension.
  EXPECT_STREQ(cursor.Name(), "OLDNAME1");
  EXPECT_EQ(cursor.Time(), 0u);
  EXPECT_EQ(cursor.Size(), 3u);
  cursor.Next();
  EXPECT_STREQ(cursor.Name(), "b");
}

TEST_F(CursorTest, FirstOnAnEmptyLibraryLeavesTheCursorIdle) {
  std::string image = make_library({});
  // Only the header is left: ten bytes with a count of 0 and a directory offset of 10.
  EXPECT_EQ(image.size(), 10u);
  std::string path = write("e.pl", image);
  LibraryCursor cursor;
  ASSERT_TRUE(cursor.Open(nullptr, path.c_str()));
  EXPECT_FALSE(cursor.First());
  expect_neutral(cursor);
  // With no entries, index 0 equals the count and so gives the directory offset.
  EXPECT_EQ(cursor.Member_Offset(0), 10u);
}

// Which members pass the nested-library probe, and that the probe never moves
// the shared file position.
TEST_F(CursorTest, MemberIsLibraryProbesTheHeaderAndPutsThePositionBack) {
  Lib2Layout classic;
  classic.classic = true;
  std::string classic_image = make_library({lib2_member("A", "abc")}, classic);
  std::string no_magic = make_library({lib2_member("a.b", "x")});
  // Byte 6 is the first of the magic. The sizes still fit LIB2, 11 + 1 * 20 = 31, while the
  // classic sum is 11 + 12 = 23, so the magic alone decides.
  no_magic[6] = 'X';
  // Six bytes that satisfy the classic test by accident: directory offset 12,
  // no entries, in a 12-byte member.
  std::string lookalike("\x00\x00\x0c\x00\x00\x00plain!", 12);

  // The nine-byte case is turned down by its size, before any header is read; the others get as
  // far as the header test.
  struct Probe {
    const char* what;
    std::string bytes;
    bool nested;
  } probes[] = {
      {"nine bytes", std::string(9, '\0'), false},
      {"empty LIB2 library", make_library({}), true},
      {"LIB2 library", make_library({lib2_member("a.b", "x")}), true},
      {"classic library", classic_image, true},
      {"LIB2 sizes without the magic", no_magic, false},
      {"plain data passing the classic test", lookalike, true},
      {"plain text", "just some text in a file", false},
  };
  std::vector<Lib2Member> members;
  // One name serves for all of them, because the probe goes by index and never looks a name up.
  for (const Probe& p : probes) members.push_back(lib2_member("m.x", p.bytes));
  std::string path = write("probe.pl", make_library(members));

  LibraryCursor cursor;
  ASSERT_TRUE(cursor.Open(nullptr, path.c_str()));
  // Position 3 lies inside the outer header, where no member starts, so a probe that moved the
  // handle would show.
  ASSERT_EQ(Seek_File(cursor.library.file, 3, SEEK_FROM_START), 3u);
  for (int32_t i = 0; i < static_cast<int32_t>(members.size()); ++i) {
    EXPECT_EQ(cursor.Member_Is_Library(i), probes[i].nested) << probes[i].what;
    EXPECT_EQ(Tell_File(cursor.library.file), 3u) << probes[i].what;
  }
  EXPECT_FALSE(cursor.Member_Is_Library(-1));
  EXPECT_FALSE(cursor.Member_Is_Library(static_cast<int32_t>(members.size())));
}

TEST_F(CursorTest, NestedCursorsWalkTheTreeOnOneHandle) {
  std::string deep = make_library({lib2_member("leaf.txt", "leaf")});
  std::string mid = make_library({lib2_member("DEEP.PL", deep), lib2_member("m.txt", "m")});
  std::string path = write("tree.pl", make_library({lib2_member("MID.PL", mid), lib2_member("top.txt", "t")}));

  LibraryCursor top;
  ASSERT_TRUE(top.Open(nullptr, path.c_str()));
  ASSERT_TRUE(top.First());
  ASSERT_EQ(top.Attributes(), LIBRARY_ATTRIBUTE_NESTED);
  {
    LibraryCursor middle;
    ASSERT_TRUE(middle.Open(&top, top.Name()));
    EXPECT_EQ(middle.library.file, top.library.file);
    ASSERT_TRUE(middle.First());
    ASSERT_EQ(middle.Attributes(), LIBRARY_ATTRIBUTE_NESTED);
    LibraryCursor leaf;
    ASSERT_TRUE(leaf.Open(&middle, middle.Name()));
    ASSERT_TRUE(leaf.First());
    EXPECT_STREQ(leaf.Name(), "leaf.txt");
    // Each nested library is its parent's first member, so each level adds one ten-byte header: 10
    // to MID.PL, 10 more to DEEP.PL and 10 more to leaf.txt.
    EXPECT_EQ(leaf.Member_Offset(0) + leaf.library.base_offset, 10u + 10u + 10u);
    EXPECT_STREQ(Library_Name(&leaf.library), (path + ",MID.PL,DEEP.PL").c_str());
    leaf.Close();
    // The middle walk goes on after the leaf cursor has closed, which works only if that close
    // left the shared handle open.
    ASSERT_TRUE(middle.Next());
    EXPECT_STREQ(middle.Name(), "m.txt");
  }
  // The walk of the top level goes on with its handle still open.
  ASSERT_TRUE(top.Next());
  EXPECT_STREQ(top.Name(), "top.txt");
  uint32_t size = 0;
  FileHandle handle = Open_File_In_Library(&size, &top.library, "top.txt");
  char byte = 0;
  EXPECT_EQ(Read_File(handle, &byte, 1), 1u);
  EXPECT_EQ(byte, 't');
}

TEST_F(CursorTest, OpenReleasesWhatTheCursorHeld) {
  std::string a = write("a.pl", make_library({lib2_member("a.a", "a")}));
  std::string b = write("b.pl", make_library({lib2_member("b.b", "b"), lib2_member("c.c", "c")}));
  // The free heap before any open; the last check compares against it, so a directory block kept
  // by one of the opens would show.
  uint32_t left = Heap_Left(nullptr);
  LibraryCursor cursor;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(cursor.Open(nullptr, (i % 2 ? a : b).c_str()));
    ASSERT_TRUE(cursor.First());
  }
  // The last round has i = 49, which is odd and opens a.pl.
  EXPECT_STREQ(cursor.Name(), "a.a");

  // Reopened nested in another cursor's library, it has closed the file it
  // opened itself; the nested one borrows the other cursor's handle.
  std::string holder = write("h.pl", make_library({lib2_member("IN.PL", make_library({lib2_member("i.i", "i")}))}));
  LibraryCursor outer;
  ASSERT_TRUE(outer.Open(nullptr, holder.c_str()));
  // The handle is noted now because the next Open replaces it in the record; it is needed to see
  // that the file was closed.
  FileHandle own = cursor.library.file;
  ASSERT_TRUE(cursor.Open(&outer, "IN.PL"));
  EXPECT_EQ(cursor.library.file, outer.library.file);
  EXPECT_EQ(Tell_File(own), 0xFFFFFFFFu);
  cursor.Close();
  // Closing the borrower must leave the handle with the cursor that opened it.
  EXPECT_NE(Tell_File(outer.library.file), 0xFFFFFFFFu);
  outer.Close();
  EXPECT_EQ(Heap_Left(nullptr), left);
  expect_neutral(cursor);
}

}  // namespace
