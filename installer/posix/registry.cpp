// The registry of a Wine prefix: HKEY_LOCAL_MACHINE is the prefix's
// system.reg, which the Wine server keeps in its text format.
#include "installer/registry.h"

#include <string>

#include "diag/fatal.h"
#include "files/posix/registry_text.h"
#include "files/posix/wine_prefix.h"

bool read_machine_value(const char* key, const char* value, char* buffer) {
  buffer[0] = '\0';
  uint32_t size = 0;
  const RegistryLookup lookup = find_prefix_registry_value(
      key, value, reinterpret_cast<unsigned char*>(buffer), PATH_BUFFER_SIZE, &size);
  // A hive that is there but can't be read as one is named, rather than
  // taken for a machine without the value.
  if (lookup == RegistryLookup::not_a_file || lookup == RegistryLookup::too_large) {
    const std::string hive = wine_prefix_dir() + "/system.reg";
    if (lookup == RegistryLookup::not_a_file)
      Fatal_Error("The registry of the Wine prefix, %s, is not a regular file; it was not read.",
                  hive.c_str());
    Fatal_Error("The registry of the Wine prefix, %s, is larger than %u MiB; it was not read.",
                hive.c_str(), static_cast<unsigned>(REGISTRY_FILE_LIMIT >> 20));
  }
  if (lookup != RegistryLookup::found) return false;
  finish_registry_text(buffer, size);
  return true;
}
