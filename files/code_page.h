#pragma once
// Windows-1252, the ANSI code page in which drive paths and the text the
// registry's A calls hand back are written, and its meeting with UTF-8, in
// which Wine keeps the names on its drives and a hand-edited hive may hold
// text. Every conversion between the two lives here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a byte of the code page: the byte itself outside
// 0x80-0x9F, and for the five bytes there that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) the control character of the same
// value, as the system's conversion tables take them and Wine names a file
// that holds one.
inline uint32_t cp1252_code_point(unsigned char byte) {
  static const uint16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : byte;
}

// The byte of the code page for a code point; "?" for one it can't hold.
inline char cp1252_byte(uint32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) return static_cast<char>(code_point);
  for (unsigned byte = 0x80; byte < 0xA0; ++byte)
    if (cp1252_code_point(static_cast<unsigned char>(byte)) == code_point) return static_cast<char>(byte);
  return '?';
}

// True when the text holds a byte that ASCII does not, the only case in which
// its code-page and UTF-8 forms differ.
inline bool has_non_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// A text of the code page in UTF-8.
inline std::string cp1252_to_utf8(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const uint32_t c = cp1252_code_point(static_cast<unsigned char>(ch));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes the character at text[i] and advances i past it: ASCII, or a UTF-8
// sequence; a byte that starts no whole sequence stands for itself. What lies
// beyond the 16-bit plane is U+FFFD, as one code unit of the registry's text
// can't hold it.
inline uint32_t utf8_next(std::string_view text, size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t cp = c & (0x3F >> extra);
  size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
  }
  if (extra == 0) return c;
  i = j;
  return cp > 0xFFFF ? 0xFFFD : cp;
}
