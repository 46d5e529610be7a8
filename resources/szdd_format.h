#pragma once
// The SZDD container: a 14-byte header followed by LZSS data over a ring of
// 4096 bytes. Shared by the expander, the compressor and their tests.
#include <cstddef>
#include <cstdint>

namespace szdd {

constexpr size_t HEADER_SIZE = 14;
constexpr uint8_t MAGIC[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr uint8_t METHOD_A = 'A';

// The ring starts filled with spaces and the first byte is stored at 4080.
constexpr uint32_t RING_SIZE = 4096;
constexpr uint32_t RING_MASK = RING_SIZE - 1;
constexpr uint32_t RING_START = 4080;
constexpr uint8_t RING_FILL = ' ';
constexpr uint32_t MIN_MATCH = 3;
constexpr uint32_t MAX_MATCH = 18;

enum class HeaderKind {
  not_szdd,        // no magic (or too short to hold a header): plain data
  unknown_method,  // magic present, method other than "A"
  method_a,
};

struct Header {
  HeaderKind kind = HeaderKind::not_szdd;
  uint8_t missing_char = 0;
  uint32_t length = 0;
};

// Classifies the first `size` bytes of a file (at most HEADER_SIZE are looked at).
Header parse_header(const uint8_t* bytes, size_t size);

// Writes a method-A header for `length` expanded bytes into `out`.
void write_header(uint8_t out[HEADER_SIZE], uint32_t length, uint8_t missing_char);

// Byte streams for the codec. `read` fills up to `count` bytes and gives the
// number it stored (0 at the end or after an error); `write` gives false when
// not every byte could be stored.
struct Source {
  uint32_t (*read)(void* context, uint8_t* buffer, uint32_t count);
  void* context;
};
struct Sink {
  bool (*write)(void* context, const uint8_t* data, uint32_t count);
  void* context;
};
// A sink that lends the buffers the output is made in, so that nothing is
// copied on its way there. `take` lends a buffer of `size` bytes (null when
// none can be had); `give` hands one back with `count` bytes at `offset` in
// it to be written after those given before, and gives false when not
// every byte could be stored. A buffer given back is the sink's again
// either way, a count of 0 included.
struct PieceSink {
  uint8_t* (*take)(void* context);
  bool (*give)(void* context, uint8_t* piece, uint32_t offset, uint32_t count);
  void* context;
  uint32_t size;
};

}  // namespace szdd
