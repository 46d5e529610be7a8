/*
 * Recognises staging names by their fixed layout; the length is checked first, so the later
 * offsets stay inside the text.
 */
#include "files/staging.h"

#include <cstring>

bool is_staging_name(const char* name) {
  if (name == nullptr || std::strlen(name) != 15) return false;
  if (std::strncmp(name, "~qm", 3) != 0 || std::strcmp(name + 11, ".tmp") != 0) return false;
  for (int i = 3; i < 11; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'F'))) return false;
  return true;
}
