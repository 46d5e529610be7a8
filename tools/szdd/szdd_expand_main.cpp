// qm-szdd-expand IN OUT: expands IN (SZDD, or copied when not compressed) to
// OUT with the same Expand_File that the installer uses.
#include <cstdio>

#include "resources/expand_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qm-szdd-expand IN OUT\n");
    return 2;
  }
  int r = Expand_File(argv[1], argv[2]);
  if (r == 1) return 0;
  const char* what = "expansion failed";
  switch (r) {
    case LZERROR_BADINHANDLE: what = "cannot open the source or create the destination"; break;
    case LZERROR_BADOUTHANDLE: what = "cannot write the destination"; break;
    case LZERROR_READ: what = "compressed data is damaged or ends early"; break;
    case LZERROR_WRITE: what = "cannot write the destination"; break;
    case LZERROR_GLOBALLOC: what = "out of memory"; break;
    case LZERROR_UNKNOWNALG: what = "unknown compression method"; break;
    default: break;
  }
  std::fprintf(stderr, "qm-szdd-expand: %s -> %s: %s (%d)\n", argv[1], argv[2], what, r);
  return 1;
}
