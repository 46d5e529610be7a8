#pragma once
// Threads and process exit as the error path needs them.
#include <cstdint>

uint32_t current_thread_id();
// Ends the process at once with `code`: no exit handlers, no destructors of
// static objects (the program may be in a state they cannot cope with).
// Standard output and standard error are flushed first.
[[noreturn]] void exit_process(int code);
// Ends the calling thread only, with `code` as its exit code.
[[noreturn]] void exit_thread(uint32_t code);

// Runs `body(arg)` on a new thread, waits for it to end and returns its exit
// code: 0 when `body` returns, or the code given to exit_thread. Returns
// 0xFFFFFFFF when no thread could be started.
uint32_t run_thread(void (*body)(void*), void* arg);

// Sets an environment variable of the process, or removes it when `value` is
// null. The C library's getenv sees the change, and so do child processes.
void set_environment_variable(const char* name, const char* value);

uint32_t current_process_id();
