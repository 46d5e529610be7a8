// Fuzzes the formatter with arbitrary format texts. The bounded form must
// never write past its buffer (each buffer is exactly its size, so the
// address sanitizer sees any overrun) and must give a prefix of what a
// larger buffer gets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/format.h"

namespace {

// Every value a directive may take is one of these: a string pointer reads
// well as a number, as a pointer and as a string. Each directive takes at
// most three values (width, precision, value), so texts with more than
// MAX_DIRECTIVES directives are not tried; the rest always find a value.
constexpr int MAX_DIRECTIVES = 10;
const char* const S = "val\nue";

int format_with_values(char* out, size_t size, const char* format) {
  return format_string_n(out, size, format, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S,
                         S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S,
                         S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S,
                         1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the size of the small buffer.
  size_t small_size = data[0];
  std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
  format = format.c_str();  // up to the first NUL
  int directives = 0;
  for (char& c : format) {
    if (c == '%') ++directives;
    // "F" ends the program by design; it is tested elsewhere.
    if (c == 'F') c = 'f';
  }
  if (directives > MAX_DIRECTIVES) return 0;

  constexpr size_t LARGE = 1 << 16;
  char* large = static_cast<char*>(std::malloc(LARGE));
  int large_n = format_with_values(large, LARGE, format.c_str());
  if (large_n < 0 || static_cast<size_t>(large_n) >= LARGE) std::abort();

  char* small = static_cast<char*>(std::malloc(small_size == 0 ? 1 : small_size));
  int small_n = format_with_values(small, small_size, format.c_str());
  size_t expect = small_size == 0 ? 0 : std::min(static_cast<size_t>(large_n), small_size - 1);
  if (static_cast<size_t>(small_n) != expect) std::abort();
  if (small_size > 0 && (std::memcmp(small, large, expect) != 0 || small[expect] != '\0')) std::abort();
  std::free(small);
  std::free(large);
  return 0;
}
