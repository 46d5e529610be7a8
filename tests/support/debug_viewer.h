#pragma once
// A debug-output viewer of our own: it owns the viewer's side of the
// debug-output protocol (both events and the shared section) and collects
// the messages that writers hand it. Where the platform has no such
// protocol the viewer never runs.
#include <cstdint>
#include <string>

struct ViewerMessage {
  uint32_t process_id;
  std::string text;
};

class DebugViewer {
 public:
  enum class Objects {
    all,                // both events and the section: a working viewer
    buffer_ready_only,  // only "DBWIN_BUFFER_READY", never signalled
  };

  explicit DebugViewer(Objects objects = Objects::all);
  ~DebugViewer();
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;

  // True when the viewer's objects were created.
  bool running() const;
  // Takes the next message that arrived, waiting up to `timeout_ms` for one.
  bool next_message(ViewerMessage* message, uint32_t timeout_ms);

 private:
  struct State;
  [[maybe_unused]] State* state_;
};

// True where the debug-output protocol exists, so that a DebugViewer can run.
bool debug_viewer_protocol_available();
