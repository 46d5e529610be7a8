#include "diag/interrupt.h"

#include <csignal>

namespace {

const int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int COUNT = sizeof CAUGHT / sizeof CAUGHT[0];

volatile std::sig_atomic_t g_requested = 0;
struct sigaction g_before[COUNT];
bool g_catching = false;
int g_depth = 0;  // catchers alive: a run may start another (tests do)

void note(int) { g_requested = 1; }

}  // namespace

InterruptCatcher::InterruptCatcher() {
  if (g_depth++ > 0) return;
  g_requested = 0;
  g_catching = true;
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
  if (--g_depth == 0) stop_catching_interrupts();
}

void stop_catching_interrupts() {
  if (!g_catching) return;
  g_catching = false;
  for (int i = 0; i < COUNT; ++i) sigaction(CAUGHT[i], &g_before[i], nullptr);
}

bool interrupt_requested() { return g_requested != 0; }
