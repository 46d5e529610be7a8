// The library's printf-style formatter. It differs from the C library's in
// ways every message shows: a line feed of the format text becomes CR LF, ","
// groups digits in threes, "%p" is always zero-padded to eight digits, and
// floating-point values print as "(float)".
#include "diag/format.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "diag/debug_console.h"
#include "diag/fatal.h"

namespace {

// Collects the output, never storing more than `limit` characters; the
// terminating NUL has its own place after them.
class Sink {
 public:
  Sink(char* out, size_t limit) : out_(out), limit_(limit) {}

  bool full() const { return count_ >= limit_; }
  size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  char last() const { return last_; }

  void put(char c) {
    if (full()) return;
    out_[count_++] = c;
    last_ = c;
  }
  void repeat(char c, int64_t times) {
    while (times-- > 0 && !full()) put(c);
  }
  void text(const char* s, size_t n) {
    for (size_t i = 0; i < n && !full(); ++i) put(s[i]);
  }
  void finish() { out_[count_] = '\0'; }

 private:
  char* out_;
  size_t limit_;
  size_t count_ = 0;
  char last_ = '\0';
};

struct Directive {
  bool left = false;
  char sign = '\0';
  char pad = ' ';
  bool grouping = false;
  int64_t width = 0;
  int64_t precision = 0;  // 0: no precision
  bool half = false;      // size h
  const char* digits = "0123456789abcdef";
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int64_t read_number(const char*& f) {
  int64_t n = 0;
  while (is_digit(*f)) {
    // Widths beyond any buffer make no difference to the output; stop
    // growing the number instead of overflowing it.
    if (n < (int64_t{1} << 40)) n = n * 10 + (*f - '0');
    ++f;
  }
  return n;
}

// Writes one converted field: pad characters in front (right justification),
// the text cut to the precision, then spaces behind (left justification).
// `length` is the text's length before the cut.
void write_field(Sink& out, const Directive& d, const char* text, size_t length) {
  int64_t n = static_cast<int64_t>(length);
  if (!d.left && n < d.width) out.repeat(d.pad, d.width - n);
  size_t shown = length;
  if (d.precision > 0 && static_cast<int64_t>(length) > d.precision)
    shown = static_cast<size_t>(d.precision);
  out.text(text, shown);
  if (d.left && n < d.width) out.repeat(' ', d.width - n);
}

// Number of zero-or-digit places a signed zero-padded field needs so that,
// with its separators and the sign, it is at least `width` wide. A separator
// is always followed by a zero, so the field may end up one wider.
int64_t zero_filled_places(int64_t digits, bool grouping, int64_t width) {
  auto field = [grouping](int64_t places) {
    return places + (grouping ? (places - 1) / 3 : 0) + 1;  // + sign
  };
  int64_t places = digits;
  if (field(places) >= width) return places;
  // Start just below the answer so that the walk up is a few steps long.
  int64_t estimate = grouping ? (width - 1) * 3 / 4 - 2 : width - 2;
  if (estimate > places) places = estimate;
  while (field(places) < width) ++places;
  return places;
}

void write_number(Sink& out, Directive& d, char conversion, uint64_t value, bool is_signed) {
  unsigned base = 10;
  if (conversion == 'o') base = 8;
  if (conversion == 'x' || conversion == 'X' || conversion == 'p' || conversion == 'P') base = 16;

  uint64_t magnitude = value;
  if (is_signed) {
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
    if (v < 0) {
      d.sign = '-';
      magnitude = 0u - static_cast<uint32_t>(v);
      magnitude &= 0xFFFFFFFFu;
    } else {
      magnitude = static_cast<uint32_t>(v);
    }
  }

  // Built right to left: at most 22 octal digits of a 64-bit pointer and
  // their separators fit easily.
  char scratch[40];
  char* end = scratch + sizeof scratch;
  char* p = end;
  int64_t places = 0;
  do {
    if (d.grouping && places > 0 && places % 3 == 0) *--p = ',';
    *--p = d.digits[magnitude % base];
    magnitude /= base;
    ++places;
  } while (magnitude != 0);
  size_t digits_length = static_cast<size_t>(end - p);

  bool signed_field = is_signed && d.sign != '\0';
  if (!signed_field) {
    write_field(out, d, p, digits_length);
    return;
  }

  // A signed field with "0" padding gets its zeros in front of the digits,
  // behind the sign, continuing the digit grouping.
  int64_t zero_places = 0;
  if (d.pad == '0') zero_places = zero_filled_places(places, d.grouping, d.width) - places;
  // Each zero takes one place; a separator follows the zero of every place
  // whose right-hand neighbour ends a group of three.
  int64_t total_places = places + zero_places;
  int64_t fill_length = zero_places;
  if (d.grouping && zero_places > 0) fill_length += (total_places - 1) / 3 - (places - 1) / 3;

  int64_t length = 1 + fill_length + static_cast<int64_t>(digits_length);
  int64_t n = length;
  if (!d.left && n < d.width) out.repeat(d.pad, d.width - n);

  // The text is the sign, the zeros and the digits; the precision cuts it
  // like any other text.
  int64_t room = (d.precision > 0 && length > d.precision) ? d.precision : length;
  auto emit = [&](char c) {
    if (room > 0) {
      out.put(c);
      --room;
    }
  };
  emit(d.sign);
  for (int64_t place = places + zero_places; place > places && room > 0 && !out.full(); --place) {
    emit('0');
    if (d.grouping && (place - 1) % 3 == 0) emit(',');
  }
  for (size_t i = 0; i < digits_length && room > 0; ++i) emit(p[i]);
  if (d.left && n < d.width) out.repeat(' ', d.width - n);
}

// The flags of a directive: "-" left justification, "+" or " " a sign for
// positive numbers ("+" wins), "0" zero padding, in that order.
void read_flags(const char*& f, Directive& d) {
  for (;;) {
    if (*f == '-') {
      d.left = true;
    } else if (*f == '+') {
      d.sign = '+';
    } else if (*f == ' ' && d.sign == '\0') {
      d.sign = ' ';
    } else {
      break;
    }
    ++f;
  }
  if (*f == '0') {
    d.pad = '0';
    ++f;
  }
}

// The width and the precision, each written out or "*" for the next argument.
void read_width_and_precision(const char*& f, va_list* args, Directive& d) {
  if (*f == '*') {
    ++f;
    int w = va_arg(*args, int);
    if (w < 0) {
      d.left = true;
      d.width = -static_cast<int64_t>(w);
    } else {
      d.width = w;
    }
  } else {
    d.width = read_number(f);
  }
  if (*f == '.') {
    ++f;
    if (*f == '*') {
      ++f;
      int prec = va_arg(*args, int);
      // A negative precision is taken as none, as the C library does.
      d.precision = prec > 0 ? prec : 0;
    } else {
      d.precision = read_number(f);
    }
  }
}

// The size letters, among which a "," may stand as well.
void read_sizes(const char*& f, Directive& d) {
  for (;;) {
    if (*f == 'h') {
      d.half = true;
    } else if (*f == 'l' || *f == 'N') {
      // Long and near sizes are the plain 32-bit item here.
    } else if (*f == ',') {
      d.grouping = true;
    } else if (*f == 'F') {
      Fatal_Error("Far type lengths not implemented.");
    } else {
      break;
    }
    ++f;
  }
}

// Takes the conversion's argument and writes its field; an unknown
// conversion character is copied.
void convert(Sink& out, Directive& d, char conversion, va_list* args) {
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      bool is_signed = conversion == 'd' || conversion == 'i';
      uint32_t v = is_signed ? static_cast<uint32_t>(va_arg(*args, int)) : va_arg(*args, unsigned);
      if (d.half) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFFu)));
      if (conversion == 'X') d.digits = "0123456789ABCDEF";
      write_number(out, d, conversion, v, is_signed);
      break;
    }
    case 'p':
    case 'P': {
      uint64_t v = reinterpret_cast<uintptr_t>(va_arg(*args, void*));
      if (d.half) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFFu)));
      if (conversion == 'P') d.digits = "0123456789ABCDEF";
      d.width = 8;
      d.pad = '0';
      write_number(out, d, conversion, v, false);
      break;
    }
    case 'c': {
      char ch = static_cast<char>(va_arg(*args, int) & 0xFF);
      write_field(out, d, &ch, 1);
      break;
    }
    case 's': {
      const char* s = va_arg(*args, const char*);
      if (s == nullptr) s = "(null)";
      write_field(out, d, s, std::strlen(s));
      break;
    }
    case 'f': {
      (void)va_arg(*args, double);
      write_field(out, d, "(float)", 7);
      break;
    }
    default:
      out.put(conversion);
      break;
  }
}

int format_core(char* output, size_t limit, const char* format, va_list* args) {
  Sink out(output, limit);
  const char* f = format;
  while (*f != '\0') {
    char c = *f++;
    if (c != '%') {
      if (c == '\n' && !out.empty() && out.last() != '\r') out.put('\r');
      out.put(c);
      continue;
    }

    Directive d;
    if (*f == ',') {
      d.grouping = true;
      ++f;
    }
    read_flags(f, d);
    read_width_and_precision(f, args, d);
    read_sizes(f, d);

    char conversion = *f;
    if (conversion == '\0') break;  // a lone "%" at the end prints nothing
    ++f;
    convert(out, d, conversion, args);
  }
  out.finish();
  return static_cast<int>(out.count());
}

FileHandle g_print_file = NO_FILE;

}  // namespace

int vformat_string_n(char* output, size_t size, const char* format, va_list args) {
  if (output == nullptr || size == 0) return 0;
  va_list copy;
  va_copy(copy, args);
  int n = format_core(output, size - 1, format, &copy);
  va_end(copy);
  return n;
}

int format_string_n(char* output, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vformat_string_n(output, size, format, args);
  va_end(args);
  return n;
}

int VFormat_String(char* output, const char* format, va_list args) {
  return vformat_string_n(output, SIZE_MAX, format, args);
}

int Format_String(char* output, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = VFormat_String(output, format, args);
  va_end(args);
  return n;
}

void Printf_Debug_Console(const char* format, ...) {
  if (!Debug_Console_Active()) return;
  va_list args;
  va_start(args, format);
  VPrintf_Debug_Console(format, args);
  va_end(args);
}

void VPrintf_Debug_Console(const char* format, va_list args) {
  char text[MESSAGE_BUFFER_SIZE];
  vformat_string_n(text, sizeof text, format, args);
  Write_Debug_Console(text);
}

FileHandle Set_Print_File(FileHandle handle) {
  return std::exchange(g_print_file, handle);
}

int VPrint_To_File(const char* format, va_list args) {
  char text[PRINT_FILE_BUFFER_SIZE];
  int n = vformat_string_n(text, sizeof text, format, args);
  // The count is what was formatted; a short write is not reported.
  if (g_print_file != NO_FILE) (void)Write_File(g_print_file, text, static_cast<uint32_t>(n));
  return n;
}

int Print_To_File(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = VPrint_To_File(format, args);
  va_end(args);
  return n;
}
