#pragma once
// SZDD method-A compressor: LZSS over the 4096-byte ring with hash chains and
// one step of lazy evaluation. Streams its input; memory use is fixed.
#include <cstdint>

#include "resources/szdd_format.h"

namespace szdd {

enum class EncodeStatus {
  complete,
  short_input,   // the source ended before `length` bytes
  write_failed,  // the sink refused bytes
  no_memory,
};

struct EncodeResult {
  EncodeStatus status;
  uint64_t written;  // bytes handed to the sink, header included
};

// Writes the header and the compressed form of exactly `length` bytes read
// from `in` to `out`. `missing_char` is the header's record of the last
// character of the original name (0 when none is kept).
EncodeResult encode(Source in, Sink out, uint32_t length, uint8_t missing_char = 0);

}  // namespace szdd
