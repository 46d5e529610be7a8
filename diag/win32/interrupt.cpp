#include "diag/interrupt.h"

#include <windows.h>

namespace {

volatile LONG g_requested = 0;

BOOL WINAPI note(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(&g_requested, 1);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  InterlockedExchange(&g_requested, 0);
  SetConsoleCtrlHandler(note, TRUE);
}

InterruptCatcher::~InterruptCatcher() { SetConsoleCtrlHandler(note, FALSE); }

bool interrupt_requested() { return g_requested != 0; }
