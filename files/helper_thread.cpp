#include "files/helper_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "files/helper_thread_platform.h"

// One thread of the pool and the body it is given. A slot is made once and
// kept for the life of the process, as its thread is: the threads are
// detached, idle ones wait on their slot until the process ends, so that
// nothing they wait on is ever torn down under them.
struct HelperThread::Slot {
  std::mutex lock;
  std::condition_variable changed;
  std::function<void()> body;
  enum class State { idle, working, ended } state = State::idle;
};

namespace {

// The idle slots. Never destroyed, for the same reason as the slots.
struct Pool {
  std::mutex lock;
  std::vector<HelperThread::Slot*> idle;
};

std::atomic<Pool*> g_pool{nullptr};

// A child made by fork has none of its parent's threads: it forgets the
// pool (without a call that is not safe there) and makes its own.
void forget_pool() { g_pool.store(nullptr); }

Pool& pool() {
  Pool* p = g_pool.load();
  if (p != nullptr) return *p;
  static const bool told = (Forget_Helpers_After_Fork(forget_pool), true);
  (void)told;
  auto* made = new Pool;
  if (g_pool.compare_exchange_strong(p, made)) return *made;
  delete made;
  return *p;
}

void serve(HelperThread::Slot* slot) {
  std::unique_lock<std::mutex> hold(slot->lock);
  for (;;) {
    slot->changed.wait(hold, [slot] { return slot->state == HelperThread::Slot::State::working; });
    std::function<void()> body = std::move(slot->body);
    hold.unlock();
    body();
    // What the body holds goes before its joiner hears that it ended.
    body = nullptr;
    hold.lock();
    slot->state = HelperThread::Slot::State::ended;
    slot->changed.notify_all();
  }
}

// A new slot with a thread of its own, idle; throws as std::thread does.
HelperThread::Slot* new_slot() {
  auto* slot = new HelperThread::Slot;
  try {
    std::thread(serve, slot).detach();
  } catch (...) {
    delete slot;
    throw;
  }
  return slot;
}

}  // namespace

HelperThread::HelperThread(std::function<void()> body) {
  Pool& p = pool();
  Slot* slot = nullptr;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.idle.empty()) {
      slot = p.idle.back();
      p.idle.pop_back();
    }
  }
  if (slot == nullptr) slot = new_slot();
  {
    std::lock_guard<std::mutex> hold(slot->lock);
    slot->body = std::move(body);
    slot->state = Slot::State::working;
  }
  slot->changed.notify_all();
  slot_ = slot;
}

HelperThread::~HelperThread() {
  if (joinable()) join();
}

HelperThread::HelperThread(HelperThread&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}

HelperThread& HelperThread::operator=(HelperThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    slot_ = std::exchange(other.slot_, nullptr);
  }
  return *this;
}

void HelperThread::join() {
  Slot* slot = std::exchange(slot_, nullptr);
  if (slot == nullptr) return;
  {
    std::unique_lock<std::mutex> hold(slot->lock);
    slot->changed.wait(hold, [slot] { return slot->state == Slot::State::ended; });
    slot->state = Slot::State::idle;
  }
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  p.idle.push_back(slot);
}

unsigned Start_Helper_Threads(std::vector<HelperThread>& threads, unsigned count, const std::function<void()>& body) {
  unsigned started = 0;
  for (; started < count; ++started) {
    try {
      threads.emplace_back(body);
    } catch (const std::system_error&) {
      break;
    }
  }
  return started;
}

void Keep_Helper_Threads(unsigned count) {
  Pool& p = pool();
  size_t missing;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    missing = p.idle.size() < count ? count - p.idle.size() : 0;
  }
  // Each thread is started without the pool's lock, so that a helper taken
  // meanwhile takes one of those already there.
  for (; missing > 0; --missing) {
    HelperThread::Slot* slot;
    try {
      slot = new_slot();
    } catch (const std::system_error&) {
      return;
    }
    std::lock_guard<std::mutex> hold(p.lock);
    p.idle.push_back(slot);
  }
}
