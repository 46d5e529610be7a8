#pragma once
// Ending the test's own process the hardest way the platform has, as a
// crash or a power cut would end it: no handler, no flush, no destructor.
// POSIX sends itself SIGKILL; win32 calls TerminateProcess on itself.
[[noreturn]] void kill_self();

// The death-test predicate for a process that kill_self ended.
bool killed_by_kill_self(int status);
