#include <cstring>

#include "heap/heap.h"
#include "resources/resource_files.h"
#include "resources/resource_lookup.h"

char* Load_Resource_File(const char* name, const char* type) {
  if (name == nullptr) return nullptr;
  uint32_t size = 0;
  const uint8_t* bytes = find_resource(type != nullptr ? type : "FILE", name, &size);
  if (bytes == nullptr) return nullptr;
  // Two zero bytes after the data let a text resource be used as a string of
  // either byte or wide characters.
  if (size > UINT32_MAX - 2) return nullptr;
  char* block = static_cast<char*>(Get_Memory(size + 2));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, size + 2);
  std::memcpy(block, bytes, size);
  return block;
}
