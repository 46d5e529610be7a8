#include "files/background_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

std::string pattern_text(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

}  // namespace

// Pieces of every size against the writer's: the file holds every byte in
// order, however the writes fall across the pieces.
TEST(BackgroundWriter, WritesEveryByteInOrder) {
  TempDir dir;
  const std::string data = pattern_text(20000);
  const uint32_t sizes[] = {1, 7, 16, 17, 4096, 20000};
  for (uint32_t size : sizes) {
    const std::string name = dir.file("out.bin");
    FileHandle h = Create_File(name.c_str());
    ASSERT_NE(h, NO_FILE);
    {
      BackgroundWriter writer(h, 16, 2);
      ASSERT_TRUE(writer.ready());
      for (size_t at = 0; at < data.size(); at += size) {
        const size_t n = std::min<size_t>(size, data.size() - at);
        ASSERT_TRUE(writer.write(data.data() + at, static_cast<uint32_t>(n))) << size;
      }
      EXPECT_TRUE(writer.write(data.data(), 0));
      EXPECT_TRUE(writer.finish()) << size;
      EXPECT_TRUE(writer.finish());
    }
    EXPECT_EQ(Close_File(h), 1);
    EXPECT_EQ(read_whole_file(name), data) << size;
  }
}

// Pieces lent and filled in place go out in the order they are given back,
// after what write() handed over before them, from the offset given; one
// given back empty is only returned.
TEST(BackgroundWriter, LentPiecesAreWrittenInTheOrderTheyComeBack) {
  TempDir dir;
  const std::string name = dir.file("out.bin");
  FileHandle h = Create_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  std::string expected;
  {
    BackgroundWriter writer(h, 16, 2);
    ASSERT_TRUE(writer.write("head:", 5));
    expected += "head:";
    for (int i = 0; i < 20; ++i) {
      uint8_t* piece = writer.take();
      ASSERT_NE(piece, nullptr) << i;
      const std::string text = "#" + std::to_string(i) + ".";
      std::memset(piece, '?', 16);
      std::memcpy(piece + 3, text.data(), text.size());
      // Every third one is given back unused.
      const uint32_t count = i % 3 == 2 ? 0 : static_cast<uint32_t>(text.size());
      ASSERT_TRUE(writer.give(piece, 3, count)) << i;
      if (count > 0) expected += text;
    }
    ASSERT_TRUE(writer.write(":tail", 5));
    expected += ":tail";
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(writer.take(), nullptr);  // finished
  }
  EXPECT_EQ(Close_File(h), 1);
  EXPECT_EQ(read_whole_file(name), expected);
}

// What was handed over before the writer went out of scope is written too.
TEST(BackgroundWriter, TheDestructorWritesWhatIsHeld) {
  TempDir dir;
  const std::string name = dir.file("out.bin");
  FileHandle h = Create_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  {
    BackgroundWriter writer(h, 1024, 3);
    ASSERT_TRUE(writer.write("held", 4));
  }
  EXPECT_EQ(Close_File(h), 1);
  EXPECT_EQ(read_whole_file(name), "held");
}

// A handle that takes no writes fails the writes after it is found out and
// the finish, which is where a caller hears of the last ones.
TEST(BackgroundWriter, AFailedWriteFailsWhatFollows) {
  TempDir dir;
  const std::string name = dir.file("in.bin");
  write_whole_file(name, "read only");
  FileHandle h = Open_File(name.c_str());
  ASSERT_NE(h, NO_FILE);
  BackgroundWriter writer(h, 8, 2);
  ASSERT_TRUE(writer.ready());
  const std::string data = pattern_text(1000);
  bool refused = false;
  for (int i = 0; i < 1000 && !refused; ++i) refused = !writer.write(data.data(), 100);
  EXPECT_TRUE(refused);
  // Nor is a piece lent once the writes fail.
  EXPECT_EQ(writer.take(), nullptr);
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(Close_File(h), 1);
  EXPECT_EQ(read_whole_file(name), "read only");
}

TEST(BackgroundWriter, WithoutPiecesNothingIsWritten) {
  BackgroundWriter writer(NO_FILE, 0, 4);
  EXPECT_FALSE(writer.ready());
  EXPECT_FALSE(writer.write("x", 1));
  EXPECT_FALSE(writer.finish());
}
