// A prefix's system.reg and user.reg are whatever is on the player's disk:
// the reader of Wine's registry text must take any bytes without reading
// past them, and never hand back more than the caller's buffer holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "files/posix/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, with no terminating zero, so that
  // a read past its end is caught.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  if (size) std::memcpy(text.get(), data, size);
  static const char* const keys[] = {
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor",
      "Software\\Wow6432Node\\GOG.com\\Games\\1207658924",
      "a",
  };
  static const char* const values[] = {"InstallLocation", "@", "path", "a"};
  for (const char* key : keys)
    for (const char* value : values)
      for (RegistryView view : {RegistryView::program32, RegistryView::saved})
        // A small buffer and a large one, so that both the data that does
        // not fit and the data that does are taken.
        for (uint32_t capacity : {4u, 1024u}) {
          std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]);
          uint32_t got = 0;
          const RegistryLookup r = find_registry_value(text.get(), size, key, value, out.get(), capacity, &got, view);
          if (got > capacity || (r != RegistryLookup::found && got != 0)) __builtin_trap();
        }
  return 0;
}
