#pragma once
// Device-independent bitmaps as BITMAP and ICON resources hold them (an info
// header, a colour table and the pixel rows, no file header), turned into
// top-down RGBA pixels for toolkits that draw plain pixel arrays.
#include <cstddef>
#include <cstdint>
#include <vector>

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, rows top first
};

// A BITMAP resource: uncompressed 1, 4, 8, 24 or 32 bits per pixel. False for
// anything else or bytes that end early.
bool decode_dib(const uint8_t* data, size_t size, RgbaImage* out);

// An ICON image resource: the same header with twice the height, the colour
// image followed by a 1-bit mask whose set bits are transparent.
bool decode_icon_image(const uint8_t* data, size_t size, RgbaImage* out);

// The resource id of the first image of an icon group (GROUP_ICON resource),
// or -1 when the group has none or its bytes end early.
int first_icon_image_id(const uint8_t* group, size_t size);
