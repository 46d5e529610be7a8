/*
 * Finds a resource by type and name in the table registered at start-up, and returns a pointer to
 * the table's own bytes without copying them.
 */
#include "resources/resource_lookup.h"

#include <cstring>

#include "files/ascii.h"
#include "resources/posix/embedded_resources.h"

namespace {

const EmbeddedResource* program_table = nullptr;
size_t program_count = 0;

// Numbers match only numbers and texts only texts, the latter ignoring case.
bool matches(const ResourceName& wanted, const char* text, uint16_t id) {
  if (wanted.is_id()) return text == nullptr && id == wanted.id();
  return text != nullptr && wanted.text() != nullptr && equal_ignoring_case(wanted.text(), text);
}

}  // namespace

// Keeps the pointer, so the table must outlive every lookup; a later call replaces the earlier
// table.
bool register_embedded_resources(const EmbeddedResource* table, size_t count) {
  program_table = table;
  program_count = count;
  return true;
}

// The first match wins and language is not considered. When nothing matches, the result is null
// and size stays untouched.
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
