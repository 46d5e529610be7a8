#pragma once
// Read access to HKEY_LOCAL_MACHINE as a 32-bit program sees it: the system
// registry on win32, the registry of the Wine prefix named by WINEPREFIX
// (default ~/.wine) elsewhere.
#include <cstdint>

// Size of the buffer a query of the uninstall entry is given.
constexpr uint32_t REGISTRY_VALUE_LIMIT = 260;

// Reads `value` of `key` into `buffer`, which holds REGISTRY_VALUE_LIMIT
// (260) bytes. Gives true when the value was read; the buffer then always
// ends with its zero. A key or value that is missing, unreadable or longer
// than the buffer gives false and an empty text.
bool read_machine_value(const char* key, const char* value, char* buffer);

// Makes the `size` bytes a successful query stored in a 260-byte buffer into
// a text that ends with its zero, cutting the last byte when the data filled
// the whole buffer.
inline void finish_registry_text(char* buffer, uint32_t size) {
  buffer[size < REGISTRY_VALUE_LIMIT ? size : REGISTRY_VALUE_LIMIT - 1] = '\0';
}
