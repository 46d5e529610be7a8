#pragma once
// Stopping a run in good order. While an InterruptCatcher lives, the
// requests to stop that come from outside (SIGINT, SIGTERM and SIGHUP on
// POSIX systems; the console's Ctrl+C, Ctrl+Break and close events on
// Windows) do not end the process: they are noted, and the work asks
// interrupt_requested() between the steps it can stop after. Outside a
// catcher they keep their usual effect.

class InterruptCatcher {
 public:
  // Catchers nest: the outermost one starts catching and, at its end, stops.
  InterruptCatcher();
  // Puts back what was there before; a request noted meanwhile stays noted
  // until the next catcher starts.
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};

// True once a request to stop has come in while a catcher lived.
bool interrupt_requested();

// Gives the requests their usual effect again before the catcher ends: for
// the fatal path, whose box must not outlast a Ctrl+C once nothing is left
// to clean up. The catcher's end then changes nothing.
void stop_catching_interrupts();
