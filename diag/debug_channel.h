#pragma once
// Developer traces: the debug console when active, else the system's debugger
// output and a debug-output viewer.
#include <cstdint>

void Debug_Trace(const char* format, ...);

// The system version the channel goes by (on Windows NT 3.x a viewer gets
// nothing beyond the debugger output). Platform id 2 is Windows NT.
struct SystemVersion {
  uint32_t platform_id;
  uint32_t major_version;
};
using SystemVersionQuery = SystemVersion (*)();
// Installs another source of the version (null restores the system's) and
// returns the previous one; null when the system's was in use.
SystemVersionQuery set_system_version_query(SystemVersionQuery query);

// Starts a debug-output viewer when none is running; the default starts
// "dbwin32.exe". Returns the previous starter, null for the default.
using ViewerStarter = void (*)();
ViewerStarter set_viewer_starter(ViewerStarter starter);

// 1 while a viewer start has been tried and no viewer has been found since.
uint32_t debug_viewer_start_latch();
