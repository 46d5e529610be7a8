/*
 * Hands the chosen step to the journal hook through its context pointer and installs the hook
 * before the body runs; a normal finish removes it before exiting.
 */
#include <cstdlib>

#include "installer/journal/journal.h"
#include "tests/support/kill_self.h"

namespace {
void kill_at(int number, void* context) {
  if (number == *static_cast<int*>(context)) kill_self();
}
}  // namespace

void run_until_killed_at_step(int step, const std::function<void()>& body) {
  static int at;
  at = step;
  static JournalHooks hooks;
  hooks.step = kill_at;
  hooks.context = &at;
  Set_Journal_Hooks(&hooks);
  body();
  Set_Journal_Hooks(nullptr);
  std::exit(0);
}
