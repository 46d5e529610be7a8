// The install run as the program makes it, for the discovery tests: the
// program's own payload, the game looked for as the player would have it
// looked for, and the outcome printed instead of shown.
//
//   discovery_run [--list] [--prefix DIR] [--game-dir DIR]
//
// --list prints the candidates, one numbered line each, and installs
// nothing. Without it the one candidate is installed (a choice among several
// is not made: exit 8). The exit code is the program's for the outcome.
#include <cstdio>
#include <cstring>
#include <string>

#include "heap/heap.h"
#include "installer/cli/install_exit_code.h"
#include "installer/discovery/discovery.h"
#include "installer/install_run.h"
#include "tests/install/dialog_recorder.h"

int main(int argc, char** argv) {
  DiscoveryOptions options;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      list = true;
    } else if (std::strcmp(argv[i], "--prefix") == 0 && i + 1 < argc) {
      options.prefix = argv[++i];
    } else if (std::strcmp(argv[i], "--game-dir") == 0 && i + 1 < argc) {
      options.game_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: discovery_run [--list] [--prefix DIR] [--game-dir DIR]\n");
      return EXIT_USAGE;
    }
  }
  if (list) {
    const Discovery discovery = discover_game(options);
    for (const std::string& line : candidate_lines(discovery)) std::printf("%s\n", line.c_str());
    if (discovery.candidates.empty()) std::printf("%s\n", searched_text(discovery).c_str());
    return discovery.candidates.empty() ? EXIT_FATAL_ERROR : EXIT_COMPLETE;
  }

  Heap heap{};
  Create_Heap(0x300000, &heap, "BigBadMeanHeap");
  Set_Current_Heap(&heap);
  Set_Discovery_Options(options);
  DialogRecorder host;
  const InstallResult result = Install_Patch(&host);
  char text[1024];
  format_install_outcome(result, text, sizeof text);
  std::printf("%s (%u of %u written)\n", text, static_cast<unsigned>(result.written_files),
              static_cast<unsigned>(result.total_files));
  Destroy_Heap(&heap);
  return Install_Exit_Code(result);
}
