#pragma once
// The program as its command line asks for it: --help, --version, --files and
// --check answer and end; everything else runs the install, with the dialog
// or silently. With no arguments it is the patch dialog and nothing more.
#include <string>
#include <vector>

struct FrontEnd;

// What the entry point of a platform passes on.
struct ProgramPlatform {
  // The Windows spellings (/S, /DIR=...) are taken, and a usage error is
  // shown in a box as well unless the run is silent.
  bool windows_conventions = false;
};

// Runs the program for `args` (without the program's name) on the front ends
// of `table`; gives the exit code.
int Patch_Program(const std::vector<std::string>& args, const ProgramPlatform& platform,
                  const FrontEnd* const* table);
