#pragma once
// One writer at a time for a directory: an advisory lock that every run of
// the program takes on the game directory before it writes there, and that
// the system lets go of when the run ends, however it ends. The linux and
// the win32 program (under Wine, on the same directory) honour each other's.
#include <cstdint>

class DirectoryLock {
 public:
  enum Result {
    LOCKED,   // this object holds the lock now
    BUSY,     // another holds it
    FAILED,   // the directory can't be locked (missing, not reachable)
  };

  DirectoryLock() = default;
  ~DirectoryLock() { release(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock of `directory` (a path of the file layer, with or without
  // its trailing separator) without waiting.
  Result acquire(const char* directory);
  void release();
  bool held() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;
};
