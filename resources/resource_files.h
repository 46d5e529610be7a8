#pragma once
// Data files held as resources of the program (type "FILE" unless told
// otherwise): written out to a file, or loaded into a block of the current heap.
#include <cstdint>

// Writes the resource `name` of `type` (null: "FILE") to `destination` (null:
// the file of the resource's name in the temporary directory). The destination
// is created, or truncated, before the resource is looked up. Gives 1 when every
// byte was written; 0 when there is no name or the resource can't be found,
// loaded, fully written or closed (an empty destination file stays behind
// when it isn't there); -1 when the destination can't be created.
[[nodiscard]] int32_t Write_Resource_File(const char* name, const char* type, const char* destination);

// A block of the current heap holding the resource's bytes followed by two
// zero bytes, or null when the resource can't be found or loaded (or the heap's
// failure setting lets a request fail). The caller frees it with Free_Memory.
[[nodiscard]] char* Load_Resource_File(const char* name, const char* type);
