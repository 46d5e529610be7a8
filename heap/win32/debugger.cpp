// The system knows whether a debugger is attached; DebugBreak stops in it.
#include "heap/debugger.h"

#include <windows.h>

void break_if_debugger_attached() {
  if (IsDebuggerPresent()) DebugBreak();
}
