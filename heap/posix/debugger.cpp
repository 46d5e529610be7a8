// A process is being debugged when /proc/self/status names a tracer; then a
// SIGTRAP hands control to the debugger. Without a tracer the signal would end
// the process, so it is raised only when one is present.
#include "heap/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool debugger_attached() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  long tracer = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      tracer = std::strtol(line + 10, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return tracer != 0;
}

}  // namespace

void break_if_debugger_attached() {
  if (debugger_attached()) std::raise(SIGTRAP);
}
