#pragma once
// Little-endian words of the file formats, the heap layout and the shared
// sections, read and written a byte at a time: no field is ever read through a
// cast pointer, so alignment and the host's byte order do not matter.
#include <cstdint>

inline uint32_t get_le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

inline uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void put_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Writers that build a file front to back: the word goes on the end of `out`,
// a std::string or a std::vector<uint8_t>.
template <typename Bytes>
void append_le16(Bytes& out, uint32_t v) {
  uint8_t b[2];
  put_le16(b, v);
  out.insert(out.end(), b, b + 2);
}

template <typename Bytes>
void append_le32(Bytes& out, uint32_t v) {
  uint8_t b[4];
  put_le32(b, v);
  out.insert(out.end(), b, b + 4);
}
