/*
 * Checks the file wrappers and the two scope guards against real files in a temporary directory.
 * The wrapper tests compare returned counts, positions and file contents with known bytes,
 * including reads past the end, refused seeks and a copy that the system may do only in part. The
 * guard tests move a handle or close it, then look at where it stands or what a second close
 * reports.
 */
#include "files/file_handles.h"
#include "files/file_guards.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/temp_dir.h"

TEST(FileHandles, OpenMissingFileGivesNoFile) {
  TempDir dir;
  EXPECT_EQ(Open_File(dir.file("missing.bin").c_str()), NO_FILE);
}

TEST(FileHandles, CreateTruncatesAndNeverMakesDirectories) {
  TempDir dir;
  std::string name = dir.file("data.bin");
  // The old text is longer than the new, so bytes left over from a file that was not truncated
  // would show in the comparison.
  write_whole_file(name, "old contents");
  FileHandle h = Create_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Write_File(h, "new", 3), 3u);
  EXPECT_EQ(Close_File(h), 1);
  EXPECT_EQ(read_whole_file(name), "new");
  EXPECT_EQ(Create_File(dir.file("nodir/x.bin").c_str()), NO_FILE);
}

TEST(FileHandles, ReadsStopAtTheEndAndSeeksAreFromTheStart) {
  TempDir dir;
  std::string name = dir.file("abc.bin");
  write_whole_file(name, "abcdefgh");
  FileHandle h = Open_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Tell_File(h), 0u);
  char buf[16] = {};
  // A count of 0 gives 0, as does the read at the end of the file below, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(Read_File(h, buf, 0), 0u);
  EXPECT_EQ(Seek_File(h, 5, SEEK_FROM_START), 5u);
  EXPECT_EQ(Tell_File(h), 5u);
  EXPECT_EQ(Read_File(h, buf, 16), 3u);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_EQ(Read_File(h, buf, 16), 0u);
  // Seeking past the end is accepted and moves the position; it is the read there that comes back
  // empty.
  EXPECT_EQ(Seek_File(h, 100, SEEK_FROM_START), 100u);
  EXPECT_EQ(Read_File(h, buf, 4), 0u);
  // A position before the start is refused with 0xFFFFFFFF, and the handle stays at 100, where the
  // previous seek left it.
  EXPECT_EQ(Seek_File(h, -1, SEEK_FROM_START), 0xFFFFFFFFu);
  EXPECT_EQ(Tell_File(h), 100u);
  EXPECT_EQ(Close_File(h), 1);
}

TEST(FileHandles, ReadsAtAnOffsetLeaveThePositionAlone) {
  TempDir dir;
  std::string name = dir.file("abc.bin");
  write_whole_file(name, "abcdefgh");
  FileHandle h = Open_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  // No case below starts or ends at 2, so a read that used or moved the handle's position would be
  // noticed.
  ASSERT_EQ(Seek_File(h, 2, SEEK_FROM_START), 2u);
  struct Case {
    uint32_t offset, count;
    const char* read;
  } cases[] = {{0, 3, "abc"}, {5, 16, "fgh"}, {7, 1, "h"}, {8, 4, ""}, {100, 4, ""}, {3, 0, ""}};
  for (const Case& c : cases) {
    // Zeroed anew for each case, so the bytes read end in a NUL and EXPECT_STREQ also catches a
    // stray byte right after them.
    char buf[16] = {};
    EXPECT_EQ(Read_File_At(h, c.offset, buf, c.count), std::strlen(c.read)) << c.offset;
    EXPECT_STREQ(buf, c.read) << c.offset;
    EXPECT_EQ(Tell_File(h), 2u) << c.offset;
  }
  // The plain read goes on from where the handle stood.
  char buf[4] = {};
  EXPECT_EQ(Read_File(h, buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(Close_File(h), 1);
  EXPECT_EQ(Read_File_At(NO_FILE, 0, buf, 2), 0u);
}

// Whatever part the system copies lands at the target's position, comes from
// the offset asked for and leaves the source's position alone; the caller
// copies the rest, so the two together give the range exactly.
TEST(FileHandles, CopyFileRangeCopiesAPrefixOfTheRangeAndTheCallerTheRest) {
  TempDir dir;
  std::string from_name = dir.file("from.bin");
  std::string to_name = dir.file("to.bin");
  std::string bytes;
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a block copied from 256
  // bytes too far on would not match.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 + i / 251);
  write_whole_file(from_name, bytes);
  FileHandle from = Open_File(from_name.c_str());
  FileHandle to = Create_File(to_name.c_str());
  ASSERT_NE(from, NO_FILE);
  ASSERT_NE(to, NO_FILE);
  ASSERT_EQ(Seek_File(from, 2, SEEK_FROM_START), 2u);
  ASSERT_EQ(Write_File(to, "head", 4), 4u);
  // The count is 5 bytes over 64 KiB and the range ends at 65544, inside the 70000 bytes, so the
  // full count can be had.
  const uint32_t offset = 3, count = 65541;
  const uint32_t copied = Copy_File_Range(from, offset, to, count);
  ASSERT_LE(copied, count);
  // copied may be anything from 0 to count. The rest is read from offset + copied, and Write_File
  // carries on at 4 + copied in the target, because the copy moved that position.
  std::string rest(count - copied, '\0');
  ASSERT_EQ(Read_File_At(from, offset + copied, &rest[0], count - copied), count - copied);
  ASSERT_EQ(Write_File(to, rest.data(), count - copied), count - copied);
  EXPECT_EQ(Tell_File(from), 2u);
  // Past the end of the file nothing more is copied.
  EXPECT_EQ(Copy_File_Range(from, static_cast<uint32_t>(bytes.size()), to, 10), 0u);
  EXPECT_EQ(Close_File(from), 1);
  EXPECT_EQ(Close_File(to), 1);
  EXPECT_EQ(read_whole_file(to_name), "head" + bytes.substr(offset, count));
}

// Mapped bytes let go of, by their place in the view or by their address
// from anywhere in it, read the same again afterwards.
TEST(FileHandles, MappedBytesLetGoOfReadTheSameAgain) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 13 + i / 4099);
  write_whole_file(dir.file("mapped.bin"), bytes);
  FileCloser file(Open_File(dir.file("mapped.bin").c_str()));
  ASSERT_TRUE(file.is_open());
  uint32_t size = 0;
  const uint8_t* view = Map_File_For_Reading(file.get(), &size);
  if (view == nullptr) GTEST_SKIP() << "files are not mapped here";
  ASSERT_EQ(size, bytes.size());
  ASSERT_EQ(std::memcmp(view, bytes.data(), size), 0);
  // Neither end lies on a page boundary, and the next range overlaps this one, so some pages are
  // let go of twice.
  Release_Mapped(view, 5000, 200000);
  Release_Mapped_Memory(view + 12345, view + 299999);
  Release_Mapped_Memory(view + 7, view + 9);  // no whole page: nothing
  EXPECT_EQ(std::memcmp(view, bytes.data(), size), 0);
  Unmap_File(view, size);
}

TEST(FileGuards, SavedPositionPutsTheFileBackAndSaysWhenItCannot) {
  TempDir dir;
  std::string name = dir.file("abc.bin");
  write_whole_file(name, "abcdefgh");
  FileCloser file(Open_File(name.c_str()));
  ASSERT_TRUE(file.is_open());
  ASSERT_EQ(Seek_File(file.get(), 3, SEEK_FROM_START), 3u);
  {
    SavedPosition saved(file.get());
    ASSERT_EQ(Seek_File(file.get(), 6, SEEK_FROM_START), 6u);
    EXPECT_TRUE(saved.restore());
    // Standing at 1 rather than 3 makes a second move visible: a destructor that put the position
    // back again would leave 3.
    ASSERT_EQ(Seek_File(file.get(), 1, SEEK_FROM_START), 1u);
  }
  // restore() was called: leaving the scope moves nothing again.
  EXPECT_EQ(Tell_File(file.get()), 1u);
  {
    SavedPosition saved(file.get());
    // Left without restore(), so the destructor does the move, from 7 back to the 1 remembered at
    // the start of this scope.
    ASSERT_EQ(Seek_File(file.get(), 7, SEEK_FROM_START), 7u);
  }
  EXPECT_EQ(Tell_File(file.get()), 1u);

  // A failed seek and a position that could not be taken may both be 0xFFFFFFFF; restore() rules
  // that value out, so the two do not pass as a match.
  SavedPosition nowhere(NO_FILE);
  EXPECT_FALSE(nowhere.restore());
}

TEST(FileGuards, FileCloserReportsTheCloseOnce) {
  TempDir dir;
  std::string name = dir.file("out.bin");
  FileCloser file(Create_File(name.c_str()));
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(Write_File(file.get(), "abc", 3), 3u);
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.is_open());
  // The first close() swapped NO_FILE into the guard, so this call has nothing to close, and
  // neither has the destructor.
  EXPECT_FALSE(file.close());
  EXPECT_EQ(read_whole_file(name), "abc");
  EXPECT_FALSE(FileCloser(NO_FILE).close());
}
