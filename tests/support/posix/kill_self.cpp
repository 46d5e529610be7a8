#include "tests/support/kill_self.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

void kill_self() {
  ::kill(::getpid(), SIGKILL);
  std::abort();  // not reached: SIGKILL can't be caught
}

bool killed_by_kill_self(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
