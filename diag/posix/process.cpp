/*
 * Process and thread calls over pthreads. run_thread() hands body and argument to thread_main()
 * and joins; an exit code travels back as the thread's result pointer.
 */
#include "diag/process.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

uint32_t current_thread_id() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void exit_process(int code) {
  // Needed because _exit() leaves stdio buffers unwritten.
  std::fflush(nullptr);
  ::_exit(code);
}

void exit_thread(uint32_t code) {
  ::pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
}

namespace {
struct ThreadStart {
  void (*body)(void*);
  void* arg;
};

void* thread_main(void* p) {
  auto* start = static_cast<ThreadStart*>(p);
  start->body(start->arg);
  return nullptr;
}
}  // namespace

uint32_t run_thread(void (*body)(void*), void* arg) {
  // Lives in this frame, which the join below keeps valid while the thread uses it.
  ThreadStart start{body, arg};
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, thread_main, &start) != 0) return 0xFFFFFFFFu;
  void* result = nullptr;
  ::pthread_join(thread, &result);
  // exit_thread(5) gives 5; a plain return gives null, hence 0.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
}

void set_environment_variable(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }
