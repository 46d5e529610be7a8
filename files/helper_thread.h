#pragma once
// Threads for the helpers of a run (hashing, writing, looking ahead), taken
// from threads the process keeps idle, so that starting a helper costs no
// new thread. A new thread is expensive at the wrong moment: besides its
// own start, it can't be started at all while the dynamic loader is at work
// (a library being opened holds it for a millisecond or more), so the
// threads a run will want are started before then (Keep_Helper_Threads).
// A HelperThread is used as a std::thread is: its body runs once, and
// join() waits for it; the thread then goes back to be idle for the next.
#include <functional>
#include <vector>

class HelperThread {
 public:
  HelperThread() = default;
  // Runs `body` on an idle thread, or on a new one when none is idle.
  // Throws std::system_error, as std::thread does, when no thread can be had.
  explicit HelperThread(std::function<void()> body);
  // Joins a body still running: nothing that it uses goes before it.
  ~HelperThread();
  HelperThread(HelperThread&& other) noexcept;
  HelperThread& operator=(HelperThread&& other) noexcept;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  bool joinable() const { return slot_ != nullptr; }
  // Returns once the body has ended and what it held is let go.
  void join();

  struct Slot;

 private:
  Slot* slot_ = nullptr;
};

// Starts up to `count` helpers that each run `body`, added to `threads`;
// gives how many could be had (fewer where the system gives no more, the
// caller doing what is left itself).
unsigned Start_Helper_Threads(std::vector<HelperThread>& threads, unsigned count, const std::function<void()>& body);

// Makes sure `count` threads are idle, waiting for helpers, starting those
// that are missing now. Threads that can't be started are left out.
void Keep_Helper_Threads(unsigned count);
