// Steam's libraryfolders.vdf is whatever is on the player's disk: the
// KeyValues reader must take any bytes without reading past them, and the
// uninstall-entry rules any value text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/discovery/keyvalues.h"
#include "installer/discovery/uninstall_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<KeyValue> top;
  if (parse_keyvalues(text, &top))
    for (const KeyValue& entry : top) entry.find("path");

  const size_t half = size / 2;
  const UninstallEntry entry{text.substr(0, half), text.substr(half)};
  const std::string dir = game_directory_of(entry, [](const std::string& d) { return d.size() % 2 == 0; });
  if (dir.size() > GAME_DIRECTORY_LIMIT) __builtin_trap();
  uninstall_value_text(text.data(), static_cast<uint32_t>(size < UNINSTALL_VALUE_LIMIT ? size : UNINSTALL_VALUE_LIMIT));
  return 0;
}
