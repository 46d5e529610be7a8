// The registry of a Wine prefix: HKEY_LOCAL_MACHINE is the prefix's
// system.reg, which the Wine server keeps in its text format.
#include "installer/registry.h"

#include <cstdio>
#include <string>

#include "files/posix/wine_prefix.h"
#include "installer/registry_text.h"

namespace {

bool read_text(const std::string& path, std::string& text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

bool read_machine_value(const char* key, const char* value, char* buffer) {
  buffer[0] = '\0';
  std::string prefix = wine_prefix_dir();
  std::string text;
  if (prefix.empty() || !read_text(prefix + "/system.reg", text)) return false;
  uint32_t size = 0;
  if (find_registry_value(text.data(), text.size(), key, value,
                          reinterpret_cast<unsigned char*>(buffer), PATH_BUFFER_SIZE,
                          &size) != RegistryLookup::found)
    return false;
  finish_registry_text(buffer, size);
  return true;
}
