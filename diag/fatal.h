#pragma once
// The one error path: Fatal_Error ends the program, Show_Warning carries on.
#include <cstdint>

// Bit 0: a fatal error is being reported. The heap checks add 2 just before
// they report. While nonzero, Free_Memory releases nothing.
extern uint8_t Error_Flags;
extern uint32_t Error_Thread_Id;
extern char Error_Text[2048];

// Exit codes of the error path.
constexpr int EXIT_FATAL = 10;
constexpr int EXIT_FATAL_REENTERED = 15;
constexpr uint32_t EXIT_ERROR_PASSED = 0xFFCE32ADu;

[[noreturn]] void Fatal_Error(const char* format, ...);
void Show_Warning(const char* format, ...);
uint32_t Set_Error_Thread(uint32_t thread_id);
[[noreturn]] void Finish_Error();

// What must be undone before the program ends on a fatal error (temporary
// files of a run in progress): called once, before the box is shown, so
// that nothing is left behind when the box is never answered. Gives the one
// set before; null sets none.
using FatalCleanup = void (*)();
FatalCleanup Set_Fatal_Cleanup(FatalCleanup cleanup);

// Supplied by the application, not by the library: called with 1 just before
// an error box is shown.
void Prepare_Error_Box(int value);
