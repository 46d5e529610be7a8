// Feeds arbitrary bytes to the manifest reader. What it accepts must write
// back to a text that reads the same again, and every path it holds must be
// one that stays below the game directory.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Manifest manifest;
  std::string error;
  if (!Parse_Manifest(reinterpret_cast<const char*>(data), size, &manifest, &error)) return 0;
  for (const ManifestMember& m : manifest.members())
    if (!Is_Manifest_Path(m.path) || manifest.find(m.path) != &m) std::abort();
  const std::string text = Write_Manifest(manifest);
  Manifest again;
  if (!Parse_Manifest(text.data(), text.size(), &again, &error) || Write_Manifest(again) != text) std::abort();
  return 0;
}
