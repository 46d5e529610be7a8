/*
 * Builds the binary dialog template and bitmaps that the dialog tests feed to the code under test.
 * ResourceWriter appends little-endian words and double words to one growing byte vector, and the
 * two builders write their headers and items through it field by field. The order of the calls is
 * the file layout, so moving or dropping one shifts everything behind it.
 */
#include "tests/ui/ui_fixtures.h"

#include "files/byte_order.h"

void ResourceWriter::word(uint16_t v) { append_le16(bytes, v); }
void ResourceWriter::dword(uint32_t v) { append_le32(bytes, v); }
void ResourceWriter::text(const std::string& s) {
  // The unsigned type keeps bytes from 0x80 up from being sign-extended. An empty string comes out
  // as the zero word alone.
  for (unsigned char c : s) word(c);
  word(0);
}
void ResourceWriter::ordinal(uint16_t v) {
  word(0xFFFF);
  word(v);
}
// Pads relative to the start of bytes, so the writer has to hold the structure from its first
// byte.
void ResourceWriter::align() {
  while (bytes.size() % 4) bytes.push_back(0);
}

namespace {
// One control of the template; class and text are each given as a number or as a string.
struct Item {
  uint32_t style;
  int x, y, cx, cy;
  int id;
  int class_atom;  // 0 for a named class
  const char* class_name;
  int text_ordinal;  // -1 for a text
  const char* text;
};
}  // namespace

std::vector<uint8_t> patch_dialog_template() {
  const Item items[] = {
      {0x50010000, 220, 145, 60, 15, 101, 0x80, nullptr, -1, "Install"},
      {0x50010000, 295, 145, 50, 15, 2, 0x80, nullptr, -1, "Exit"},
      {0x50000000, 100, 10, 240, 20, 150, 0x82, nullptr, -1, "welcome title"},
      {0x5080100E, 5, 20, 83, 137, -1, 0x82, nullptr, 112, nullptr},
      {0x50000010, 95, 135, 249, 1, -1, 0x82, nullptr, -1, ""},
      {0x50B108C4, 95, 35, 245, 90, 200, 0x81, nullptr, -1, ""},
      {0x40010000, 95, 105, 251, 15, 300, 0, "MSCTLS_PROGRESS32", -1, ""},
      {0x40020000, 95, 35, 245, 90, 400, 0x82, nullptr, -1, "Static"},
  };
  ResourceWriter w;
  w.dword(0x80C80844);
  w.dword(0);
  // The number of controls, which must match the rows of the table above.
  w.word(8);
  w.word(5);
  w.word(15);
  w.word(351);
  w.word(168);
  w.word(0);  // no menu
  w.word(0);  // standard class
  w.text("title");
  // The font's size and name are present because the style has the 0x40 bit, DS_SETFONT; without
  // it a reader would take them for the first control.
  w.word(8);
  w.text("Helv");
  for (const Item& it : items) {
    w.align();
    w.dword(it.style);
    w.dword(0);
    w.word(static_cast<uint16_t>(it.x));
    w.word(static_cast<uint16_t>(it.y));
    w.word(static_cast<uint16_t>(it.cx));
    w.word(static_cast<uint16_t>(it.cy));
    // An id of -1 is stored as 0xFFFF.
    w.word(static_cast<uint16_t>(it.id));
    if (it.class_atom) {
      w.ordinal(static_cast<uint16_t>(it.class_atom));
    } else {
      w.text(it.class_name);
    }
    if (it.text_ordinal >= 0) {
      w.ordinal(static_cast<uint16_t>(it.text_ordinal));
    } else {
      w.text(it.text);
    }
    w.word(0);
  }
  return w.bytes;
}

std::vector<uint8_t> test_dib(int width, int height, bool top_down) {
  ResourceWriter w;
  w.dword(40);
  w.dword(static_cast<uint32_t>(width));
  // A negative height marks a DIB whose first stored row is the top one.
  w.dword(static_cast<uint32_t>(top_down ? -height : height));
  w.word(1);
  w.word(4);
  w.dword(0);
  w.dword(0);
  w.dword(0);
  w.dword(0);
  w.dword(16);
  w.dword(0);
  for (int i = 0; i < 16; ++i) {
    w.bytes.push_back(static_cast<uint8_t>(i));               // blue
    w.bytes.push_back(static_cast<uint8_t>(255 - i * 16));    // green
    w.bytes.push_back(static_cast<uint8_t>(i * 16));          // red
    w.bytes.push_back(0);
  }
  // Rows are padded to whole 4-byte units: a width of 9 needs 36 bits, which gives 8 bytes.
  size_t stride = ((static_cast<size_t>(width) * 4 + 31) / 32) * 4;
  for (int row = 0; row < height; ++row) {
    int y = top_down ? row : height - 1 - row;
    std::vector<uint8_t> line(stride, 0);
    for (int x = 0; x < width; ++x) {
      uint8_t index = static_cast<uint8_t>((x + y) % 16);
      // Two pixels share a byte, the even x in the high half and the odd x in the low half.
      if (x % 2) {
        line[x / 2] |= index;
      } else {
        line[x / 2] |= static_cast<uint8_t>(index << 4);
      }
    }
    w.bytes.insert(w.bytes.end(), line.begin(), line.end());
  }
  return w.bytes;
}
