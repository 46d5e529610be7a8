#pragma once
// The codec's byte streams over handles of the file layer, for the expander
// and the tools that compress or expand files.
#include "files/file_handles.h"
#include "resources/szdd_format.h"

namespace szdd {

inline uint32_t read_file_handle(void* context, uint8_t* buffer, uint32_t count) {
  return Read_File(*static_cast<FileHandle*>(context), buffer, count);
}

inline bool write_file_handle(void* context, const uint8_t* data, uint32_t count) {
  return Write_File(*static_cast<FileHandle*>(context), data, count) == count;
}

// Streams reading from or writing to `handle`, which must outlive them.
inline Source file_source(FileHandle& handle) { return {read_file_handle, &handle}; }
inline Sink file_sink(FileHandle& handle) { return {write_file_handle, &handle}; }

}  // namespace szdd
