// The packer, lister and extractor together: a tree packed and extracted
// again comes back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "heap/heap.h"
#include "library/library.h"
#include "tests/support/lib2_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/lib_tool.h"
#include "tools/pack/pack.h"
#include "tools/pack/test_tree.h"

namespace fs = std::filesystem;

namespace {

struct Snapshot {
  std::string bytes;  // file contents; "<dir>" for a directory
  fs::file_time_type time;
  bool operator==(const Snapshot& o) const { return bytes == o.bytes && time == o.time; }
};

// Keys are paths relative to `root` with forward slashes, so trees in different places can be
// compared. The root itself is not an entry, so its time is not compared.
std::map<std::string, Snapshot> snapshot(const fs::path& root) {
  std::map<std::string, Snapshot> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).generic_string();
    bool dir = entry.is_directory();
    out[rel] = {dir ? "<dir>" : read_whole_file(entry.path().string()), fs::last_write_time(entry.path())};
  }
  return out;
}

class ToolsTest : public ::testing::Test {
 protected:
  // Each test gets its own heap of 3 MB, created before any library is opened.
  void SetUp() override { Create_Heap(0x300000, &heap_, "ToolsTestHeap"); }
  // The cursors are locals of the test bodies, so they are gone by the time the heap is destroyed.
  void TearDown() override { Destroy_Heap(&heap_); }

  // A tree with both cases, a deep nesting, an empty file and an empty
  // directory; times on even seconds, which the DOS form keeps exactly.
  fs::path make_tree() {
    fs::path src = fs::path(dir_.path()) / "src";
    // Larger than the extractor's 65536-byte copy buffer, so this file is copied in two pieces.
    std::string big(70000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values, including zero and line ends,
    // which a text-mode copy could alter.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    put_file(src / "game.exe", big, local_time(1998, 3, 27, 9, 24, 28));
    put_file(src / "README.TXT", "Release notes\r\n", local_time(1998, 3, 27, 11, 1, 30));
    put_file(src / "NOEXT", "no extension", local_time(2001, 1, 2, 3, 4, 6));
    put_file(src / "empty.dat", "", local_time(1999, 12, 31, 23, 59, 58));
    put_file(src / "script" / "intro.scr", "say hello", local_time(1998, 3, 1, 0, 0, 0));
    put_file(src / "script" / "ABCDEFGH.SCR", "eight letters", local_time(1998, 3, 2, 0, 0, 2));
    put_file(src / "script" / "DEEP" / "inner.txt", "two deep", local_time(2005, 6, 7, 8, 9, 10));
    fs::create_directories(src / "Empty");
    // Creating an entry changes its parent's modification time, so the directories get their times
    // after their contents are in place.
    fs::last_write_time(src / "Empty", local_time(2010, 10, 10, 10, 10, 10));
    fs::last_write_time(src / "script" / "DEEP", local_time(2004, 4, 4, 4, 4, 4));
    fs::last_write_time(src / "script", local_time(2003, 3, 3, 3, 3, 2));
    return src;
  }

  Heap heap_{};
  TempDir dir_;
};

TEST_F(ToolsTest, PackThenExtractGivesBackTheSameTree) {
  fs::path src = make_tree();
  std::string lib = dir_.file("update.pl");
  PackOutcome packed = pack_tree(src.string(), lib);
  ASSERT_TRUE(packed.ok) << packed.error;
  // Only plain files count: four at the top, two in script and one in DEEP. The three directories
  // don't.
  EXPECT_EQ(packed.members, 7u);

  ExtractOutcome extracted = extract_library(lib, dir_.file("out"));
  ASSERT_TRUE(extracted.ok) << extracted.error;
  EXPECT_EQ(extracted.files, 7u);
  EXPECT_EQ(extracted.warnings, "");
  auto before = snapshot(src);
  auto after = snapshot(dir_.file("out"));
  // The loop below finds missing or changed entries; comparing the sizes, ten on each side, also
  // catches extra ones.
  EXPECT_EQ(before.size(), after.size());
  for (const auto& [path, snap] : before) {
    ASSERT_TRUE(after.count(path)) << path;
    EXPECT_EQ(after[path].bytes, snap.bytes) << path;
    EXPECT_TRUE(after[path].time == snap.time) << path;
  }
}

TEST_F(ToolsTest, PackedLayoutIsDeterministicAndPredictable) {
  fs::path src = make_tree();
  std::string a = dir_.file("a.pl"), b = dir_.file("b.pl");
  ASSERT_TRUE(pack_tree(src.string(), a).ok);
  ASSERT_TRUE(pack_tree(src.string(), b).ok);
  std::string image = read_whole_file(a);
  // Two runs over the same tree must agree byte for byte, so nothing in the image may depend on
  // the run or on the output's name.
  EXPECT_EQ(image, read_whole_file(b));
  EXPECT_FALSE(file_exists(a + ".part"));

  // header + members + 20 per entry at every level.
  uint64_t deep = 10 + 8 + 20;
  // A nested library is stored whole as a member of its parent: 10 + 9 + 13 + 38 + 60 = 130.
  uint64_t script = 10 + 9 + 13 + deep + 3 * 20;
  uint64_t empty = 10;
  // The 0 stands for empty.dat, which adds no data but still has one of the six entries. The total
  // is 70297 bytes.
  uint64_t top = 10 + 70000 + 15 + 12 + 0 + script + empty + 6 * 20;
  EXPECT_EQ(image.size(), top);

  // Members in byte order of their names: capitals first; directory last.
  LibraryCursor cursor;
  ASSERT_TRUE(cursor.Open(nullptr, a.c_str()));
  std::string names;
  for (bool on = cursor.First(); on; on = cursor.Next()) names += std::string(cursor.Name()) + " ";
  EXPECT_EQ(names, "Empty.PL NOEXT. README.TXT empty.dat game.exe script.pl ");
  // Six entries of 20 bytes reach exactly to the end of the file, so nothing follows the
  // directory.
  EXPECT_EQ(cursor.library.directory_offset + 6 * 20, image.size());
  // The loop has run past the last member, so the cursor goes back to the first, Empty.PL, which
  // carries the time of the directory it was packed from.
  ASSERT_TRUE(cursor.First());
  EXPECT_EQ(cursor.Time(), lib2_dos_time(2010, 10, 10, 10, 10, 10));
  EXPECT_EQ(cursor.Attributes(), LIBRARY_ATTRIBUTE_NESTED);
}

TEST_F(ToolsTest, ListShowsSizesDatesAndNesting) {
  fs::path src = make_tree();
  std::string lib = dir_.file("l.pl");
  ASSERT_TRUE(pack_tree(src.string(), lib).ok);
  std::string flat = list_library(lib, false);
  // The name is padded to 12 columns, then come a space and the size right-aligned in 10, giving 4
  // + 1 + 5 = 10 blanks between them.
  EXPECT_NE(flat.find("game.exe          70000  1998-03-27 09:24:28\n"), std::string::npos) << flat;
  EXPECT_NE(flat.find("script.pl"), std::string::npos);
  EXPECT_NE(flat.find("  library\n"), std::string::npos);
  // Without `tree` a nested library is one line and its members stay hidden.
  EXPECT_EQ(flat.find("inner.txt"), std::string::npos);
  std::string tree = list_library(lib, true);
  // inner.txt lies two levels down, hence four blanks; the leading line break makes sure there are
  // no more than that.
  EXPECT_NE(tree.find("\n    inner.txt             8  2005-06-07 08:09:10\n"), std::string::npos) << tree;
}

TEST_F(ToolsTest, ExtractRefusesNamesThatLeaveTheDestination) {
  struct Case {
    const char* what;
    Lib2Member member;
  } cases[] = {
      {"parent", {"..", "", "x", 0}},
      {"separator", {"a/b", "txt", "x", 0}},
      {"backslash", {"a\\b", "txt", "x", 0}},
      {"drive", {"c:", "txt", "x", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string lib = dir_.file("evil.pl");
    // The good member comes first, so the refusal happens in the middle of a run, with a file
    // already written.
    write_whole_file(lib, make_library({lib2_member("ok.txt", "fine"), c.member}));
    std::string dest = dir_.file("dest");
    // Extracting one level below `dest` leaves room to notice an escape: a file written through
    // ".." would land in `dest`, where the loop below looks.
    ExtractOutcome outcome = extract_library(lib, dest + "/inner");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("has a name that is not a plain file name"), std::string::npos) << outcome.error;
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
      EXPECT_TRUE(entry.path().filename() == "inner" || entry.path().filename() == "ok.txt") << entry.path();
    }
    // The next case uses the same directory and must not find this one's files.
    fs::remove_all(dest);
  }
}

TEST_F(ToolsTest, ExtractKeepsTheFirstOfTwoMembersWithOneName) {
  std::string lib = dir_.file("dup.pl");
  // The names differ only in case, which the extractor folds before comparing.
  write_whole_file(lib, make_library({lib2_member("a.txt", "first"), lib2_member("A.TXT", "second")}));
  ExtractOutcome outcome = extract_library(lib, dir_.file("d"));
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(read_whole_file(dir_.file("d/a.txt")), "first");
  EXPECT_FALSE(file_exists(dir_.file("d/A.TXT")));
  // A duplicate is reported as a warning and doesn't make the run fail.
  EXPECT_NE(outcome.warnings.find("skipped member \"A.TXT\""), std::string::npos);
}

using ToolsDeathTest = ToolsTest;

// The tools read through the reader, so a damaged library stops them with the
// reader's message before anything is listed or written.
TEST_F(ToolsDeathTest, DamagedLibrariesStopWithTheReadersMessage) {
  Lib2Layout decreasing;
  // Member 0 is said to start at 14 and member 1 at 12, so the offsets go backwards, which is what
  // the message names.
  decreasing.data_offsets[0] = 14;
  decreasing.data_offsets[1] = 12;
  std::string lib = dir_.file("bad.pl");
  write_whole_file(lib, make_library({lib2_member("a.txt", "aaaa"), lib2_member("b.txt", "bbbb")}, decreasing));
  const char* message = "Library .*bad\\.pl is damaged: member 1 starts before member 0\\.";
  // The statement runs in a child process, so the reader's exit with code 10 doesn't end the test
  // program.
  EXPECT_EXIT(list_library(lib, true), ::testing::ExitedWithCode(10), message);
  EXPECT_EXIT(extract_library(lib, dir_.file("never")), ::testing::ExitedWithCode(10), message);
  // Files made by the child would remain visible here, so this shows that it stopped before
  // creating the destination.
  EXPECT_FALSE(file_exists(dir_.file("never")));
}

TEST(DosTime, FormatsAndConvertsBack) {
  uint32_t stamp = lib2_dos_time(1998, 3, 27, 9, 24, 28);
  EXPECT_EQ(format_dos_time(stamp), "1998-03-27 09:24:28");
  // The number of seconds depends on the local time zone, so the test checks the round trip
  // instead of a fixed value. The 28 seconds are even and survive the halving.
  EXPECT_EQ(dos_time_from_unix(unix_from_dos_time(stamp)), stamp);
}

}  // namespace
