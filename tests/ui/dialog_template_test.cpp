/*
 * Checks the parsers that turn raw Windows resources into what the installer's dialog needs:
 * dialog templates in both layouts, dialog units, bitmaps, icons and icon groups. Inputs are byte
 * buffers, either from the fixtures or written field by field with ResourceWriter, so each test
 * controls the exact layout. Most refusal cases start from an accepted buffer and spoil one thing,
 * which ties the failure to that field.
 */
#include "installer/ui/dialog_template.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "files/byte_order.h"
#include "installer/ui/dib_image.h"
#include "tests/ui/ui_fixtures.h"

namespace {

TEST(DialogTemplate, ReadsThePatchDialog) {
  std::vector<uint8_t> bytes = patch_dialog_template();
  DialogTemplate t;
  ASSERT_TRUE(parse_dialog_template(bytes.data(), bytes.size(), &t));
  EXPECT_EQ(t.style, 0x80C80844u);
  EXPECT_EQ(t.x, 5);
  EXPECT_EQ(t.y, 15);
  EXPECT_EQ(t.cx, 351);
  EXPECT_EQ(t.cy, 168);
  EXPECT_EQ(t.caption, "title");
  EXPECT_EQ(t.point_size, 8);
  EXPECT_EQ(t.face, "Helv");
  ASSERT_EQ(t.items.size(), 8u);

  struct Expect {
    int id;
    const char* cls;
    const char* text;
    int ordinal;
    int x, y, cx, cy;
    uint32_t style;
  };
  // An ordinal of -1 means the text is a string; the picture is the reverse, with empty text and
  // ordinal 112 naming its bitmap.
  const Expect expect[] = {
      {101, "button", "Install", -1, 220, 145, 60, 15, 0x50010000},
      {2, "button", "Exit", -1, 295, 145, 50, 15, 0x50010000},
      {150, "static", "welcome title", -1, 100, 10, 240, 20, 0x50000000},
      {-1, "static", "", 112, 5, 20, 83, 137, 0x5080100E},
      {-1, "static", "", -1, 95, 135, 249, 1, 0x50000010},
      {200, "edit", "", -1, 95, 35, 245, 90, 0x50B108C4},
      {300, "msctls_progress32", "", -1, 95, 105, 251, 15, 0x40010000},
      {400, "static", "Static", -1, 95, 35, 245, 90, 0x40020000},
  };
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const DialogItemTemplate& it = t.items[i];
    EXPECT_EQ(it.id, expect[i].id);
    EXPECT_EQ(it.class_name, expect[i].cls);
    EXPECT_EQ(it.text, expect[i].text);
    EXPECT_EQ(it.text_ordinal, expect[i].ordinal);
    EXPECT_EQ(it.x, expect[i].x);
    EXPECT_EQ(it.y, expect[i].y);
    EXPECT_EQ(it.cx, expect[i].cx);
    EXPECT_EQ(it.cy, expect[i].cy);
    EXPECT_EQ(it.style, expect[i].style);
  }
}

TEST(DialogTemplate, EveryShortenedTemplateIsRefused) {
  std::vector<uint8_t> bytes = patch_dialog_template();
  // n stops one short of the full size, so every proper prefix is tried, the empty one included.
  for (size_t n = 0; n < bytes.size(); ++n) {
    DialogTemplate t;
    EXPECT_FALSE(parse_dialog_template(bytes.data(), n, &t)) << n;
  }
  EXPECT_FALSE(parse_dialog_template(nullptr, 0, nullptr));
}

TEST(DialogTemplate, ReadsTheExtendedLayout) {
  ResourceWriter w;
  // A word of 1 followed by 0xFFFF marks the extended layout; the classic one begins with the
  // style instead.
  w.word(1);
  w.word(0xFFFF);
  w.dword(0);           // help id
  w.dword(0x00000100);  // extended style
  w.dword(0x80C80040);  // style with a font
  w.word(1);
  w.word(1);
  w.word(2);
  w.word(100);
  w.word(50);
  // No menu and no window class, one zero word each; the caption follows.
  w.word(0);
  w.word(0);
  w.text("Ex");
  w.word(9);
  w.word(400);
  w.word(0);  // italic, character set
  w.text("MS Shell Dlg");
  // Items begin on a four-byte boundary, and the face string may end off it.
  w.align();
  // An extended item puts its help id and extended style before the style, the reverse of the
  // classic order.
  w.dword(0);
  w.dword(0);
  w.dword(0x50010000);
  w.word(10);
  w.word(20);
  w.word(30);
  w.word(40);
  // Too large for 16 bits: an id read as a word would come out as 4464.
  w.dword(70000);
  w.text("MyClass");
  w.ordinal(7);
  w.word(2);  // two bytes of creation data
  w.word(0xABCD);
  DialogTemplate t;
  ASSERT_TRUE(parse_dialog_template(w.bytes.data(), w.bytes.size(), &t));
  EXPECT_EQ(t.style, 0x80C80040u);
  EXPECT_EQ(t.ex_style, 0x100u);
  EXPECT_EQ(t.caption, "Ex");
  EXPECT_EQ(t.point_size, 9);
  EXPECT_EQ(t.face, "MS Shell Dlg");
  ASSERT_EQ(t.items.size(), 1u);
  EXPECT_EQ(t.items[0].id, 70000);
  EXPECT_EQ(t.items[0].class_name, "myclass");  // class names are read without case
  EXPECT_EQ(t.items[0].text_ordinal, 7);
  EXPECT_EQ(t.items[0].cy, 40);
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
  // 52 letters of 260 pixels give a base width of 5; 312 pixels give 6.
  EXPECT_EQ(dialog_base_unit_x(260), 5);
  EXPECT_EQ(dialog_base_unit_x(312), 6);
  EXPECT_EQ(dialog_base_unit_x(286), 6);  // 11 per letter rounds up
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height: 5 * 6 / 4 = 7.5 and 15 * 13 / 8 = 24.375.
  PixelRect dialog = dialog_units_to_pixels(5, 15, 351, 168, 6, 13);
  EXPECT_EQ(dialog.x, 8);    // 7.5 rounds away from zero
  EXPECT_EQ(dialog.y, 24);   // 24.375
  EXPECT_EQ(dialog.w, 527);  // 526.5
  EXPECT_EQ(dialog.h, 273);
  PixelRect line = dialog_units_to_pixels(95, 135, 249, 1, 6, 13);
  EXPECT_EQ(line.h, 2);  // 1.625: the etched line keeps a height
  // -3 * 6 / 4 = -4.5 and -1 * 13 / 8 = -1.625, so halves must round away from zero below it too.
  PixelRect negative = dialog_units_to_pixels(-3, -1, 0, 0, 6, 13);
  EXPECT_EQ(negative.x, -5);
  EXPECT_EQ(negative.y, -2);
}

TEST(DibImage, DecodesFourBitRowsInBothOrders) {
  for (bool top_down : {false, true}) {
    SCOPED_TRACE(top_down);
    std::vector<uint8_t> dib = test_dib(7, 3, top_down);  // odd width: rows are padded
    RgbaImage img;
    ASSERT_TRUE(decode_dib(dib.data(), dib.size(), &img));
    ASSERT_EQ(img.width, 7);
    ASSERT_EQ(img.height, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 7; ++x) {
        // The index changes along both axes, so a flipped or shifted row shows up. At x = 6, y = 2
        // it is 8, and the pixel must be 128, 127, 8, 255.
        int i = (x + y) % 16;
        const uint8_t* px = &img.pixels[(y * 7 + x) * 4];
        EXPECT_EQ(px[0], i * 16) << x << "," << y;
        EXPECT_EQ(px[1], 255 - i * 16);
        EXPECT_EQ(px[2], i);
        EXPECT_EQ(px[3], 255);
      }
    }
  }
}

TEST(DibImage, IconMaskMakesPixelsTransparent) {
  // A 2x2 icon: the header's height counts image and mask.
  std::vector<uint8_t> dib = test_dib(2, 4);
  // 40 + 64 + 8 = 112 bytes: two of the four colour rows are dropped while the header still says
  // 4, and the mask takes their place.
  dib.resize(40 + 64 + 4 * 2);  // header, palette, two rows of colour
  // Mask rows, bottom first: the bottom-left pixel is transparent.
  const uint8_t mask[] = {0x80, 0, 0, 0, 0x00, 0, 0, 0};
  dib.insert(dib.end(), mask, mask + sizeof mask);
  RgbaImage img;
  ASSERT_TRUE(decode_icon_image(dib.data(), dib.size(), &img));
  ASSERT_EQ(img.height, 2);
  // Decoded rows run top down, so the mask's first row lands in row 1: byte (1 * 2 + 0) * 4 + 3 =
  // 11 is the bottom-left alpha.
  EXPECT_EQ(img.pixels[(1 * 2 + 0) * 4 + 3], 0);
  EXPECT_EQ(img.pixels[(1 * 2 + 1) * 4 + 3], 255);
  EXPECT_EQ(img.pixels[3], 255);
}

TEST(DibImage, RefusesWhatItCannotDraw) {
  std::vector<uint8_t> good = test_dib(4, 4);
  RgbaImage img;
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  EXPECT_FALSE(decode_dib(truncated.data(), truncated.size(), &img));
  std::vector<uint8_t> compressed = good;
  compressed[16] = 2;  // run-length encoded
  EXPECT_FALSE(decode_dib(compressed.data(), compressed.size(), &img));
  std::vector<uint8_t> odd_bits = good;
  // Byte 14 holds the bits per pixel, and 3 is not a bitmap depth.
  odd_bits[14] = 3;
  EXPECT_FALSE(decode_dib(odd_bits.data(), odd_bits.size(), &img));
  std::vector<uint8_t> big_palette = good;
  // Byte 33 is the second byte of the little-endian colour count, so 0x10 there stands for 0x10 *
  // 256.
  big_palette[33] = 0x10;  // 4096 colours used
  EXPECT_FALSE(decode_dib(big_palette.data(), big_palette.size(), &img));
  // One byte short of the 40-byte header.
  EXPECT_FALSE(decode_dib(good.data(), 39, &img));
  // A negative height means rows stored top down. INT32_MIN has no positive counterpart in 32
  // bits, so a plain negation would overflow.
  for (int32_t height : {INT32_MIN, -8193, 8193}) {  // too tall either way up
    std::vector<uint8_t> tall = good;
    put_le32(tall.data() + 8, static_cast<uint32_t>(height));
    EXPECT_FALSE(decode_dib(tall.data(), tall.size(), &img)) << height;
  }
}

}  // namespace

namespace {

TEST(IconGroup, NamesItsFirstImage) {
  ResourceWriter w;
  w.word(0);
  w.word(1);  // icons
  w.word(1);
  // The entry's first 12 bytes: 32 by 32, 16 colours, 1 plane, 4 bits, and a size of 0x2E8 = 744
  // bytes. The image id follows as the last word.
  const uint8_t entry[12] = {32, 32, 16, 0, 1, 0, 4, 0, 0xE8, 0x02, 0, 0};
  w.bytes.insert(w.bytes.end(), entry, entry + 12);
  w.word(7);
  EXPECT_EQ(first_icon_image_id(w.bytes.data(), w.bytes.size()), 7);
  // The cut falls inside the id, the last field of the entry.
  EXPECT_EQ(first_icon_image_id(w.bytes.data(), w.bytes.size() - 1), -1);
  std::vector<uint8_t> cursors = w.bytes;
  // Type 2 is a cursor group, which has the same shape but is not an icon.
  cursors[2] = 2;
  EXPECT_EQ(first_icon_image_id(cursors.data(), cursors.size()), -1);
  std::vector<uint8_t> empty = w.bytes;
  // The count decides: with zero images the entry bytes still present must not be read as one.
  empty[4] = 0;
  EXPECT_EQ(first_icon_image_id(empty.data(), empty.size()), -1);
  EXPECT_EQ(first_icon_image_id(nullptr, 0), -1);
}

}  // namespace
