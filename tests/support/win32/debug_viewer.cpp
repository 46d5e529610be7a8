/*
 * Plays the reading side of the OutputDebugString protocol, so a test can see what a process
 * writes there. The constructor creates the shared section and its events, then starts a thread
 * that copies each message into a queue. next_message takes from that queue under the same lock.
 */
#include "tests/support/debug_viewer.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <windows.h>

#include "files/byte_order.h"

namespace {
// The writer's process id takes the first 4 bytes, which leaves 4092 for the text.
constexpr DWORD SECTION_SIZE = 4096;
}  // namespace

struct DebugViewer::State {
  HANDLE buffer_ready = nullptr;
  HANDLE data_ready = nullptr;
  HANDLE section = nullptr;
  const uint8_t* view = nullptr;
  HANDLE stop = nullptr;
  std::thread reader;
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<ViewerMessage> messages;

  // Offers the buffer, takes what a writer put there, and offers it again.
  void read_messages() {
    for (;;) {
      SetEvent(buffer_ready);
      HANDLE waits[2] = {stop, data_ready};
      DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      // When both are signalled the wait reports the lower index, so stop wins over a pending
      // message; a failed wait also ends the thread.
      if (which != WAIT_OBJECT_0 + 1) return;
      ViewerMessage m;
      m.process_id = get_le32(view);
      const char* text = reinterpret_cast<const char*>(view + 4);
      // The length is bounded because the text may fill the section without a terminating zero.
      m.text.assign(text, strnlen(text, SECTION_SIZE - 4));
      std::lock_guard<std::mutex> hold(lock);
      messages.push_back(std::move(m));
      arrived.notify_all();
    }
  }

  // The thread reads the view and waits on these handles, so it must be joined before they are
  // released.
  ~State() {
    if (reader.joinable()) {
      SetEvent(stop);
      reader.join();
    }
    if (view != nullptr) UnmapViewOfFile(view);
    for (HANDLE h : {section, data_ready, buffer_ready, stop})
      if (h != nullptr) CloseHandle(h);
  }
};

DebugViewer::DebugViewer(Objects objects) : state_(new State) {
  State& s = *state_;
  s.buffer_ready = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
  // No thread runs in this mode, so the queue stays empty and next_message times out.
  if (objects == Objects::buffer_ready_only) return;
  s.data_ready = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
  s.section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SECTION_SIZE,
                                 "DBWIN_BUFFER");
  if (s.section != nullptr)
    s.view = static_cast<const uint8_t*>(MapViewOfFile(s.section, FILE_MAP_READ, 0, 0, SECTION_SIZE));
  s.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (s.buffer_ready && s.data_ready && s.view && s.stop)
    s.reader = std::thread([&s] { s.read_messages(); });
}

DebugViewer::~DebugViewer() { delete state_; }

bool DebugViewer::running() const {
  return state_->buffer_ready != nullptr && (state_->reader.joinable() || state_->data_ready == nullptr);
}

bool DebugViewer::next_message(ViewerMessage* message, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(state_->lock);
  // The predicate also catches a message queued before the wait began; on timeout *message is left
  // untouched.
  if (!state_->arrived.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                [this] { return !state_->messages.empty(); }))
    return false;
  *message = std::move(state_->messages.front());
  state_->messages.pop_front();
  return true;
}

bool debug_viewer_protocol_available() { return true; }
