/*
 * Notes console stop events in a flag that the work polls. The outermost catcher clears the flag
 * and installs the handler, which the system calls on another thread.
 */
#include "diag/interrupt.h"

#include <windows.h>

namespace {

volatile LONG g_requested = 0;
bool g_catching = false;
int g_depth = 0;  // catchers alive: a run may start another (tests do)

BOOL WINAPI note(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // For Ctrl+C, the TRUE below keeps the default handler from ending the process.
      InterlockedExchange(&g_requested, 1);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  if (g_depth++ > 0) return;
  InterlockedExchange(&g_requested, 0);
  g_catching = true;
  SetConsoleCtrlHandler(note, TRUE);
}

InterruptCatcher::~InterruptCatcher() {
  if (--g_depth == 0) stop_catching_interrupts();
}

void stop_catching_interrupts() {
  // After an early call, the last catcher's destructor stops here.
  if (!g_catching) return;
  g_catching = false;
  SetConsoleCtrlHandler(note, FALSE);
}

bool interrupt_requested() { return g_requested != 0; }
