#pragma once
// The table of resources that the linux build compiles into an executable.
// A generated source holds the table and hands it over at start-up.
#include <cstddef>
#include <cstdint>

struct EmbeddedResource {
  const char* type_text;  // null when the type is a number
  uint16_t type_id;
  const char* name_text;  // null when the name is a number
  uint16_t name_id;
  uint16_t language;
  const uint8_t* bytes;
  uint32_t size;
};

// Makes the resources of `table` the program's own. Gives true so that a
// generated source can call it in the initialiser of a static.
bool register_embedded_resources(const EmbeddedResource* table, size_t count);
