/*
 * Process and thread calls over Win32. run_thread() passes a start record to thread_main(), waits,
 * and reads the code that a return or exit_thread() left.
 */
#include "diag/process.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

uint32_t current_thread_id() { return GetCurrentThreadId(); }

void exit_process(int code) {
  // Null flushes every open output stream, not only the standard ones.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

void exit_thread(uint32_t code) { ExitThread(code); }

namespace {
struct ThreadStart {
  void (*body)(void*);
  void* arg;
};

DWORD WINAPI thread_main(LPVOID p) {
  auto* start = static_cast<ThreadStart*>(p);
  start->body(start->arg);
  return 0;
}
}  // namespace

uint32_t run_thread(void (*body)(void*), void* arg) {
  // On this stack, so the wait below must outlast the thread's use of it.
  ThreadStart start{body, arg};
  HANDLE thread = CreateThread(nullptr, 0, thread_main, &start, 0, nullptr);
  if (thread == nullptr) return 0xFFFFFFFFu;
  WaitForSingleObject(thread, INFINITE);
  // Stays the result if the exit code cannot be read.
  DWORD code = 0xFFFFFFFFu;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  return code;
}

void set_environment_variable(const char* name, const char* value) {
  // Windows keeps no empty variables: an empty value removes the variable.
  _putenv_s(name, value != nullptr ? value : "");
}

uint32_t current_process_id() { return GetCurrentProcessId(); }
