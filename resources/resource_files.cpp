#include "resources/resource_files.h"

#include <cstring>

#include "files/file_guards.h"
#include "files/file_handles.h"
#include "files/path_utils.h"
#include "files/temp_files.h"
#include "resources/resource_lookup.h"

namespace {

constexpr const char* DEFAULT_TYPE = "FILE";

// The temporary directory plus the resource's name. False when the directory
// can't be had or the path would not fit the buffer: the destination then
// counts as one that can't be created.
bool default_destination(const char* name, char (&path)[PATH_BUFFER_SIZE]) {
  if (!get_temp_directory(path, PATH_BUFFER_SIZE)) return false;
  size_t used = std::strlen(path);
  size_t length = std::strlen(name);
  if (used + length >= PATH_BUFFER_SIZE) return false;
  std::memcpy(path + used, name, length + 1);
  return true;
}

}  // namespace

int32_t Write_Resource_File(const char* name, const char* type, const char* destination) {
  if (name == nullptr) return 0;
  if (type == nullptr) type = DEFAULT_TYPE;
  char path[PATH_BUFFER_SIZE];
  if (destination == nullptr) {
    if (!default_destination(name, path)) return -1;
    destination = path;
  }
  // The destination comes first, so a resource that is missing still leaves
  // an (empty) file behind and a destination that can't be made is reported
  // without the lookup.
  FileCloser file(Create_File(destination));
  if (!file.is_open()) return -1;
  int32_t result = 0;
  uint32_t size = 0;
  if (const uint8_t* bytes = find_resource(type, name, &size)) {
    result = Write_File(file.get(), bytes, size) == size ? 1 : 0;
  }
  // A close the platform refuses may have lost the last bytes written.
  if (!file.close()) result = 0;
  return result;
}
