#pragma once
// The program's own resources, found by type and name. On win32 they are the
// executable's resources; on linux the same resources are compiled into the
// executable as a table. Either way the bytes stay valid for the whole run
// and are read-only.
#include <cstdint>

// A resource type or name: a text ("FILE", "README.TXT") or a 16-bit number
// (dialog 101, bitmap 112, the standard types below). Texts are compared
// without regard to the case of ASCII letters, as the platform's own lookup
// does.
class ResourceName {
 public:
  ResourceName(const char* text) : text_(text), id_(0) {}
  ResourceName(int id) : text_(nullptr), id_(static_cast<uint16_t>(id)) {}

  bool is_id() const { return text_ == nullptr; }
  const char* text() const { return text_; }
  uint16_t id() const { return id_; }

 private:
  const char* text_;
  uint16_t id_;
};

// Standard resource types, by number.
enum : int {
  RESOURCE_TYPE_BITMAP = 2,
  RESOURCE_TYPE_ICON = 3,
  RESOURCE_TYPE_DIALOG = 5,
  RESOURCE_TYPE_GROUP_ICON = 14,
};

// The bytes of a resource of the program and their count, or null when the
// program has no such resource or it can't be loaded. A resource of size 0
// gives a non-null pointer and a size of 0. `size` may be null.
const uint8_t* find_resource(ResourceName type, ResourceName name, uint32_t* size);
