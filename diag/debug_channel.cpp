/*
 * Formats a trace into a bounded buffer and hands it to the debug console when that is active,
 * else to send_to_debugger. It also keeps the replaceable version query and viewer starter, where
 * null selects the platform's own.
 */
#include "diag/debug_channel.h"

#include <cstdarg>
#include <utility>

#include "diag/debug_console.h"
#include "diag/debug_output.h"
#include "diag/format.h"

namespace {
SystemVersionQuery g_version_query = nullptr;
ViewerStarter g_viewer_starter = nullptr;
}  // namespace

void Debug_Trace(const char* format, ...) {
  char text[MESSAGE_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  vformat_string_n(text, sizeof text, format, args);
  va_end(args);
  // Asking also probes the console if nothing has yet, so the first trace may switch it on.
  if (Debug_Console_Active()) {
    Write_Debug_Console(text);
    return;
  }
  send_to_debugger(text);
}

SystemVersionQuery set_system_version_query(SystemVersionQuery query) {
  return std::exchange(g_version_query, query);
}

ViewerStarter set_viewer_starter(ViewerStarter starter) {
  return std::exchange(g_viewer_starter, starter);
}

SystemVersion channel_system_version() {
  return g_version_query != nullptr ? g_version_query() : platform_system_version();
}

void channel_start_viewer() {
  if (g_viewer_starter != nullptr) {
    g_viewer_starter();
  } else {
    platform_start_viewer();
  }
}
