// Draws the sample patch's pictures: the 121 x 219 picture at the left of the
// patch dialog (a quill over a moor at dusk) and the 32 x 32 program icon, both
// in one fixed 16-colour palette, and writes them as a BMP file and an ICO
// file. Everything is computed from coordinates alone, so the output is the
// same on every run and every machine.
//
//   qm-make-sample-art OUT_DIR      writes OUT_DIR/quillmoor.bmp and quillmoor.ico
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/byte_order.h"

namespace {

enum Colour : uint8_t {
  BLACK, NIGHT, DUSK_BLUE, DUSK_PURPLE, MOON, WHITE, MOOR_DARK, MOOR_OLIVE,
  HEATHER, EARTH, EARTH_DARK, FEATHER, FEATHER_GREY, GOLD, MIST, STONE,
};

struct Rgb {
  uint8_t r, g, b;
};

const Rgb palette[16] = {
    {0x00, 0x00, 0x00}, {0x14, 0x18, 0x3c}, {0x2c, 0x3c, 0x78}, {0x6c, 0x48, 0x8c},
    {0xf0, 0xe4, 0xa0}, {0xff, 0xff, 0xff}, {0x1c, 0x34, 0x20}, {0x4c, 0x5c, 0x28},
    {0x8c, 0x3c, 0x7c}, {0x7c, 0x54, 0x30}, {0x40, 0x2c, 0x1c}, {0xf4, 0xec, 0xd8},
    {0xa8, 0xa4, 0x9c}, {0xd8, 0xa8, 0x30}, {0x9c, 0xa8, 0xbc}, {0x5c, 0x5c, 0x64},
};

// Ordered dithering: a 4 x 4 Bayer threshold in 0..15.
int bayer(int x, int y) {
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return m[y & 3][x & 3];
}

// Blends two palette entries by a fraction 0..1 through the dither pattern.
uint8_t mix(uint8_t a, uint8_t b, double f, int x, int y) {
  return f * 16.0 > bayer(x, y) + 0.5 ? b : a;
}

// A small deterministic hash for texture.
uint32_t hash(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

struct Image {
  int width, height;
  std::vector<uint8_t> px;  // top row first
  Image(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h, BLACK) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Sky, moon, hills and heather. `s` scales the picture's features to its size.
void draw_landscape(Image& img, double horizon, double s) {
  const double moon_x = img.width * 0.30, moon_y = img.height * 0.16, moon_r = 9.0 * s;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      double fy = y / horizon;
      uint8_t c;
      if (fy < 0.45) {
        c = mix(NIGHT, DUSK_BLUE, fy / 0.45, x, y);
      } else {
        c = mix(DUSK_BLUE, DUSK_PURPLE, (fy - 0.45) / 0.55, x, y);
      }
      // A few stars in the darkest part of the sky.
      if (fy < 0.5 && hash(x, y) % 97 == 0) c = (hash(y, x) & 1) ? WHITE : MOON;
      double dx = x - moon_x, dy = y - moon_y;
      double d = std::sqrt(dx * dx + dy * dy);
      if (d < moon_r) {
        // A crescent: the moon less a disc shifted to one side.
        double ex = x - (moon_x + moon_r * 0.45), ey = y - (moon_y - moon_r * 0.2);
        if (std::sqrt(ex * ex + ey * ey) >= moon_r * 0.85) c = MOON;
      }
      // Distant hills, then the near moor.
      double far_hill = horizon - 10 * s + 5 * s * std::sin(x * 0.07 / s + 1.3) + 3 * s * std::sin(x * 0.19 / s);
      double near_hill = horizon + 4 * s * std::sin(x * 0.045 / s + 0.4) + 2 * s * std::sin(x * 0.13 / s + 2.0);
      if (y >= far_hill) c = mix(STONE, MOOR_DARK, (y - far_hill) / (8 * s), x, y);
      if (y >= far_hill && y < far_hill + 2 * s && hash(x, y) % 3 == 0) c = MIST;
      if (y >= near_hill) {
        double depth = (y - near_hill) / (img.height - near_hill + 1);
        c = mix(MOOR_DARK, MOOR_OLIVE, depth * 1.4, x, y);
        uint32_t h = hash(x / 2, y);
        if (h % 7 == 0) c = HEATHER;
        if (h % 23 == 0) c = EARTH;
        // A winding path of bare earth towards the horizon.
        double path_x = img.width * 0.55 + 14 * s * std::sin(y * 0.05 / s) * (1 - depth);
        double path_w = (1.5 + 10 * depth) * s;
        if (std::fabs(x - path_x) < path_w) c = mix(EARTH, EARTH_DARK, depth, x, y);
      }
      img.at(x, y) = c;
    }
  }
}

// A standing stone on the moor, with its shadowed side.
void draw_stone(Image& img, int cx, int base, int w, int h) {
  for (int y = base - h; y <= base; ++y) {
    double t = static_cast<double>(y - (base - h)) / h;
    int half = static_cast<int>(w * (0.55 + 0.45 * std::sqrt(t)) / 2);
    for (int x = cx - half; x <= cx + half; ++x) {
      if (!img.inside(x, y)) continue;
      img.at(x, y) = x > cx + half / 3 ? BLACK : (hash(x, y) % 5 == 0 ? MIST : STONE);
    }
  }
}

// The quill: a curved shaft from the nib to the tip of the feather, with vanes
// on both sides that widen towards the middle and are cut by barb lines.
void draw_quill(Image& img, double x0, double y0, double x1, double y1, double bend, double max_w, bool barbs) {
  const int steps = 600;
  double nx = -(y1 - y0), ny = x1 - x0;
  double len = std::sqrt(nx * nx + ny * ny);
  nx /= len;
  ny /= len;
  for (int i = 0; i <= steps; ++i) {
    double t = static_cast<double>(i) / steps;
    double cx = x0 + (x1 - x0) * t + nx * bend * std::sin(t * M_PI);
    double cy = y0 + (y1 - y0) * t + ny * bend * std::sin(t * M_PI);
    // The bare nib and barrel, then the feathered part.
    double w = t < 0.22 ? 0 : max_w * std::sin((t - 0.22) / 0.78 * M_PI) * (1.0 - 0.35 * t);
    for (int side = -1; side <= 1; side += 2) {
      double vane_w = side < 0 ? w : w * 0.7;
      for (double d = 0; d <= vane_w; d += 0.35) {
        int x = static_cast<int>(std::lround(cx + nx * d * side + (ny)*d * 0.35));
        int y = static_cast<int>(std::lround(cy + ny * d * side - (nx)*d * 0.35));
        if (!img.inside(x, y)) continue;
        uint8_t c = FEATHER;
        if (barbs && (i / 9 + static_cast<int>(d)) % 6 == 0) c = FEATHER_GREY;
        if (d > vane_w - 1.0) c = FEATHER_GREY;
        img.at(x, y) = c;
      }
    }
    int sx = static_cast<int>(std::lround(cx)), sy = static_cast<int>(std::lround(cy));
    if (img.inside(sx, sy)) img.at(sx, sy) = t < 0.05 ? BLACK : (t < 0.12 ? GOLD : FEATHER_GREY);
  }
}

void draw_ink_pot(Image& img, int cx, int base, int w, int h) {
  for (int y = base - h; y <= base; ++y) {
    for (int x = cx - w / 2; x <= cx + w / 2; ++x) {
      if (!img.inside(x, y)) continue;
      bool neck = y < base - h * 2 / 3;
      if (neck && std::abs(x - cx) > w / 4) continue;
      img.at(x, y) = (x == cx - w / 2 + 2 && !neck) ? MIST : (y == base - h ? EARTH : BLACK);
    }
  }
}

// BITMAPINFOHEADER, palette and the 4-bit rows, bottom row first. `height_field`
// is the height written into the header (an icon gives twice its height).
void append_dib(std::vector<uint8_t>& out, Image& img, int height_field, uint32_t image_bytes) {
  append_le32(out, 40);
  append_le32(out, static_cast<uint32_t>(img.width));
  append_le32(out, static_cast<uint32_t>(height_field));
  append_le16(out, 1);
  append_le16(out, 4);
  append_le32(out, 0);
  append_le32(out, image_bytes);
  append_le32(out, 2835);
  append_le32(out, 2835);
  append_le32(out, 16);
  append_le32(out, 0);
  for (const Rgb& c : palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  int stride = (img.width * 4 + 31) / 32 * 4;
  for (int y = img.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < img.width; ++x) row[x / 2] |= static_cast<uint8_t>(img.at(x, y) << (x % 2 ? 0 : 4));
    out.insert(out.end(), row.begin(), row.end());
  }
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> make_picture() {
  Image img(121, 219);
  draw_landscape(img, 150, 1.0);
  draw_stone(img, 96, 158, 9, 22);
  draw_stone(img, 108, 154, 5, 12);
  draw_ink_pot(img, 26, 206, 20, 22);
  draw_quill(img, 30, 188, 100, 18, 14, 13, true);
  std::vector<uint8_t> dib;
  uint32_t image_bytes = static_cast<uint32_t>((img.width * 4 + 31) / 32 * 4 * img.height);
  append_dib(dib, img, img.height, image_bytes);
  std::vector<uint8_t> bmp = {'B', 'M'};
  append_le32(bmp, static_cast<uint32_t>(14 + dib.size()));
  append_le32(bmp, 0);
  append_le32(bmp, 14 + 40 + 64);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return bmp;
}

std::vector<uint8_t> make_icon() {
  Image img(32, 32);
  draw_landscape(img, 21, 0.3);
  draw_quill(img, 7, 29, 28, 3, 3, 5.5, false);
  // A rounded square: the corners outside it are transparent.
  std::vector<bool> transparent(32 * 32, false);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      double dx = std::max(0.0, std::fabs(x - 15.5) - 11.0), dy = std::max(0.0, std::fabs(y - 15.5) - 11.0);
      if (dx * dx + dy * dy > 20.25) {
        transparent[static_cast<size_t>(y) * 32 + x] = true;
        img.at(x, y) = BLACK;
      }
    }
  }
  std::vector<uint8_t> image;
  append_dib(image, img, 64, 512 + 128);
  // The AND mask: one bit a pixel, bottom row first, the leftmost pixel in
  // the high bit of each byte.
  for (int y = 31; y >= 0; --y) {
    uint8_t row[4] = {};
    for (int x = 0; x < 32; ++x) {
      if (transparent[static_cast<size_t>(y) * 32 + x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    image.insert(image.end(), row, row + 4);
  }
  std::vector<uint8_t> ico;
  append_le16(ico, 0);
  append_le16(ico, 1);
  append_le16(ico, 1);
  ico.push_back(32);
  ico.push_back(32);
  ico.push_back(16);
  ico.push_back(0);
  append_le16(ico, 1);
  append_le16(ico, 4);
  append_le32(ico, static_cast<uint32_t>(image.size()));
  append_le32(ico, 6 + 16);
  ico.insert(ico.end(), image.begin(), image.end());
  return ico;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qm-make-sample-art OUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  if (!write_file(dir + "quillmoor.bmp", make_picture()) || !write_file(dir + "quillmoor.ico", make_icon())) {
    std::fprintf(stderr, "qm-make-sample-art: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
