#include "files/byte_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every reader and writer of the formats goes through these four, so they are
// checked against fixed bytes rather than against each other: a pair that
// agreed on the wrong order would pass a round trip.
struct WordCase {
  uint32_t value;
  std::vector<uint8_t> le16;  // the low half as two bytes
  std::vector<uint8_t> le32;
};

const WordCase word_cases[] = {
    {0x00000000u, {0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
    {0x4C494232u, {0x32, 0x42}, {0x32, 0x42, 0x49, 0x4C}},  // the LIB2 magic, "2BIL"
    {0x80FF7F01u, {0x01, 0x7F}, {0x01, 0x7F, 0xFF, 0x80}},  // high bits must not spread
    {0xFFFFFFFFu, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
};

}  // namespace

TEST(ByteOrder, WordsAreLittleEndianAtAnyAlignment) {
  for (const WordCase& c : word_cases) {
    SCOPED_TRACE(c.value);
    // One byte in, so no field is read or written at an aligned address.
    uint8_t buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    put_le32(buffer + 1, c.value);
    EXPECT_EQ(std::vector<uint8_t>(buffer + 1, buffer + 5), c.le32);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[5], 0xAA);
    EXPECT_EQ(get_le32(c.le32.data()), c.value);

    put_le16(buffer + 1, c.value);
    EXPECT_EQ(std::vector<uint8_t>(buffer + 1, buffer + 3), c.le16);
    EXPECT_EQ(buffer[3], c.le32[2]) << "a 16-bit write touches two bytes only";
    EXPECT_EQ(get_le16(c.le16.data()), c.value & 0xFFFFu);
  }
}

TEST(ByteOrder, AppendedWordsGoOnTheEnd) {
  std::vector<uint8_t> bytes = {0x07};
  append_le16(bytes, 0xBEEF);
  append_le32(bytes, 0x4C494232u);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x07, 0xEF, 0xBE, 0x32, 0x42, 0x49, 0x4C}));

  std::string text = "x";
  append_le32(text, 0x4C494232u);
  append_le16(text, 0x1FF80);  // only the low 16 bits are written
  EXPECT_EQ(text, std::string("x2BIL\x80\xFF", 7));
}
