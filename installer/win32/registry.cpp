// The system registry, opened for reading only: asking for more would fail
// for every user who is not an administrator.
#include "installer/registry.h"

#include <windows.h>

bool read_machine_value(const char* key, const char* value, char* buffer) {
  buffer[0] = '\0';
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD size = PATH_BUFFER_SIZE;
  LONG status = RegQueryValueExA(handle, value, nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(buffer), &size);
  RegFlushKey(handle);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) {
    buffer[0] = '\0';
    return false;
  }
  finish_registry_text(buffer, size);
  return true;
}
