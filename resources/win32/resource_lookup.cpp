#include "resources/resource_lookup.h"

#include <windows.h>

#include <cstring>

namespace {

LPCSTR as_win32_name(const ResourceName& name) {
  return name.is_id() ? MAKEINTRESOURCEA(name.id()) : name.text();
}

// A resource of size 0 still has to come back as found; its lock may give a
// null pointer, so a fixed empty buffer stands in for its bytes.
const uint8_t empty_resource[1] = {0};

}  // namespace

const uint8_t* find_resource(ResourceName type, ResourceName name, uint32_t* size) {
  if (!type.is_id() && type.text() == nullptr) return nullptr;
  if (!name.is_id() && name.text() == nullptr) return nullptr;
  HRSRC found = FindResourceA(nullptr, as_win32_name(name), as_win32_name(type));
  if (found == nullptr) return nullptr;
  DWORD bytes = SizeofResource(nullptr, found);
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return nullptr;
  const void* data = LockResource(loaded);
  if (data == nullptr && bytes != 0) return nullptr;
  if (size != nullptr) *size = bytes;
  // Resources of the executable stay mapped for the life of the process, so
  // nothing is released here.
  return data != nullptr ? static_cast<const uint8_t*>(data) : empty_resource;
}
