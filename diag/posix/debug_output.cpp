// Without a system debugger output, traces go to standard error.
#include "diag/debug_output.h"

#include <cstdio>

void send_to_debugger(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// There is no viewer protocol here, so no viewer is ever started.
SystemVersion platform_system_version() { return SystemVersion{0, 0}; }
void platform_start_viewer() {}
uint32_t debug_viewer_start_latch() { return 0; }
