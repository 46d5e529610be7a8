#pragma once
// Ending the test's own process the hardest way the platform has, as a
// crash or a power cut would end it: no handler, no flush, no destructor.
// POSIX sends itself SIGKILL; win32 calls TerminateProcess on itself.
[[noreturn]] void kill_self();

// The death-test predicate for a process that kill_self ended.
bool killed_by_kill_self(int status);

// Runs `body` with the patch journal's step hook ending the process by
// kill_self at step `step`; exits with 0 should the body finish first. For
// the statement of a death test.
#include <functional>
[[noreturn]] void run_until_killed_at_step(int step, const std::function<void()>& body);
