// The registry of a Wine prefix: HKEY_LOCAL_MACHINE is the prefix's
// system.reg, which the Wine server keeps in its text format.
#include "installer/registry.h"

#include "files/posix/registry_text.h"

bool read_machine_value(const char* key, const char* value, char* buffer) {
  buffer[0] = '\0';
  uint32_t size = 0;
  if (find_prefix_registry_value(key, value, reinterpret_cast<unsigned char*>(buffer),
                                 PATH_BUFFER_SIZE, &size) != RegistryLookup::found)
    return false;
  finish_registry_text(buffer, size);
  return true;
}
