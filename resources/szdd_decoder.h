#pragma once
// Streaming expander of SZDD method-A data. Memory use is fixed (about 1.3 MB
// of buffers, or 256 KiB and the sink's buffers) whatever the size of the
// file.
#include <cstdint>

#include "resources/szdd_format.h"

namespace szdd {

enum class DecodeStatus {
  complete,      // the header's length was produced
  truncated,     // the data ended first; everything decoded was written
  write_failed,  // the sink refused bytes
  no_memory,     // the buffers could not be had
};

struct DecodeResult {
  DecodeStatus status;
  uint64_t written;  // bytes handed to the sink
};

// Expands the compressed data that follows the header, read from `in`, into
// `out` until `length` bytes are produced or the data ends. Bytes after the
// point where the length is reached are not read.
DecodeResult decode(Source in, Sink out, uint32_t length);
// The same into buffers the sink lends, each at least MIN_PIECE bytes (a
// smaller one gives no_memory before anything is read). Every buffer taken
// is given back before this returns.
constexpr uint32_t MIN_PIECE = 8192;
DecodeResult decode(Source in, PieceSink out, uint32_t length);

}  // namespace szdd
