#pragma once
// Small fixtures for the dialog tests: a dialog template and pictures built
// byte by byte as the resource compiler lays them out.
#include <cstdint>
#include <string>
#include <vector>

class ResourceWriter {
 public:
  void word(uint16_t v);
  void dword(uint32_t v);
  void text(const std::string& s);  // UTF-16, NUL-terminated
  void ordinal(uint16_t v);         // 0xFFFF then the number
  void align();
  std::vector<uint8_t> bytes;
};

// Our patch dialog's template 101 in the classic layout, as the resource
// compiler writes it (a class given by name in capitals).
std::vector<uint8_t> patch_dialog_template();

// A 4-bit DIB of the given size whose pixel (x, y) has palette index
// (x + y) % 16; the palette entry i is (r, g, b) = (i * 16, 255 - i * 16, i).
std::vector<uint8_t> test_dib(int width, int height, bool top_down = false);
