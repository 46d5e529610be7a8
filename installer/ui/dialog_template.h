#pragma once
// Dialog templates in the layout that the resource compiler writes (the
// classic DLGTEMPLATE and the extended DLGTEMPLATEEX), read from the raw bytes
// of a DIALOG resource so that front ends without a dialog manager can lay out
// the same controls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DialogItemTemplate {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int id = 0;                        // -1 for controls that have none
  std::string class_name;            // "button", "edit", "static", ... or the class's own name, in lower case
  std::string text;                  // empty when the text is a resource ordinal
  int text_ordinal = -1;             // the resource id a bitmap or icon control shows, else -1
};

struct DialogTemplate {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::string caption;
  int point_size = 0;  // 0 when the template names no font
  std::string face;
  std::vector<DialogItemTemplate> items;
};

// Window and control style bits that the front ends look at.
constexpr uint32_t DS_SETFONT_STYLE = 0x00000040;
constexpr uint32_t WS_VISIBLE_STYLE = 0x10000000;
constexpr uint32_t WS_TABSTOP_STYLE = 0x00010000;
constexpr uint32_t SS_TYPE_MASK = 0x0000001F;
constexpr uint32_t SS_BITMAP_STYLE = 0x0000000E;
constexpr uint32_t SS_ETCHEDHORZ_STYLE = 0x00000010;

// Fills `out` from the bytes of a DIALOG resource. False when the bytes end
// early or hold something that is not a template; `out` is then unspecified.
bool parse_dialog_template(const uint8_t* data, size_t size, DialogTemplate* out);

// The horizontal dialog base unit of a font whose 52 letters A-Z and a-z are
// `letters_width` pixels wide, in the dialog manager's rounding.
int dialog_base_unit_x(int letters_width);

struct PixelRect {
  int x, y, w, h;
};
// Dialog units to pixels: horizontal units are a quarter of the base width,
// vertical ones an eighth of the base height, each rounded to the nearest.
PixelRect dialog_units_to_pixels(int x, int y, int cx, int cy, int base_x, int base_y);

// How many times a dialog's picture is enlarged on a screen of `scale` (1 at
// 96 dpi): the whole part of the scale, at least 1, so that every pixel of
// the art becomes a square of one size. A picture enlarged by a fraction
// repeats some of its rows and columns and not others, which dithered art
// shows as a grid of lines.
int picture_scale(double scale);
