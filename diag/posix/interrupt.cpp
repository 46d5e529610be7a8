#include "diag/interrupt.h"

#include <csignal>

namespace {

const int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int COUNT = sizeof CAUGHT / sizeof CAUGHT[0];

volatile std::sig_atomic_t g_requested = 0;
struct sigaction g_before[COUNT];

void note(int) { g_requested = 1; }

}  // namespace

InterruptCatcher::InterruptCatcher() {
  g_requested = 0;
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on where they were: the run stops between files,
  // never with a short write.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < COUNT; ++i) {
    sigaction(CAUGHT[i], &action, &g_before[i]);
    // A signal the program was started to ignore (nohup) stays ignored.
    if (g_before[i].sa_handler == SIG_IGN) sigaction(CAUGHT[i], &g_before[i], nullptr);
  }
}

InterruptCatcher::~InterruptCatcher() {
  for (int i = 0; i < COUNT; ++i) sigaction(CAUGHT[i], &g_before[i], nullptr);
}

bool interrupt_requested() { return g_requested != 0; }
