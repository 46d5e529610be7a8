// The program's entry point: the arguments go to the command line's reader.
#include <string>
#include <vector>

#include "installer/cli/program.h"
#include "installer/ui/front_end.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  return Patch_Program(args, ProgramPlatform{false}, Front_End_Table());
}
