/*
 * Reads and writes the container's header: magic at 0, method at 8, missing character at 9,
 * little-endian length at 10.
 */
#include "resources/szdd_format.h"

#include <cstring>

#include "files/byte_order.h"

namespace szdd {

Header parse_header(const uint8_t* bytes, size_t size) {
  Header h;
  // The size test comes first, so memcmp never reads past a short buffer.
  if (size < HEADER_SIZE || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return h;
  h.kind = bytes[8] == METHOD_A ? HeaderKind::method_a : HeaderKind::unknown_method;
  h.missing_char = bytes[9];
  h.length = get_le32(bytes + 10);
  return h;
}

void write_header(uint8_t out[HEADER_SIZE], uint32_t length, uint8_t missing_char) {
  std::memcpy(out, MAGIC, sizeof MAGIC);
  out[8] = METHOD_A;
  out[9] = missing_char;
  put_le32(out + 10, length);
}

}  // namespace szdd
