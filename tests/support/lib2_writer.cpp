/*
 * Builds an image in one pass over the member data and a second over the directory entries, then
 * writes the header last, when the count and directory offset are known. Overrides replace only
 * the stored numbers; the bytes stay where they were laid.
 */
#include "tests/support/lib2_writer.h"

Lib2Member lib2_member(const std::string& full_name, const std::string& data, uint32_t time) {
  Lib2Member m;
  // Only the last dot splits: "a.b.c" gives the name "a.b" and the extension "c".
  size_t dot = full_name.rfind('.');
  m.name = dot == std::string::npos ? full_name : full_name.substr(0, dot);
  m.extension = dot == std::string::npos ? std::string() : full_name.substr(dot + 1);
  m.data = data;
  m.time = time;
  return m;
}

// The fixtures' words are written apart from files/byte_order.h on purpose:
// they check the library reader and the packer, which both go through those
// helpers, so a fault there shows as a mismatch instead of cancelling out.
void lib2_put_u16(std::string& image, size_t at, uint32_t value) {
  // A write past the end grows the image with zeros instead of failing.
  if (image.size() < at + 2) image.resize(at + 2, '\0');
  image[at] = static_cast<char>(value & 0xFF);
  image[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void lib2_put_u32(std::string& image, size_t at, uint32_t value) {
  if (image.size() < at + 4) image.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t lib2_get_u32(const std::string& image, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down; at() throws when the field runs past the end of the image.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(image.at(at + i));
  return v;
}

// Seconds are stored halved, so odd ones round down, and years count from 1980. 1995-03-14
// 10:30:20 gives date 0x1E6E and time 0x53CA, together 0x1E6E53CA.
uint32_t lib2_dos_time(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
  uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

namespace {

void put_field(std::string& image, size_t at, const std::string& text, size_t width) {
  // Longer text is cut at the width, and text that fills the field has no terminator.
  for (size_t i = 0; i < width; ++i) image[at + i] = i < text.size() ? text[i] : '\0';
}

}  // namespace

std::string make_library(const std::vector<Lib2Member>& members, const Lib2Layout& layout) {
  const size_t header = layout.classic ? 6 : 10;
  // An entry is a 4-byte offset and an 8-byte name; LIB2 adds a 4-byte extension and a 4-byte
  // time.
  const size_t entry_size = layout.classic ? 12 : 20;
  std::string image(layout.first_offset ? layout.first_offset : header, '\0');
  std::vector<uint32_t> offsets;
  for (const Lib2Member& m : members) {
    offsets.push_back(static_cast<uint32_t>(image.size()));
    image += m.data;
  }
  const uint32_t directory_offset = static_cast<uint32_t>(image.size());
  image.resize(image.size() + members.size() * entry_size, '\0');
  for (size_t i = 0; i < members.size(); ++i) {
    size_t at = directory_offset + i * entry_size;
    auto forced = layout.data_offsets.find(i);
    lib2_put_u32(image, at, forced != layout.data_offsets.end() ? forced->second : offsets[i]);
    put_field(image, at + 4, members[i].name, 8);
    if (!layout.classic) {
      put_field(image, at + 12, members[i].extension, 4);
      lib2_put_u32(image, at + 16, members[i].time);
    }
  }
  lib2_put_u16(image, 0, layout.set_count ? layout.count : static_cast<uint32_t>(members.size()));
  lib2_put_u32(image, 2, layout.set_directory_offset ? layout.directory_offset : directory_offset);
  if (!layout.classic) {
    // These four bytes are "LIB2" as a little-endian 32-bit word.
    image[6] = '2';
    image[7] = 'B';
    image[8] = 'I';
    image[9] = 'L';
  }
  return image;
}
