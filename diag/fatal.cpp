// The one error path of the program, and the warning box.
#include "diag/fatal.h"

#include <cstdarg>

#include "diag/debug_console.h"
#include "diag/format.h"
#include "diag/message_box.h"
#include "diag/process.h"

uint8_t Error_Flags = 0;
uint32_t Error_Thread_Id = 0;
char Error_Text[2048];

namespace {
FatalCleanup g_cleanup = nullptr;

void run_cleanup() {
  FatalCleanup cleanup = g_cleanup;
  g_cleanup = nullptr;
  if (cleanup != nullptr) cleanup();
}
}  // namespace

FatalCleanup Set_Fatal_Cleanup(FatalCleanup cleanup) {
  FatalCleanup before = g_cleanup;
  g_cleanup = cleanup;
  return before;
}

void Fatal_Error(const char* format, ...) {
  va_list args;
  va_start(args, format);

  if (Error_Flags & 1) {
    // The error path itself has failed (a bad directive in the message, or
    // a check that fails while the box is up): no box, just the echo.
    Write_Debug_Console("\n\nEntered error a 2nd time with:\n");
    VPrintf_Debug_Console(format, args);
    exit_process(EXIT_FATAL_REENTERED);
  }
  Error_Flags |= 1;

  Write_Debug_Console("\n\nError:\n");
  va_list echo;
  va_copy(echo, args);
  VPrintf_Debug_Console(format, echo);
  va_end(echo);

  if (Error_Thread_Id != 0 && Error_Thread_Id != current_thread_id()) {
    Write_Debug_Console("\nPassing error to error thread\n");
    vformat_string_n(Error_Text, sizeof Error_Text, format, args);
    va_end(args);
    exit_thread(EXIT_ERROR_PASSED);
  }

  run_cleanup();
  Prepare_Error_Box(1);
  char text[MESSAGE_BUFFER_SIZE];
  vformat_string_n(text, sizeof text, format, args);
  va_end(args);
  show_message_box("Error", text, MB_STYLE_EXCLAMATION);
  exit_process(EXIT_FATAL);
}

void Finish_Error() {
  run_cleanup();
  Prepare_Error_Box(1);
  show_message_box("Error (Finish)", Error_Text, MB_STYLE_EXCLAMATION);
  exit_process(EXIT_FATAL);
}

uint32_t Set_Error_Thread(uint32_t thread_id) {
  uint32_t before = Error_Thread_Id;
  Error_Thread_Id = thread_id;
  return before;
}

void Show_Warning(const char* format, ...) {
  char text[MESSAGE_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  vformat_string_n(text, sizeof text, format, args);
  va_end(args);
  show_message_box("Warning", text, MB_STYLE_INFORMATION);
}
