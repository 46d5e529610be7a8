#include "files/background_writer.h"

#include <gtest/gtest.h>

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
