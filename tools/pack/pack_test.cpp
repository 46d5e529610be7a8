// Packing a directory tree: what it refuses, and the time stamps it writes.
#include "tools/pack/pack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/lib2_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/pack/test_tree.h"

namespace fs = std::filesystem;

namespace {

// Builds small source trees in a temporary directory, runs pack_tree on them and checks the
// outcome and the bytes written. Where packing should succeed, the image is compared with one
// assembled by the lib2 helpers or its directory is read back; where it should fail, part of the
// message is matched, so a refusal for another reason does not pass. Outputs go beside the source
// trees, not inside them, so a library is not packed by a later run.
class PackTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(PackTest, WritesHeaderMembersAndDirectoryInNameOrder) {
  fs::path src = fs::path(dir_.path()) / "src";
  put_file(src / "b.txt", "bb", local_time(1998, 3, 27, 9, 24, 28));
  put_file(src / "A.TXT", "a", local_time(1998, 3, 27, 11, 1, 30));
  put_file(src / "sub" / "c", "ccc", local_time(2000, 1, 1, 0, 0, 0));
  // Creating c changes the modification time of sub, so the directory's time is set after its file
  // exists.
  fs::last_write_time(src / "sub", local_time(2001, 2, 3, 4, 5, 6));
  std::string out = dir_.file("o.pl");
  PackOutcome outcome = pack_tree(src.string(), out);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.members, 3u);

  std::string sub = make_library({lib2_member("c", "ccc", lib2_dos_time(2000, 1, 1, 0, 0, 0))});
  // The nested library takes 10 + 3 + 20 = 33 bytes, so the outer one takes 10 + (1 + 2 + 33) + 3
  // * 20 = 106. The stamp of b.txt is a literal, so that entry does not rest on lib2_dos_time:
  // 0x247B is 1980 + 18, month 3, day 27, and 0x4B0E is 9:24 and 14 two-second steps.
  std::string expected = make_library({lib2_member("A.TXT", "a", lib2_dos_time(1998, 3, 27, 11, 1, 30)),
                                       lib2_member("b.txt", "bb", 0x247B4B0Eu),
                                       lib2_member("sub.pl", sub, lib2_dos_time(2001, 2, 3, 4, 5, 6))});
  std::string image = read_whole_file(out);
  EXPECT_EQ(image, expected);
  EXPECT_EQ(outcome.size, image.size());
  EXPECT_FALSE(file_exists(out + ".part"));
  ASSERT_TRUE(pack_tree(src.string(), dir_.file("again.pl")).ok);
  EXPECT_EQ(read_whole_file(dir_.file("again.pl")), image);
}

// The rule the usage text and the README state for a nested library's name:
// the directory's own name, with ".pl" when it has small letters and no
// capitals, ".PL" otherwise.
TEST_F(PackTest, NamesNestedLibrariesByTheCaseOfTheirDirectories) {
  fs::path src = fs::path(dir_.path()) / "cases";
  for (const char* d : {"script", "dir2", "DATA", "Map", "123"}) {
    put_file(src / d / "f", "x", local_time(2000, 1, 1, 0, 0, 0));
  }
  std::string out = dir_.file("cases.pl");
  PackOutcome outcome = pack_tree(src.string(), out);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  std::string image = read_whole_file(out);
  std::vector<std::string> members;
  // The directory offset sits at byte 2, after the two-byte count. Within a 20-byte entry the name
  // starts at byte 4 and the extension at 12; c_str() cuts each at its first zero byte.
  for (size_t at = lib2_get_u32(image, 2); at + 20 <= image.size(); at += 20) {
    std::string name = image.substr(at + 4, 8), extension = image.substr(at + 12, 4);
    members.push_back(name.c_str() + std::string(".") + extension.c_str());
  }
  // Map has a capital and 123 has no letters, so both get .PL. Digits sort before capitals in byte
  // order.
  EXPECT_EQ(members, (std::vector<std::string>{"123.PL", "DATA.PL", "Map.PL", "dir2.pl", "script.pl"}));
}

TEST_F(PackTest, PackRefusesWhatALibraryCannotHold) {
  struct Case {
    const char* what;
    const char* file;
    const char* message;
  } cases[] = {
      {"long name", "toolongname.txt", "does not fit 8.3"},
      {"long extension", "name.text", "does not fit 8.3"},
      {"two dots", "a.b.c", "does not fit 8.3"},
      {"trailing dot", "name.", "does not fit 8.3"},
      {"dot file", ".hidden", "does not fit 8.3"},
      {"blank", "a b.txt", "does not fit 8.3"},
      {"directory with a dot", "dir.x/f.txt", "a directory name must be"},
      {"names equal but for case", "same.txt|SAME.TXT", "would both be member same.txt"},
      {"directory beside its library name", "data/x.y|data.pl", "would both be member data.pl"},
      {"directory beside a file of its name", "DATA/x.y|data", "the directory DATA and the file data would both be "
                                                              "unpacked as data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path src = fs::path(dir_.path()) / "refuse";
    // The cases share one directory, so a file left from the case before could cause the refusal
    // instead.
    fs::remove_all(src);
    std::string files = c.file;
    // For data/x.y|data.pl the bar is at 8, so data/x.y is written and at becomes 9; data.pl has
    // no bar after it, so at becomes npos and the loop ends.
    for (size_t at = 0; at != std::string::npos;) {
      size_t bar = files.find('|', at);
      std::string one = files.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      put_file(src / one, "x", local_time(2000, 1, 1, 0, 0, 0));
      at = bar == std::string::npos ? bar : bar + 1;
    }
    std::string out = dir_.file("refused.pl");
    PackOutcome outcome = pack_tree(src.string(), out);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(c.message), std::string::npos) << outcome.error;
    EXPECT_FALSE(file_exists(out));
  }
}

TEST_F(PackTest, PackRefusesFilesTheInstallerWouldTakeForLibraries) {
  fs::path src = fs::path(dir_.path()) / "lookalike";
  // The name fits 8.3, so the refusal has to come from the content, a complete one-member library.
  put_file(src / "game.pl", make_library({lib2_member("a.b", "ab")}), local_time(2000, 1, 1, 0, 0, 0));
  PackOutcome outcome = pack_tree(src.string(), dir_.file("x.pl"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("game.pl: its first bytes read as a library header"), std::string::npos);
}

TEST_F(PackTest, PackRefusesTooManyEntriesAndTooManyBytes) {
  fs::path many = fs::path(dir_.path()) / "many";
  fs::create_directories(many);
  // The names are short and the files empty, so just the count is out of range, one more than a
  // two-byte field holds.
  for (int i = 0; i < 65536; ++i) write_whole_file((many / ("f" + std::to_string(i))).string(), "");
  PackOutcome outcome = pack_tree(many.string(), dir_.file("many.pl"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("65536 entries, more than a library can hold (65535)"), std::string::npos);

  // A sparse file: only its size is looked at before refusing.
  fs::path big = fs::path(dir_.path()) / "big";
  fs::create_directories(big);
  write_whole_file((big / "huge.bin").string(), "");
  // With the 10-byte header and one 20-byte entry this comes to 2147483648 bytes, one past
  // 0x7FFFFFFF.
  fs::resize_file(big / "huge.bin", 0x7FFFFFFFull - 10 - 20 + 1);
  outcome = pack_tree(big.string(), dir_.file("big.pl"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("the library would be 2147483648 bytes"), std::string::npos) << outcome.error;
  EXPECT_FALSE(file_exists(dir_.file("big.pl")));
}

TEST(DosTime, ClampsToTheRangeOfTheForm) {
  EXPECT_EQ(lib2_dos_time(1998, 3, 27, 9, 24, 28), 0x247B4B0Eu);
  EXPECT_EQ(dos_time_from_unix(0), lib2_dos_time(1980, 1, 1, 0, 0, 0));
  // 2^40 seconds is tens of thousands of years past 2107. The last moment ends in 58 because
  // seconds are kept in steps of two.
  EXPECT_EQ(dos_time_from_unix(int64_t{1} << 40), lib2_dos_time(2107, 12, 31, 23, 59, 58));
  // Odd seconds round down to the two-second step of the form.
  EXPECT_EQ(dos_time_from_unix(mktime_local(2020, 2, 29, 13, 14, 17)), lib2_dos_time(2020, 2, 29, 13, 14, 16));
}

}  // namespace
