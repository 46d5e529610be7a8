// qm-pack SRC_DIR OUT.PL: packs a directory tree into a LIB2 library.
#include <cstdio>
#include <cstring>

#include "tools/pack/pack.h"

// Hands both paths to pack_tree and turns its outcome into the exit status: 0 when packed, 1 on
// failure, 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr,
                 "usage: qm-pack SRC_DIR OUT.PL\n"
                 "Packs SRC_DIR into a LIB2 library: files become members under their 8.3 names,\n"
                 "subdirectories nested libraries under their own names with .pl added when the name\n"
                 "has small letters and no capitals, .PL otherwise (script.pl, DATA.PL, Map.PL).\n");
    return 2;
  }
  PackOutcome outcome = pack_tree(argv[1], argv[2]);
  if (!outcome.ok) {
    std::fprintf(stderr, "qm-pack: %s\n", outcome.error.c_str());
    return 1;
  }
  // The count covers plain files at every depth but not nested libraries; the size includes
  // headers and directory entries.
  std::printf("%s: %u files, %llu bytes\n", argv[2], outcome.members, static_cast<unsigned long long>(outcome.size));
  return 0;
}
