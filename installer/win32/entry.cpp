// The Windows GUI entry point: the arguments, as the C runtime split them,
// go to the command line's reader, which takes the Windows spellings too.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "installer/cli/program.h"
#include "installer/ui/front_end.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::vector<std::string> args;
  for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);
  return Patch_Program(args, ProgramPlatform{true}, Front_End_Table());
}
