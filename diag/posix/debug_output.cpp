// Linux has no debugger output of the system's own. The nearest thing a
// developer can read after the fact, without having asked beforehand, is the
// system log, so traces go there at the debug level (`journalctl -t
// quillmoor-patch`). Standard error belongs to the player's own texts: a
// developer who wants the traces in it, as the terminal or a script sees it,
// sets QM_DEBUG_CHANNEL=stderr.
#include "diag/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace {

bool traces_to_standard_error() {
  const char* where = std::getenv("QM_DEBUG_CHANNEL");
  return where != nullptr && std::strcmp(where, "stderr") == 0;
}

}  // namespace

void send_to_debugger(const char* text) {
  if (traces_to_standard_error()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
    return;
  }
  // The log keeps lines, not their ends: the formatter's "\r\n" is left off.
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  if (length == 0) return;
  static bool opened = false;
  if (!opened) openlog("quillmoor-patch", LOG_PID, LOG_USER);
  opened = true;
  syslog(LOG_DEBUG, "%.*s", static_cast<int>(length), text);
}

// There is no viewer protocol here, so no viewer is ever started.
SystemVersion platform_system_version() { return SystemVersion{0, 0}; }
void platform_start_viewer() {}
uint32_t debug_viewer_start_latch() { return 0; }
