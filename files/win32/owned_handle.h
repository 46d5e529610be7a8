#pragma once
// Handles of the Windows API that give themselves back when they go out of
// scope, so that a chain of opens unwinds on every early return.
#include <utility>
#include <windows.h>

// `Handle` is null when nothing is held; `Release` gives it back.
template <typename Handle, auto Release>
class Owned {
 public:
  explicit Owned(Handle handle = nullptr) : handle_(handle) {}
  ~Owned() {
    if (handle_ != nullptr) Release(handle_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Takes `handle` in place of the one held, which is given back first.
  void reset(Handle handle) {
    if (Handle old = std::exchange(handle_, handle)) Release(old);
  }

 private:
  Handle handle_;
};

using OwnedHandle = Owned<HANDLE, CloseHandle>;
using MappedView = Owned<void*, UnmapViewOfFile>;
