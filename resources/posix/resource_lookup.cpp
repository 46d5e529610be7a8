#include "resources/resource_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/ascii.h"
#include "resources/posix/embedded_resources.h"

namespace {

const EmbeddedResource* program_table = nullptr;
size_t program_count = 0;

bool matches(const ResourceName& wanted, const char* text, uint16_t id) {
  if (wanted.is_id()) return text == nullptr && id == wanted.id();
  return text != nullptr && wanted.text() != nullptr && equal_ignoring_case(wanted.text(), text);
}

}  // namespace

bool register_embedded_resources(const EmbeddedResource* table, size_t count) {
  program_table = table;
  program_count = count;
  return true;
}

const uint8_t* find_resource(ResourceName type, ResourceName name, uint32_t* size) {
  for (size_t i = 0; i < program_count; ++i) {
    const EmbeddedResource& r = program_table[i];
    if (matches(type, r.type_text, r.type_id) && matches(name, r.name_text, r.name_id)) {
      if (size != nullptr) *size = r.size;
      return r.bytes;
    }
  }
  return nullptr;
}

// A private directory of this user under $TMPDIR (or /tmp). A shared temporary
// directory is writable by everyone, so a fixed file name directly in it could
// be a link planted by another user; the private directory is made with mode
// 0700 and refused when it is a link, not a directory, or someone else's.
bool resource_temp_directory(char* buffer, uint32_t buffer_size) {
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/') base = "/tmp";
  size_t base_length = std::strlen(base);
  while (base_length > 1 && base[base_length - 1] == '/') --base_length;
  int written = std::snprintf(buffer, buffer_size, "%.*s/quillmoor-%lu", static_cast<int>(base_length), base,
                              static_cast<unsigned long>(geteuid()));
  if (written < 0 || static_cast<uint32_t>(written) + 2 > buffer_size) return false;
  if (mkdir(buffer, 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (lstat(buffer, &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) return false;
  buffer[written] = '/';
  buffer[written + 1] = '\0';
  return true;
}
