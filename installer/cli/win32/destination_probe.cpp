// The same rules the staged replacement of a file goes by: a new file needs
// its directory; an existing one must be a file without the read-only
// attribute.
#include "installer/cli/destination_probe.h"

#include <windows.h>

#include <string>

DestinationOutcome probe_destination(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    std::string dir(path);
    size_t cut = dir.find_last_of("\\/");
    dir = cut == std::string::npos ? "." : dir.substr(0, cut + 1);
    const DWORD dir_attributes = GetFileAttributesA(dir.c_str());
    if (dir_attributes == INVALID_FILE_ATTRIBUTES || !(dir_attributes & FILE_ATTRIBUTE_DIRECTORY))
      return DestinationOutcome::NO_DIRECTORY;
    return DestinationOutcome::CREATE;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return DestinationOutcome::NOT_WRITABLE;
  return DestinationOutcome::REPLACE;
}
