/*
 * Turns the bytes of bitmap and icon resources into top-down RGBA pixels. Both public decoders
 * share one routine and differ only in whether a transparency mask follows the colour rows. The
 * header fields and the total size are checked before the output is touched, so a rejected image
 * leaves it as it was and the row reads stay inside the data. The icon group lookup stands apart
 * and finds the id of an image.
 */
#include "installer/ui/dib_image.h"

#include "files/byte_order.h"

namespace {

// Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, which round up to 3
// units, or 12 bytes.
size_t row_bytes(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// Decodes the colour image; `rows` is the height of the colour image alone,
// `mask_follows` says whether an AND mask of the same height comes after it.
bool decode(const uint8_t* data, size_t size, bool mask_follows, RgbaImage* out) {
  if (!data || size < 40) return false;
  uint32_t header = get_le32(data);
  if (header < 40 || header > size) return false;
  int32_t width = static_cast<int32_t>(get_le32(data + 4));
  int32_t height = static_cast<int32_t>(get_le32(data + 8));
  uint32_t bits = get_le16(data + 14);
  uint32_t compression = get_le32(data + 16);
  uint32_t used = get_le32(data + 32);
  if (compression != 0 || width <= 0 || width > 4096 || height == 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  bool top_down = height < 0;
  // Bounded before the sign is dropped: the most negative height has no positive twin.
  if (height < -8192 || height > 8192) return false;
  if (height < 0) height = -height;
  // An icon's header counts colour and mask rows together, so a stored height of 64 means 32 rows
  // of each.
  if (mask_follows) {
    if (height % 2) return false;
    height /= 2;
  }
  // A zero count means the full palette for the depth, such as 16 entries at 4 bits.
  uint32_t colours = bits <= 8 ? (used ? used : (1u << bits)) : 0;
  if (colours > 256) return false;
  size_t palette_at = header;
  size_t pixels_at = palette_at + static_cast<size_t>(colours) * 4;
  size_t stride = row_bytes(width, bits);
  size_t mask_stride = row_bytes(width, 1);
  size_t need = pixels_at + stride * height + (mask_follows ? mask_stride * height : 0);
  if (need > size) return false;

  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  const uint8_t* palette = data + palette_at;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom first unless the height was negative: with 32 rows, output row 0
    // comes from stored row 31.
    int source_row = top_down ? y : height - 1 - y;
    const uint8_t* row = data + pixels_at + stride * source_row;
    const uint8_t* mask = data + pixels_at + stride * height + mask_stride * source_row;
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &out->pixels[(static_cast<size_t>(y) * width + x) * 4];
      uint8_t b, g, r;
      if (bits <= 8) {
        unsigned index;
        if (bits == 8) {
          index = row[x];
        } else if (bits == 4) {
          index = (x % 2) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
        } else {
          index = (row[x / 8] >> (7 - x % 8)) & 1;
        }
        // A pixel can name an entry past the end of a short palette; entry 0 keeps the read inside
        // the table.
        if (index >= colours) index = 0;
        b = palette[index * 4];
        g = palette[index * 4 + 1];
        r = palette[index * 4 + 2];
      } else {
        const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
        b = p[0];
        g = p[1];
        r = p[2];
      }
      px[0] = r;
      px[1] = g;
      px[2] = b;
      bool transparent = mask_follows && ((mask[x / 8] >> (7 - x % 8)) & 1);
      px[3] = transparent ? 0 : 255;
    }
  }
  return true;
}

}  // namespace

bool decode_dib(const uint8_t* data, size_t size, RgbaImage* out) { return decode(data, size, false, out); }

bool decode_icon_image(const uint8_t* data, size_t size, RgbaImage* out) { return decode(data, size, true, out); }

int first_icon_image_id(const uint8_t* group, size_t size) {
  // Reserved word, type 1 for icons, the count, then 14-byte entries whose
  // last word is the image's resource id.
  if (!group || size < 6 + 14) return -1;
  if (get_le16(group + 2) != 1 || get_le16(group + 4) == 0) return -1;
  return get_le16(group + 6 + 12);
}
