/*
 * Holds the parts of the hash that need no platform code: comparing digests, converting them to
 * and from hexadecimal, and hashing one piece of memory by taking a Sha256 object through update
 * and finish.
 */
#include "crypto/sha256.h"

#include <cstring>

bool Sha256Digest::operator==(const Sha256Digest& other) const {
  return std::memcmp(bytes, other.bytes, SHA256_SIZE) == 0;
}

std::string sha256_hex(const Sha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out(2 * SHA256_SIZE, '0');
  for (size_t i = 0; i < SHA256_SIZE; ++i) {
    out[2 * i] = digits[digest.bytes[i] >> 4];
    out[2 * i + 1] = digits[digest.bytes[i] & 15];
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool sha256_from_hex(const char* text, size_t length, Sha256Digest* out) {
  if (text == nullptr || length != 2 * SHA256_SIZE) return false;
  Sha256Digest d;
  for (size_t i = 0; i < SHA256_SIZE; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    // The digits are gathered in a local digest, so a bad one late in the text leaves `out`
    // unchanged.
    if (high < 0 || low < 0) return false;
    // "ba" gives 11 and 10, and 11 << 4 | 10 is 0xBA.
    d.bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *out = d;
  return true;
}

bool sha256_of(const void* data, size_t size, Sha256Digest* out) {
  Sha256 hash;
  hash.update(data, size);
  return hash.finish(out);
}
