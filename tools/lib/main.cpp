// qm-lib list [--tree] LIB | qm-lib extract LIB DEST_DIR
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/fatal.h"
#include "heap/heap.h"
#include "tools/lib/lib_tool.h"

// The reader's fatal messages need no preparation here.
void Prepare_Error_Box(int) {}

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qm-lib list [--tree] LIB\n"
               "       qm-lib extract LIB DEST_DIR\n"
               "list shows each member's name, size, time stamp and whether it is a nested library;\n"
               "extract writes the tree back, a nested library x.pl becoming the directory x.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Directories of deep trees stay open a level each; the largest heap there is.
  static Heap heap;
  Create_Heap(HEAP_MAX_SIZE, &heap, "qm-lib");

  if (argc >= 3 && std::strcmp(argv[1], "list") == 0) {
    bool tree = argc == 4 && std::strcmp(argv[2], "--tree") == 0;
    if (argc != (tree ? 4 : 3)) return usage();
    std::fputs(list_library(argv[tree ? 3 : 2], tree).c_str(), stdout);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "extract") == 0) {
    ExtractOutcome outcome = extract_library(argv[2], argv[3]);
    std::fputs(outcome.warnings.c_str(), stderr);
    if (!outcome.ok) {
      std::fprintf(stderr, "qm-lib: %s\n", outcome.error.c_str());
      return 1;
    }
    std::printf("%s: %u files\n", argv[3], outcome.files);
    return 0;
  }
  return usage();
}
