#include "installer/ui/dialog_template.h"

#include "files/ascii.h"

#include "files/byte_order.h"

namespace {

// Reads the template's little-endian fields in order and remembers when the
// bytes ran out, so the parser can check once per record.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  size_t offset() const { return pos_; }

  uint16_t word() {
    if (!need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(get_le16(data_ + pos_));
    pos_ += 2;
    return v;
  }
  uint32_t dword() {
    if (!need(4)) return 0;
    uint32_t v = get_le32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  int16_t short_value() { return static_cast<int16_t>(word()); }

  // A NUL-terminated UTF-16 text, kept as 8-bit text: characters outside
  // ASCII become '?', which none of our templates hold.
  std::string text() {
    std::string out;
    for (;;) {
      uint16_t c = word();
      if (!ok_ || c == 0) return out;
      out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
  }

  // The "name or ordinal" field: 0 for none, 0xFFFF plus a number, or a text.
  void name_or_ordinal(std::string* name, int* ordinal) {
    name->clear();
    *ordinal = -1;
    if (!need(2)) return;
    uint32_t first = get_le16(data_ + pos_);
    if (first == 0) {
      pos_ += 2;
    } else if (first == 0xFFFF) {
      pos_ += 2;
      *ordinal = word();
    } else {
      *name = text();
    }
  }

  void align_dword() {
    size_t aligned = (pos_ + 3) & ~static_cast<size_t>(3);
    if (aligned > size_) {
      // Padding after the last item may be missing at the end of the bytes.
      pos_ = size_;
      return;
    }
    pos_ = aligned;
  }
  void skip(size_t n) {
    if (need(n)) pos_ += n;
  }

 private:
  bool need(size_t n) {
    if (!ok_ || size_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// An extended template starts with the version word 1 and then the
// signature word 0xFFFF where a classic one has its style.
constexpr uint32_t EXTENDED_TEMPLATE_MARK = 0xFFFF0001u;

const char* predefined_class(int atom) {
  switch (atom) {
    case 0x80: return "button";
    case 0x81: return "edit";
    case 0x82: return "static";
    case 0x83: return "listbox";
    case 0x84: return "scrollbar";
    case 0x85: return "combobox";
    default: return nullptr;
  }
}

int mul_div(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  // Rounded to the nearest, halves away from zero, as MulDiv does.
  long long q = p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
  return static_cast<int>(q);
}

// The dialog's own record up to its first item: styles, item count, place,
// menu, class, caption and font. The extended layout adds a help id and the
// font's weight, italic and character set, and puts the extended style first.
int read_dialog_header(Reader& r, DialogTemplate* out, bool* extended) {
  uint32_t first = r.dword();
  *extended = first == EXTENDED_TEMPLATE_MARK;
  if (*extended) {
    r.dword();  // help id
    out->ex_style = r.dword();
    out->style = r.dword();
  } else {
    out->style = first;
    out->ex_style = r.dword();
  }
  int count = r.word();
  out->x = r.short_value();
  out->y = r.short_value();
  out->cx = r.short_value();
  out->cy = r.short_value();
  std::string name;
  int ordinal;
  r.name_or_ordinal(&name, &ordinal);  // menu
  r.name_or_ordinal(&name, &ordinal);  // window class
  out->caption = r.text();
  if (out->style & DS_SETFONT_STYLE) {
    out->point_size = r.word();
    if (*extended) {
      r.word();  // weight
      r.skip(2);  // italic, character set
    }
    out->face = r.text();
  }
  return count;
}

// The control's class: a predefined atom by its name, or the class's own name.
bool read_item_class(Reader& r, DialogItemTemplate* item) {
  int atom;
  r.name_or_ordinal(&item->class_name, &atom);
  if (atom >= 0) {
    const char* known = predefined_class(atom);
    if (!known) return false;
    item->class_name = known;
  } else {
    // Class names are matched without regard to case, and the resource
    // compiler writes them in capitals ("MSCTLS_PROGRESS32").
    item->class_name = ascii_lowered(item->class_name);
  }
  return true;
}

// One control's record, from its alignment padding to the end of its
// creation data.
bool read_item(Reader& r, bool extended, DialogItemTemplate* item) {
  r.align_dword();
  if (extended) {
    r.dword();  // help id
    item->ex_style = r.dword();
    item->style = r.dword();
  } else {
    item->style = r.dword();
    item->ex_style = r.dword();
  }
  item->x = r.short_value();
  item->y = r.short_value();
  item->cx = r.short_value();
  item->cy = r.short_value();
  if (extended) {
    item->id = static_cast<int32_t>(r.dword());
  } else {
    item->id = r.short_value();
  }
  if (!read_item_class(r, item)) return false;
  r.name_or_ordinal(&item->text, &item->text_ordinal);
  // The classic layout counts the size word itself in the creation data;
  // the extended one counts only the bytes after it.
  uint16_t extra = r.word();
  if (extended) {
    r.skip(extra);
  } else if (extra >= 2) {
    r.skip(extra - 2u);
  }
  return r.ok();
}

}  // namespace

bool parse_dialog_template(const uint8_t* data, size_t size, DialogTemplate* out) {
  if (!data || !out) return false;
  *out = DialogTemplate();
  Reader r(data, size);
  bool extended = false;
  int count = read_dialog_header(r, out, &extended);
  if (!r.ok()) return false;
  for (int i = 0; i < count; ++i) {
    DialogItemTemplate item;
    if (!read_item(r, extended, &item)) return false;
    out->items.push_back(item);
  }
  return true;
}

int dialog_base_unit_x(int letters_width) { return (letters_width / 26 + 1) / 2; }

PixelRect dialog_units_to_pixels(int x, int y, int cx, int cy, int base_x, int base_y) {
  return {mul_div(x, base_x, 4), mul_div(y, base_y, 8), mul_div(cx, base_x, 4), mul_div(cy, base_y, 8)};
}

int picture_scale(double scale) { return scale >= 2 ? static_cast<int>(scale) : 1; }
