#pragma once
// Read access to HKEY_LOCAL_MACHINE as a 32-bit program sees it: the system
// registry on win32, the registry of the Wine prefix named by WINEPREFIX
// (default ~/.wine) elsewhere.
#include <cstdint>

#include "files/path_utils.h"

// Reads `value` of `key` into `buffer`, which holds PATH_BUFFER_SIZE bytes.
// Gives true when the value was read; the buffer then always ends with its
// zero. A key or value that is missing, unreadable or longer
// than the buffer gives false and an empty text.
bool read_machine_value(const char* key, const char* value, char* buffer);

// Makes the `size` bytes a successful query stored in a PATH_BUFFER_SIZE-byte buffer into
// a text that ends with its zero, cutting the last byte when the data filled
// the whole buffer.
inline void finish_registry_text(char* buffer, uint32_t size) {
  buffer[size < PATH_BUFFER_SIZE ? size : PATH_BUFFER_SIZE - 1] = '\0';
}
