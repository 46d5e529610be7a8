/*
 * Ends the process at once with exit code 137, by which a parent can recognise it.
 */
#include "tests/support/kill_self.h"

#include <cstdlib>
#include <windows.h>

namespace {
constexpr UINT KILLED_CODE = 137;
}

void kill_self() {
  TerminateProcess(GetCurrentProcess(), KILLED_CODE);
  std::abort();  // not reached
}

bool killed_by_kill_self(int status) { return status == static_cast<int>(KILLED_CODE); }
